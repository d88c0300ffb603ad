#pragma once
// Chromium will not start its sandbox for the root user and ends the process instead. The page
// the engine shows is our own embedded page, never a site from the web, so as root the app runs
// the engine without its sandbox rather than not at all.

namespace wrenfold {

/**
 * On Linux, when the process runs as root and nothing has turned the sandbox off yet, turns it
 * off for the web engine and writes one warning line to standard error. Call before the web
 * engine starts. Does nothing elsewhere.
 */
void turn_engine_sandbox_off_for_root();

}  // namespace wrenfold
