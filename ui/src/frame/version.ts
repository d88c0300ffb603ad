/** Shown in the status bar. Keep in step with package.json. */
export const APP_VERSION_LABEL = "v0.1.0";
