import type { CatalogueEntry } from "../../catalogue";
import type { InstallProgress } from "./installProgress";
import { ModCard } from "./ModCard";

export interface ModListProps {
  mods: CatalogueEntry[];
  installedHashes: ReadonlySet<string>;
  selected: ReadonlySet<string>;
  installing: ReadonlySet<string>;
  progress: ReadonlyMap<string, InstallProgress>;
  canInstall: boolean;
  onToggle: (hash: string, selected: boolean) => void;
  onInstall: (entry: CatalogueEntry) => void;
}

/** The mod cards, one per entry, in the server's order. */
export function ModList(props: ModListProps) {
  const { mods, installedHashes, selected, installing, progress } = props;
  if (mods.length === 0) return null;
  return (
    <ul className="mod-list">
      {mods.map((entry, index) => (
        // The server may list one hash twice; the position keeps keys unique.
        <ModCard
          key={`${index}:${entry.hash}`}
          entry={entry}
          installed={installedHashes.has(entry.hash)}
          selected={selected.has(entry.hash)}
          installing={installing.has(entry.hash)}
          progress={progress.get(entry.hash)}
          canInstall={props.canInstall}
          onToggle={props.onToggle}
          onInstall={props.onInstall}
        />
      ))}
    </ul>
  );
}
