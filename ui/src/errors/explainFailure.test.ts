import { describe, expect, it } from "vitest";
import { failureTexts } from "../views/failureText";
import { explainFailure, withExplanation, type FailureSituation } from "./explainFailure";

const MODS_BAK = "The game folder already holds a folder named 'Mods.bak' from an earlier run: move it away and try again.";
const LAUNCHER = "The game folder holds a folder where the game's launcher 'StardewValley' belongs: move it away and try again.";
const IN_PROFILE = "The profile's Mods folder already holds an entry of that name: remove it and try again.";
const IN_THE_WAY = "A file or folder of that name is already in the way: move it away and try again.";
const NO_PERMISSION = "The system did not allow the change: check that your account may write to that folder and try again.";
const DISK_FULL = "The disk is full: free some space and try again.";
const READ_ONLY = "The disk is read-only, so nothing can be written to it.";
const NAME_TOO_LONG = "A file or folder name is longer than the disk allows: use a shorter name.";
const IN_USE = "A file is in use by another program, perhaps the game: close it and try again.";

describe("the system's failure texts, explained", () => {
  // The backend's texts as Linux and macOS write them; some carry a few words of the backend first.
  it.each<[string, FailureSituation, string]>([
    ["Directory not empty (os error 39)", "activation", MODS_BAK],
    ["Directory not empty (os error 66)", "activation", MODS_BAK],
    ["File exists (os error 17)", "activation", MODS_BAK],
    ["Directory not empty (os error 39)", "smapi", LAUNCHER],
    ["Is a directory (os error 21)", "smapi", LAUNCHER],
    ["File exists (os error 17)", "mod", IN_PROFILE],
    ["Failed to create mods directory for profile: File exists (os error 17)", "other", IN_THE_WAY],
    ["Permission denied (os error 13)", "activation", NO_PERMISSION],
    ["Operation not permitted (os error 1)", "smapi", NO_PERMISSION],
    ["No space left on device (os error 28)", "mod", DISK_FULL],
    ["Disk quota exceeded (os error 122)", "other", DISK_FULL],
    ["Disc quota exceeded (os error 69)", "other", DISK_FULL],
    ["Read-only file system (os error 30)", "other", READ_ONLY],
    ["File name too long (os error 36)", "mod", NAME_TOO_LONG],
    ["File name too long (os error 63)", "mod", NAME_TOO_LONG],
    ["Text file busy (os error 26)", "smapi", IN_USE],
    ["Could not keep the mods found in the game folder: No space left on device (os error 28)", "activation", DISK_FULL],
  ])("%s (%s)", (text, situation, sentence) => {
    expect(explainFailure(text, situation)).toBe(sentence);
  });

  it.each([
    "Profile 'p1' not found",
    "Download failed with status: 500 Internal Server Error",
    // The system's words alone, without the backend's " (os error N)", are not taken for its failure.
    "Permission denied",
    "",
  ])("leaves %j unexplained", (text) => {
    expect(explainFailure(text, "activation")).toBeNull();
    expect(withExplanation(text, "activation")).toBe(text);
  });

  it("keeps the raw text ahead of the explanation for the console", () => {
    expect(withExplanation("Read-only file system (os error 30)")).toBe(`Read-only file system (os error 30) — ${READ_ONLY}`);
  });
});

describe("a view's failure line", () => {
  it.each<[string, unknown, string, string]>([
    [
      "a system text follows the fixed line, explained on screen and raw with its explanation in the console",
      "Directory not empty (os error 39)",
      `Failed to switch profile. ${MODS_BAK}`,
      `Failed to switch profile. Directory not empty (os error 39) — ${MODS_BAK}`,
    ],
    [
      "another backend text follows the fixed line as it is",
      "Profile 'p9' not found",
      "Failed to switch profile. Profile 'p9' not found",
      "Failed to switch profile. Profile 'p9' not found",
    ],
    ["an empty text leaves the fixed line alone", "", "Failed to switch profile.", "Failed to switch profile."],
    ["an error object speaks for itself", new Error("disk on fire"), "disk on fire", "disk on fire"],
  ])("%s", (_case, failure, shown, logged) => {
    expect(failureTexts(failure, "Failed to switch profile.", "activation")).toEqual({ shown, logged });
  });
});
