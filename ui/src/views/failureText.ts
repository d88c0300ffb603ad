import { readableFailure, withExplanation, type FailureSituation } from "../errors/explainFailure";

/** A failure as a view shows it on screen and writes it to the console. */
export interface FailureTexts {
  /** On screen: the fixed text, then the backend's reason in a player's words. */
  shown: string;
  /** In the console: the fixed text, then the backend's own text, explained when the table knows it. */
  logged: string;
}

/**
 * What a view shows for a failed operation. An error object (raised by the view itself, or a
 * parser) speaks for itself. Backend failures arrive as plain texts: the view's fixed text comes
 * first and the backend's reason follows it.
 */
export function failureTexts(failure: unknown, fixedText: string, situation: FailureSituation = "other"): FailureTexts {
  if (failure instanceof Error) return { shown: failure.message, logged: failure.message };
  const reason = String(failure ?? "").trim();
  if (reason === "") return { shown: fixedText, logged: fixedText };
  return {
    shown: `${fixedText} ${readableFailure(reason, situation)}`,
    logged: `${fixedText} ${withExplanation(reason, situation)}`,
  };
}
