import { memo, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { formatSize, type CatalogueEntry } from "../../catalogue";
import { explainFailure } from "../../errors/explainFailure";
import { DOWNLOADING, INSTALLED, progressLine, type InstallProgress } from "../../state/installProgress";
import { ProgressBar } from "../ProgressBar";
import { useFocusFallback } from "../useFocusFallback";
import { copyText } from "./copyText";
import type { ProgressSource } from "./progressSource";

/** How long "Copied" stays beside the copy button. */
export const COPIED_SHOWN_MS = 1500;

interface ModCardProps {
  entry: CatalogueEntry;
  installed: boolean;
  selected: boolean;
  installing: boolean;
  /** Where the card reads its own installation's record, so progress re-renders this card alone. */
  progress: ProgressSource;
  /** Why the install button cannot be used (there is no target profile); null when it can. */
  installBlocker: string | null;
  /** The id of the element that says `installBlocker` on screen. */
  installBlockerId?: string;
  /** The version this entry updates the target's copy to, when it is an update. */
  updateTo?: string;
  onToggle: (hash: string, selected: boolean) => void;
  onInstall: (entry: CatalogueEntry) => void;
  /** Stops the running download. */
  onCancel: (entry: CatalogueEntry) => void;
  /** In a virtual list: the card's position in the list, its measuring callback and its offset. */
  index?: number;
  measure?: (element: HTMLElement | null) => void;
  top?: number;
}

/** The explanation of a failed installation's record, when the failure is one the player can act on. */
function failureWhy(progress: InstallProgress | undefined): string | null {
  if (!progress || !progress.text.startsWith("❌ ")) return null;
  return explainFailure(progress.text.slice("❌ ".length), "mod");
}

function CopyHash({ hash }: { hash: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | null>(null);
  useEffect(() => () => window.clearTimeout(timer.current ?? undefined), []);

  async function copy() {
    await copyText(hash);
    setCopied(true);
    window.clearTimeout(timer.current ?? undefined);
    timer.current = window.setTimeout(() => setCopied(false), COPIED_SHOWN_MS);
  }

  return (
    <>
      <button
        type="button"
        className="mod-card-copy emoji"
        title="Copy full SHA-256 hash"
        aria-label="Copy SHA-256 hash"
        onClick={() => void copy()}
      >
        📋
      </button>
      <span className="mod-card-copied" role="status">
        {copied ? "Copied" : ""}
      </span>
    </>
  );
}

/** One catalogue entry. Memoised, and reads its own progress: a progress event re-renders only its own card. */
export const ModCard = memo(function ModCard(props: ModCardProps) {
  const { entry, installed, selected, installing, installBlocker, top } = props;
  const source = props.progress;
  const progress = useSyncExternalStore(source.subscribe, () => source.get(entry.hash));
  const card = useRef<HTMLLIElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const installButton = useRef<HTMLButtonElement>(null);
  // A finished install replaces the button with the marker, a cancelled one brings it back: the
  // focus goes to the button when it is there to be used again, else to the card's heading.
  const claimFocus = useFocusFallback(card, !installing, installed, () => {
    const button = installButton.current;
    return button && !button.disabled ? button : heading.current;
  });
  const why = installing ? null : failureWhy(progress);
  const showing = installing && progress !== undefined;

  return (
    <li
      className={installed ? "sdv-mod-card sdv-mod-installed mod-card" : "sdv-mod-card mod-card"}
      aria-label={entry.name}
      ref={(element) => {
        card.current = element;
        props.measure?.(element);
      }}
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
        <h3 className="mod-card-name" tabIndex={-1} ref={heading}>
          {entry.name}
        </h3>
        <div className="mod-card-meta">
          v{entry.version} · {formatSize(entry.size)}
        </div>
        <div className="mod-card-hash-row">
          <span className="mod-card-hash" title={`SHA-256: ${entry.hash}`}>
            {entry.hash}
          </span>
          <CopyHash hash={entry.hash} />
        </div>
        {/* The row and its cancel button are always in the card, hidden while there is nothing to
            show: a button put into the page makes the engine look over every form control shortly
            after, a long frame that a batch of fifty installs would otherwise start all at once. */}
        <div className={showing ? "mod-card-progress" : "mod-card-progress-idle"} hidden={!showing}>
          {showing && <ProgressBar value={progress.pct} label={`Installing ${entry.name}`} />}
          <div className="mod-card-progress-row">
            {showing && <span className="mod-card-progress-text">{progressLine(progress)}</span>}
            <button
              type="button"
              className="sdv-btn-secondary mod-card-cancel"
              aria-label={`Cancel the download of ${entry.name}`}
              hidden={!showing || progress.text !== DOWNLOADING}
              onClick={() => {
                claimFocus();
                props.onCancel(entry);
              }}
            >
              ✖ Cancel
            </button>
          </div>
        </div>
        {why !== null && <p className="mod-card-failure-why">{why}</p>}
      </div>
      <div className="mod-card-side">
        {!installing && progress && (
          <div className="mod-card-status" role="status">
            {progress.text}
          </div>
        )}
        {installed ? (
          <span className="mod-card-installed">{INSTALLED}</span>
        ) : (
          <button
            ref={installButton}
            type="button"
            className="sdv-btn mod-card-install"
            disabled={installing || installBlocker !== null}
            title={installBlocker ?? undefined}
            aria-describedby={installBlocker !== null ? props.installBlockerId : undefined}
            onClick={() => {
              claimFocus();
              props.onInstall(entry);
            }}
          >
            {installing ? "…" : props.updateTo !== undefined ? `⬆ Update to ${props.updateTo}` : "⬇ Install"}
          </button>
        )}
      </div>
    </li>
  );
});
