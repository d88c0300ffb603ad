import { useEffect, useRef } from "react";
import type { ServerPages, ServerPagesSnapshot } from "./serverPages";

const counted = new Intl.NumberFormat("en-US");

/** How far below the screen the list's end may be when the next page is asked for. */
const AHEAD_PX = 800;

/**
 * Under a catalogue shown in pages: how much of it is loaded, and the next page, loaded as the end
 * of the list comes near the screen (or with the button).
 */
export function MorePages({ pages, snapshot }: { pages: ServerPages; snapshot: ServerPagesSnapshot }) {
  const end = useRef<HTMLDivElement>(null);
  const { hasMore, busy, error } = snapshot;

  useEffect(() => {
    const element = end.current;
    if (!element || !hasMore || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && pages.loadMore(), {
      rootMargin: `0px 0px ${AHEAD_PX}px 0px`,
    });
    observer.observe(element);
    return () => observer.disconnect();
    // A page that arrives moves the end: it is watched again so a short page asks for the next.
  }, [pages, hasMore, snapshot.entries]);

  if (snapshot.entries.length === 0 && !hasMore && error === null) return null;
  return (
    <div className="mod-more" ref={end}>
      <span className="mod-more-count">
        Showing {counted.format(snapshot.entries.length)} of {counted.format(snapshot.total)}
      </span>
      {error !== null ? (
        <>
          <span className="mod-more-error" role="alert">
            {error}
          </span>
          <button type="button" className="sdv-btn-secondary" onClick={() => pages.retry()}>
            Try again
          </button>
        </>
      ) : (
        hasMore && (
          <button type="button" className="sdv-btn-secondary" disabled={busy} onClick={() => pages.loadMore()}>
            {busy ? "Loading…" : "Load more"}
          </button>
        )
      )}
    </div>
  );
}
