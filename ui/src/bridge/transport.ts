// The one channel between the page and the native shell. Everything else in the UI goes through
// the functions in ./index.ts, so tests replace the transport with a fake via setTransport().

export type DialogKind = "open" | "save" | "message" | "confirm";

export interface Transport {
  /**
   * Runs a backend command. Resolves with the reply's compact JSON text; rejects with the failure
   * text (a string). Aborting `signal` asks a running asynchronous command to stop; it still
   * answers (a stopped download rejects with "Download cancelled").
   */
  call(name: string, argsJson: string, signal?: AbortSignal): Promise<string>;
  /** Receives every backend event in the order the shell delivered them. */
  onEvent(handler: (name: string, payloadJson: string) => void): void;
  /** Opens a native dialog. `optionsJson` and the resolved JSON text are described in ./index.ts. */
  dialog(kind: DialogKind, optionsJson: string): Promise<string>;
  /**
   * HTTP GET made by the shell, limited to its allow-list. `optionsJson` is {"headers": {name: value}}.
   * Resolves with JSON {status, statusText, headers, body}; rejects with a text.
   */
  httpGet(url: string, optionsJson: string): Promise<string>;
  /** Opens an http, https, mailto or tel address with the system's default handler. */
  openExternal(url: string): Promise<void>;
  /**
   * Shows a profile's folder in the system's file manager. Only folders of profiles under the data
   * folder can be shown this way; rejects with a text when the folder cannot be shown.
   */
  openProfileFolder(profileId: string): Promise<void>;
  /**
   * The shell's effective settings as JSON {smapiOwner, githubApi, githubWeb}: the GitHub account
   * that publishes SMAPI and GitHub's REST API and web addresses (no trailing "/"). Tests change
   * them with WRENFOLD_SMAPI_OWNER, WRENFOLD_GITHUB_API and WRENFOLD_GITHUB_WEB. Optional so that
   * fake transports need not provide it.
   */
  settings?(): Promise<string>;
}
