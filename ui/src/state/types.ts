// The records the backend hands the page. Member names keep the backend's snake_case.

export interface ModRef {
  name: string;
  version: string;
  hash: string;
  file_name: string;
}

export interface Profile {
  id: string;
  name: string;
  mods: ModRef[];
}

/** One top-level entry of a profile's Mods folder, as `list_profile_contents` reports it. */
export interface ProfileEntry {
  file_name: string;
  /** The entry's total bytes; null for a catalogue mod whose entry is missing on disk. */
  size: number | null;
  /** The state's record when the entry is a catalogue mod; null for an entry that came another way. */
  mod: ModRef | null;
}

export interface AppState {
  active_profile_id: string | null;
  profiles: Profile[];
  backend_url: string;
}

export interface SmapiInfo {
  installed: boolean;
  version: string | null;
  path: string | null;
}

/** Payload of the backend event "download-progress": a mod's hash (or "smapi") and a whole percentage. */
export interface DownloadProgress {
  hash: string;
  pct: number;
}

/** A parsed profile configuration file, as the Config view reads it. Only `name` is looked at here. */
export interface ProfileConfig {
  name: string;
  [member: string]: unknown;
}
