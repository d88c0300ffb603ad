import { memo } from "react";
import { formatSize, type CatalogueEntry } from "../../catalogue";
import { copyText } from "./copyText";
import { DOWNLOADING, INSTALLED, progressLine, type InstallProgress } from "../../state/installProgress";

interface ModCardProps {
  entry: CatalogueEntry;
  installed: boolean;
  selected: boolean;
  installing: boolean;
  progress: InstallProgress | undefined;
  /** The version this entry updates the target's copy to, when it is an update. */
  updateTo?: string;
  /** False while there is no target profile. */
  canInstall: boolean;
  onToggle: (hash: string, selected: boolean) => void;
  onInstall: (entry: CatalogueEntry) => void;
  /** Stops the running download. */
  onCancel: (entry: CatalogueEntry) => void;
  /** In a virtual list: the card's position in the list, its measuring callback and its offset. */
  index?: number;
  measure?: (element: HTMLElement | null) => void;
  top?: number;
}

/** One catalogue entry. Memoised: a progress event re-renders only its own card. */
export const ModCard = memo(function ModCard(props: ModCardProps) {
  const { entry, installed, selected, installing, progress, canInstall, top } = props;
  return (
    <li
      className={installed ? "sdv-mod-card sdv-mod-installed mod-card" : "sdv-mod-card mod-card"}
      aria-label={entry.name}
      ref={props.measure}
      data-index={props.index}
      style={top === undefined ? undefined : { position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${top}px)` }}
    >
      {!installed && (
        <input
          type="checkbox"
          className="sdv-checkbox mod-card-check"
          aria-label={`Select ${entry.name}`}
          checked={selected}
          disabled={installing}
          onChange={(event) => props.onToggle(entry.hash, event.target.checked)}
        />
      )}
      <div className="mod-card-main">
        <div className="mod-card-name">{entry.name}</div>
        <div className="mod-card-meta">
          v{entry.version} · {formatSize(entry.size)}
        </div>
        <div className="mod-card-hash-row">
          <span className="mod-card-hash" title={`SHA-256: ${entry.hash}`}>
            {entry.hash}
          </span>
          <button
            type="button"
            className="mod-card-copy emoji"
            title="Copy full SHA-256 hash"
            aria-label="Copy SHA-256 hash"
            onClick={() => void copyText(entry.hash)}
          >
            📋
          </button>
        </div>
        {installing && progress && (
          <div className="mod-card-progress">
            <div className="sdv-progress-track">
              <div className="sdv-progress-fill" style={{ width: `${progress.pct}%` }} />
            </div>
            <div className="mod-card-progress-row">
              <span className="mod-card-progress-text">{progressLine(progress)}</span>
              {progress.text === DOWNLOADING && (
                <button
                  type="button"
                  className="sdv-btn-secondary mod-card-cancel"
                  aria-label={`Cancel the download of ${entry.name}`}
                  onClick={() => props.onCancel(entry)}
                >
                  ✖ Cancel
                </button>
              )}
            </div>
          </div>
        )}
      </div>
      <div className="mod-card-side">
        {!installing && progress && <div className="mod-card-status">{progress.text}</div>}
        {installed ? (
          <span className="mod-card-installed">{INSTALLED}</span>
        ) : (
          <button
            type="button"
            className="sdv-btn mod-card-install"
            disabled={installing || !canInstall}
            onClick={() => props.onInstall(entry)}
          >
            {installing ? "…" : props.updateTo !== undefined ? `⬆ Update to ${props.updateTo}` : "⬇ Install"}
          </button>
        )}
      </div>
    </li>
  );
});
