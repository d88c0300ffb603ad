import type { MatcherFunction } from "@testing-library/react";

/** Matches the element whose whole text is `text`, even when an icon sits in its own span. */
export function wholeText(text: string): MatcherFunction {
  return (_content, element) =>
    element?.textContent === text && !Array.from(element.children).some((child) => child.textContent === text);
}
