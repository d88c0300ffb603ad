import { MOD_SORTS, noMatchText, searchCountText } from "../../catalogue/search";
import type { ModSearch } from "./useModSearch";
import "./search.css";

/** What the field says when the server searches: it looks at names only. */
export const SERVER_SEARCH_HINT = "This catalogue is searched on the server, by mod name only (not author or ID).";

/** The search field, the sort choice and the count, in the title row. */
export function ModSearchBar({ search }: { search: ModSearch }) {
  const { total } = search;
  return (
    <div className="mod-search">
      <input
        type="search"
        className="sdv-input mod-search-field"
        aria-label="Search mods"
        placeholder={search.onServer ? "Search mod names" : "Search name, author or ID"}
        title={search.onServer ? SERVER_SEARCH_HINT : undefined}
        value={search.query}
        onChange={(event) => search.setQuery(event.target.value)}
      />
      <div className="mod-search-sort" role="group" aria-label="Sort mods">
        {MOD_SORTS.map(({ sort, label }) => (
          <button
            key={sort}
            type="button"
            className={sort === search.sort ? "mod-search-sort-choice mod-search-sort-current" : "mod-search-sort-choice"}
            aria-pressed={sort === search.sort}
            // A catalogue shown in pages comes in the server's order; another would need all of it.
            disabled={search.onServer && sort !== "listed"}
            title={search.onServer && sort !== "listed" ? "The catalogue is too long to sort here" : undefined}
            onClick={() => search.setSort(sort)}
          >
            {label}
          </button>
        ))}
      </div>
      {total > 0 && (
        <span className="mod-search-count sdv-plate" role="status" aria-label="Mods shown">
          {searchCountText(search.found, total, search.searching)}
        </span>
      )}
    </div>
  );
}

/** In place of the list when a search finds nothing in a listing that has mods. */
export function NoMatch({ search }: { search: ModSearch }) {
  if (!search.searching || search.shown.length > 0 || search.total === 0) return null;
  return <div className="sdv-card mod-browser-empty">{noMatchText(search.shownQuery)}</div>;
}
