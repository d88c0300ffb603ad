/** Logged once by a page that the shell loaded again after its renderer process died. */
export const PAGE_RELOADED_MESSAGE = "⚠️ The page stopped unexpectedly and was reloaded.";

/** The query parameter the shell adds to the page's address when it reloads it after such a death. */
export const RELOADED_MARK = "reloaded-after-crash";

/**
 * True when this load is the shell's reload after a renderer death. The mark is taken out of the
 * address at once, so a later reload of the same document does not report it again.
 */
export function takeReloadedMark(location: Location = window.location, history: History = window.history): boolean {
  const query = new URLSearchParams(location.search);
  if (!query.has(RELOADED_MARK)) return false;
  query.delete(RELOADED_MARK);
  const rest = query.toString();
  history.replaceState(history.state, "", `${location.pathname}${rest ? `?${rest}` : ""}${location.hash}`);
  return true;
}
