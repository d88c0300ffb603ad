import { useEffect, useRef } from "react";
import { formatSize, type CatalogueEntry } from "../../catalogue";
import { needsText, type DependencyPlan } from "../../state/dependencies";
import "./dependencies.css";

interface DependencyPromptProps {
  chosen: readonly CatalogueEntry[];
  profileName: string;
  plan: DependencyPlan;
  onAll: () => void;
  onOnly: () => void;
  onCancel: () => void;
}

/** Lists the mods that the chosen ones need before anything is installed, and asks what to do. */
export function DependencyPrompt({ chosen, profileName, plan, onAll, onOnly, onCancel }: DependencyPromptProps) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  const subject = chosen.length === 1 ? chosen[0]!.name : `The ${chosen.length} selected mods`;
  const need = chosen.length === 1 ? "needs" : "need";
  return (
    <div className="mod-deps-backdrop">
      <div
        className="sdv-card mod-deps"
        role="dialog"
        aria-modal="true"
        aria-labelledby="mod-deps-title"
        onKeyDown={(event) => {
          if (event.key === "Escape") onCancel();
        }}
      >
        <h3 id="mod-deps-title" className="mod-deps-title">
          {subject} {need} other mods
        </h3>
        <p className="mod-deps-text">Not in {profileName}, and installed first:</p>
        <ul className="mod-deps-list" aria-label="Mods to install first">
          {plan.install.map(({ entry, replaces }) => (
            <li key={entry.hash}>
              {entry.name} v{entry.version} · {formatSize(entry.size)}
              {replaces.length > 0 && (
                <span className="mod-deps-muted"> (replaces v{replaces.map((m) => m.version).join(", v")})</span>
              )}
            </li>
          ))}
        </ul>
        {plan.lacking.length > 0 && (
          <ul className="mod-deps-list mod-deps-lacking" aria-label="Not on the catalogue">
            {plan.lacking.map((lacking) => (
              <li key={lacking.uniqueId}>⚠️ {needsText(lacking)}</li>
            ))}
          </ul>
        )}
        <div className="mod-deps-buttons">
          <button ref={first} type="button" className="sdv-btn" onClick={onAll}>
            ⬇ Install all {plan.install.length + chosen.length}
          </button>
          <button type="button" className="sdv-btn-secondary" onClick={onOnly}>
            {chosen.length === 1 ? `Only ${chosen[0]!.name}` : "Only the selected mods"}
          </button>
          <button type="button" className="sdv-btn-secondary" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
