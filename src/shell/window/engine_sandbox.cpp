#include "shell/window/engine_sandbox.hpp"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

#ifdef __linux__
#include <unistd.h>
#endif

namespace wrenfold {

void turn_engine_sandbox_off_for_root() {
#ifdef __linux__
  // The engine's own test: the real user id, whatever the effective one.
  constexpr char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
  if (getuid() != 0 || qEnvironmentVariableIsSet(kDisableSandbox)) return;
  qputenv(kDisableSandbox, "1");
  std::fprintf(stderr,
               "%s: warning: running as root, so the web engine's sandbox is turned off "
               "(it shows only the app's own embedded page)\n",
               WRENFOLD_PRODUCT_NAME);
  std::fflush(stderr);
#endif
}

}  // namespace wrenfold
