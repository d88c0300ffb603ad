#pragma once

namespace wrenfold {

/**
 * Builds the shell and runs it until the window closes. If the shell cannot be built or its event
 * loop fails, writes "Wrenfold could not be run: <reason>" to standard error and ends the
 * process with status 101 instead of returning.
 */
void run();

}  // namespace wrenfold
