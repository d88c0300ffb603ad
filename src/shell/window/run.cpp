/*
 * Sets up the process, builds the Qt application with its main window, and stays in the event loop
 * until that ends. run() puts the message handler, startup watch and sandbox choice in place
 * before run_shell() creates the application object, and its catch blocks hand whatever escapes to
 * could_not_run. The startup watch ends when a page load finishes, or at the latest after
 * run_shell() returns.
 */
#include "shell/window/run.hpp"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "shell/services/command_bridge.hpp"
#include "shell/services/shell_settings.hpp"
#include "shell/services/startup_watch.hpp"
#include "shell/window/engine_sandbox.hpp"
#include "shell/window/main_window.hpp"
#include "shell/window/scheme_handler.hpp"

namespace wrenfold {

namespace {

QIcon app_icon() {
  QIcon icon;
  for (const char* size : {"32x32", "128x128", "256x256"}) icon.addFile(QStringLiteral(":/icons/") + size + ".png");
  return icon;
}

int run_shell() {
  register_app_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication::setApplicationName(QStringLiteral(WRENFOLD_PRODUCT_NAME));
  QCoreApplication::setApplicationVersion(QStringLiteral(WRENFOLD_VERSION));
  QCoreApplication::setOrganizationName(QStringLiteral(WRENFOLD_PRODUCT_NAME));
  QCoreApplication::setOrganizationDomain(QStringLiteral("wrenfold.com"));
  QGuiApplication::setDesktopFileName(QStringLiteral(WRENFOLD_BUNDLE_ID));

  // The program takes no options: Qt sees only the program name.
  char program_name[] = "wrenfold";
  // QApplication keeps references to argc and argv, so both are locals that outlive app.
  char* argv[] = {program_name, nullptr};
  int argc = 1;
  QApplication app(argc, argv);
  QApplication::setWindowIcon(app_icon());

  // Read once: every command is handed these places rather than reading HOME itself.
  MainWindow window(shell_settings_from_environment(), places_from_environment());
  // loadFinished also fires for a failed load, and the lambda ignores its flag, so either outcome
  // ends the startup watch.
  QObject::connect(&window.page(), &QWebEnginePage::loadFinished, &window, [] { end_startup(); });
  window.show();
  const int status = QApplication::exec();
  if (status != 0) could_not_run("the event loop ended with status " + std::to_string(status));

  // A download still running is abandoned with the process rather than awaited.
  if (window.commands().running_tasks() > 0) {
    // _Exit runs no destructors and need not flush stdio, so buffered output is written out first.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return status;
}

}  // namespace

void run() {
  qInstallMessageHandler(report_qt_message);
  begin_startup();
  turn_engine_sandbox_off_for_root();
  try {
    run_shell();
    end_startup();
  } catch (const std::exception& e) {
    could_not_run(e.what());
  } catch (...) {
    could_not_run("unknown error");
  }
}

}  // namespace wrenfold
