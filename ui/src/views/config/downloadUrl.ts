/**
 * The catalogue's download address of a mod, {base}/api/mods/{hash}, where the base is the
 * configured address with one trailing "/" removed. The hash goes in as it is.
 */
export function modDownloadUrl(backendUrl: string, hash: string): string {
  const base = backendUrl.endsWith("/") ? backendUrl.slice(0, -1) : backendUrl;
  return `${base}/api/mods/${hash}`;
}
