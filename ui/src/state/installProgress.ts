/** What a mod card shows about its latest installation. */
export interface InstallProgress {
  text: string;
  /** A whole percentage, 0 to 100. */
  pct: number;
}

export const DOWNLOADING = "Downloading…";
export const INSTALLED = "✅ Installed";

/** The text under the progress bar: the percentage only while it says something. */
export function progressLine({ text, pct }: InstallProgress): string {
  return pct > 0 && pct < 100 ? `${text} ${pct}%` : text;
}
