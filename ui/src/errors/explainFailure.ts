// What the operating system's failure texts mean to a player. The backend writes file-system
// failures as the system's message followed by " (os error N)", sometimes after a few words of its
// own ("Failed to create mods directory for profile: File exists (os error 17)"). Error numbers
// differ between Linux and macOS (ENOTEMPTY is 39 on one and 66 on the other), so a failure is
// recognised by its message, which both systems spell the same way.

/** Where a failure happened: the same system text can point at a different thing to move away. */
export type FailureSituation = "activation" | "smapi" | "mod" | "other";

interface OsFailure {
  /** The system's names for the error, for the reader of this table. */
  readonly codes: readonly string[];
  /** The system's messages, as they stand before " (os error N)". */
  readonly messages: readonly string[];
  readonly explain: (situation: FailureSituation) => string;
}

/** Something already stands where a folder or file has to go. */
function inTheWay(situation: FailureSituation): string {
  switch (situation) {
    case "activation":
      return "The game folder already holds a folder named 'Mods.bak' from an earlier run: move it away and try again.";
    case "smapi":
      return "The game folder holds a folder where the game's launcher 'StardewValley' belongs: move it away and try again.";
    case "mod":
      return "The profile's Mods folder already holds an entry of that name: remove it and try again.";
    case "other":
      return "A file or folder of that name is already in the way: move it away and try again.";
  }
}

/** The one table of system failures a player can meet, each explained in one sentence. */
export const OS_FAILURES: readonly OsFailure[] = [
  { codes: ["ENOTEMPTY"], messages: ["Directory not empty"], explain: inTheWay },
  { codes: ["EEXIST"], messages: ["File exists"], explain: inTheWay },
  { codes: ["EISDIR"], messages: ["Is a directory"], explain: inTheWay },
  {
    codes: ["EACCES", "EPERM"],
    messages: ["Permission denied", "Operation not permitted"],
    explain: () => "The system did not allow the change: check that your account may write to that folder and try again.",
  },
  {
    codes: ["ENOSPC", "EDQUOT"],
    messages: ["No space left on device", "Disk quota exceeded", "Disc quota exceeded"],
    explain: () => "The disk is full: free some space and try again.",
  },
  {
    codes: ["EROFS"],
    messages: ["Read-only file system"],
    explain: () => "The disk is read-only, so nothing can be written to it.",
  },
  {
    codes: ["ENAMETOOLONG"],
    messages: ["File name too long"],
    explain: () => "A file or folder name is longer than the disk allows: use a shorter name.",
  },
  {
    codes: ["EBUSY", "ETXTBSY"],
    messages: ["Device or resource busy", "Resource busy", "Text file busy"],
    explain: () => "A file is in use by another program, perhaps the game: close it and try again.",
  },
];

/** The one-sentence explanation of a failure text, or null when it holds no system text the table knows. */
export function explainFailure(text: string, situation: FailureSituation = "other"): string | null {
  for (const failure of OS_FAILURES) {
    if (failure.messages.some((message) => text.includes(`${message} (os error `))) return failure.explain(situation);
  }
  return null;
}

/** What the player reads: the explanation, or the text itself when there is none. */
export function readableFailure(text: string, situation: FailureSituation = "other"): string {
  return explainFailure(text, situation) ?? text;
}

/** The text followed by its explanation, for the console and wherever the raw text stays on screen. */
export function withExplanation(text: string, situation: FailureSituation = "other"): string {
  const explanation = explainFailure(text, situation);
  return explanation === null ? text : `${text} — ${explanation}`;
}
