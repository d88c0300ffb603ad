import { invoke } from "../bridge";
import type { LogFn } from "./operations";
import type { SmapiInfo } from "./types";

/** What a failed detection counts as. */
export const SMAPI_UNKNOWN: SmapiInfo = { installed: false, version: null, path: null };

/** Asks the backend where SMAPI stands and logs the answer; a failed call reads as not installed. */
export async function detectSmapi(log: LogFn): Promise<SmapiInfo> {
  let info: SmapiInfo;
  try {
    info = await invoke("detect_smapi");
  } catch {
    log("SMAPI detection failed.");
    return SMAPI_UNKNOWN;
  }
  log(info.installed ? `SMAPI detected: v${info.version ?? "unknown"}.` : "SMAPI not detected.");
  return info;
}
