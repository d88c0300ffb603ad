#include "shell/services/startup_watch.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace wrenfold {

namespace {

constexpr int kCouldNotRunStatus = 101;

std::atomic<bool> g_starting_up{false};

// exit() runs this: when it comes during start-up, the web engine (or a library under it) gave
// up and has written its own reason already; end with the app's start-up failure instead of the
// engine's status. _Exit leaves the remaining exit handlers unrun, as the failure path does anyway.
void on_exit_during_startup() {
  if (g_starting_up.load()) could_not_run("the web engine ended the process while the app was starting (see above)");
}

}  // namespace

void could_not_run(const std::string& reason) {
  std::fprintf(stderr, "%s could not be run: %s\n", WRENFOLD_PRODUCT_NAME, reason.c_str());
  std::fflush(stderr);
  std::_Exit(kCouldNotRunStatus);
}

void begin_startup() {
  static const bool registered = std::atexit(on_exit_during_startup) == 0;
  (void)registered;
  g_starting_up = true;
}

void end_startup() { g_starting_up = false; }

bool starting_up() { return g_starting_up.load(); }

void report_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && starting_up()) could_not_run(message.toStdString());
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  std::fflush(stderr);
}

}  // namespace wrenfold
