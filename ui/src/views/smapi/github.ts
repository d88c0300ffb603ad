// SMAPI's releases on GitHub. The publishing account and both hosts come from the shell's
// settings, so tests can point them at a loopback server.
import { DEFAULT_SHELL_SETTINGS, httpGet, type ShellSettings } from "../../bridge";

export const GITHUB_JSON = "application/vnd.github+json";

export function latestReleaseQueryUrl(settings: ShellSettings): string {
  return `${settings.githubApi}/repos/${settings.smapiOwner}/SMAPI/releases/latest`;
}

export function manualDownloadUrl(settings: ShellSettings): string {
  return `${settings.githubWeb}/${settings.smapiOwner}/SMAPI/releases/latest`;
}

/** The installer archive of a release; the version goes into both places unchanged. */
export function smapiInstallerUrl(version: string, settings: ShellSettings = DEFAULT_SHELL_SETTINGS): string {
  return `${settings.githubWeb}/${settings.smapiOwner}/SMAPI/releases/download/${version}/SMAPI-${version}-installer.zip`;
}

export type LatestRelease =
  | { kind: "version"; version: string }
  /** A release without a usable tag. */
  | { kind: "none" }
  | { kind: "status"; status: number };

/**
 * Asks GitHub for SMAPI's latest release, through the shell's HTTP facility. Rejects when the
 * request fails or the answer is not JSON.
 */
export async function fetchLatestRelease(settings: ShellSettings): Promise<LatestRelease> {
  const response = await httpGet(latestReleaseQueryUrl(settings), { headers: { Accept: GITHUB_JSON } });
  if (response.status < 200 || response.status > 299) return { kind: "status", status: response.status };
  const release: unknown = JSON.parse(response.body);
  const tag =
    typeof release === "object" && release !== null && typeof (release as { tag_name?: unknown }).tag_name === "string"
      ? (release as { tag_name: string }).tag_name
      : "";
  const version = tag.startsWith("v") ? tag.slice(1) : tag;
  return version === "" ? { kind: "none" } : { kind: "version", version };
}
