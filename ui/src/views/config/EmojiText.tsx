import { Fragment } from "react";

// The outcome marks of status texts. Some text fonts carry a plain glyph for "⚠", so each mark is
// set in the colour emoji font explicitly.
const MARKS = /(✅|❌|⚠️|⏭️)/u;

/** A status text with its outcome marks in the emoji font; the text itself is unchanged. */
export function EmojiText({ text }: { text: string }) {
  return (
    <>
      {text.split(MARKS).map((part, index) =>
        index % 2 === 1 ? (
          <span key={index} className="emoji">
            {part}
          </span>
        ) : (
          <Fragment key={index}>{part}</Fragment>
        ),
      )}
    </>
  );
}
