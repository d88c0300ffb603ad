/**
 * Puts `text` on the system clipboard. The asynchronous clipboard needs a secure context, which
 * the app's own scheme may not be, so the editing command is the fallback. A refusal goes
 * unreported: there is nothing the player could do about it.
 */
export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // Fall through to the editing command.
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.opacity = "0";
  document.body.appendChild(field);
  field.select();
  try {
    document.execCommand("copy");
  } catch {
    // Refused: nothing to report.
  } finally {
    field.remove();
  }
}
