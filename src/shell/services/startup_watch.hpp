#pragma once
// Start-up failures. From the start of run() until the page has first loaded, anything that ends
// the process (a fatal Qt message, an exception, the web engine calling exit() because it cannot
// start) ends it as the app's start-up failure: "Wrenfold could not be run: <reason>" on standard
// error and exit status 101. After that, the app is up and such ends are reported as they are.
#include <QString>
#include <QtGlobal>
#include <string>

namespace wrenfold {

/** Writes "Wrenfold could not be run: <reason>" to standard error and ends the process with 101. */
[[noreturn]] void could_not_run(const std::string& reason);

/** Start-up begins: an exit() from here on, until `end_startup`, is reported as a start-up failure. */
void begin_startup();

/** The window is up and its page has loaded. */
void end_startup();

bool starting_up();

/**
 * The app's Qt message handler. Qt reports what stops it from starting (no display, no platform
 * plugin) as a fatal message: during start-up that is the start-up failure. Once the app is up, a
 * fatal message is written as it is and Qt ends the process after it, as it does for any fatal.
 */
void report_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace wrenfold
