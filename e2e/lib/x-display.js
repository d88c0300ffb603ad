// A virtual X display (Xvfb) for the few journeys that need the system's services, which the
// offscreen platform does not offer (showing a folder in the file manager). The server picks a
// free display number itself and says which through -displayfd.
import { spawn } from "node:child_process";

export async function startXDisplay() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    child.on("exit", (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
    setTimeout(() => reject(new Error(`Xvfb gave no display number: ${errors}`)), 15_000);
  });
  return {
    /** The environment that puts the app on this display. */
    env: { DISPLAY: display, QT_QPA_PLATFORM: "xcb" },
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.on("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}
