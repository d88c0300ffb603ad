import { MOD_SORTS, noMatchText, searchCountText } from "../../catalogue/search";
import type { ModSearch } from "./useModSearch";
import "./search.css";

/** The search field, the sort choice and the count, in the title row. */
export function ModSearchBar({ search, total }: { search: ModSearch; total: number }) {
  return (
    <div className="mod-search">
      <input
        type="search"
        className="sdv-input mod-search-field"
        aria-label="Search mods"
        placeholder="Search name, author or ID"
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
            onClick={() => search.setSort(sort)}
          >
            {label}
          </button>
        ))}
      </div>
      {total > 0 && (
        <span className="mod-search-count sdv-plate" role="status" aria-label="Mods shown">
          {searchCountText(search.shown.length, total, search.searching)}
        </span>
      )}
    </div>
  );
}

/** In place of the list when a search finds nothing in a listing that has mods. */
export function NoMatch({ search, total }: { search: ModSearch; total: number }) {
  if (!search.searching || search.shown.length > 0 || total === 0) return null;
  return <div className="sdv-card mod-browser-empty">{noMatchText(search.shownQuery)}</div>;
}
