import { invoke, listen } from "../bridge";
import type { AppState, DownloadProgress, ModRef } from "./types";

export type ProgressCallback = (pct: number) => void;

/**
 * Runs `download_mod_to_profile`, reporting the progress events of this mod's hash.
 * The listener is registered before the call so that no early event is missed, and it is
 * removed when the call ends, whether it succeeded or not. Aborting `signal` stops the download;
 * the call then rejects with DOWNLOAD_CANCELLED and the profile stays as it was.
 */
export async function downloadModWithProgress(
  profileId: string,
  url: string,
  fileName: string,
  modRef: ModRef,
  onProgress?: ProgressCallback,
  signal?: AbortSignal,
): Promise<AppState> {
  const stop = await listen<DownloadProgress>("download-progress", (event) => {
    if (event.hash === modRef.hash) onProgress?.(event.pct);
  });
  try {
    return await invoke(
      "download_mod_to_profile",
      {
        profileId,
        url,
        fileName,
        // The backend reads exactly these four members.
        modRef: { name: modRef.name, version: modRef.version, hash: modRef.hash, file_name: modRef.file_name },
      },
      { signal },
    );
  } finally {
    stop();
  }
}
