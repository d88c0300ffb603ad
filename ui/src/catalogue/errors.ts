/** The server answered 404 for a mod's download address. */
export class ModNotFoundError extends Error {
  readonly hash: string;

  constructor(hash: string) {
    super(`Mod not found on server (hash: ${hash.slice(0, 12)}…)`);
    this.name = "ModNotFoundError";
    this.hash = hash;
  }
}

/** The listing's body is valid JSON but not the list of mods the page needs. */
export const NOT_A_LISTING = "Unexpected reply from the catalogue server: expected a list of mods.";

/** An upload was answered with a success status but without an entry the page can show. */
export const NOT_AN_ENTRY = "Unexpected reply from the catalogue server: expected the stored mod's entry.";

/** A listing whose whole answer did not arrive within `timeoutMs`. */
export function listingTimedOut(timeoutMs: number): string {
  const seconds = timeoutMs / 1000;
  return `The catalogue did not answer within ${seconds} ${seconds === 1 ? "second" : "seconds"}.`;
}
