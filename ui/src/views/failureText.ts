/**
 * What a view shows for a failed operation: an error object's own message, or the view's fixed
 * text for anything else. Backend failures arrive as plain texts, so they get the fixed text.
 */
export function failureText(failure: unknown, fixedText: string): string {
  return failure instanceof Error ? failure.message : fixedText;
}
