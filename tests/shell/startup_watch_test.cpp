// Whatever ends the process while the app starts (the web engine calling exit() when it cannot
// start, for one) ends it as the app's start-up failure; once the app is up, an exit is its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/services/startup_watch.hpp"

namespace wrenfold {
namespace {

class StartupWatch : public ::testing::Test {
 protected:
  // Each case runs in a fresh child process: the watch is process-wide and exit() is final.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupWatch, AnExitDuringStartUpBecomesTheStartUpFailure) {
  EXPECT_EXIT(
      {
        begin_startup();
        std::fputs("[engine] Running as root without --no-sandbox is not supported.\n", stderr);
        std::exit(1);
      },
      ::testing::ExitedWithCode(101),
      "\\[engine\\] Running as root[^\n]*\nWrenfold could not be run: the web engine ended the process while the "
      "app was starting \\(see above\\)\n$");
}

TEST_F(StartupWatch, AnExitAfterStartUpKeepsItsStatusAndSaysNothing) {
  EXPECT_EXIT(
      {
        begin_startup();
        end_startup();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "^$");
}

TEST_F(StartupWatch, AFatalQtMessageIsTheStartUpFailureOnlyWhileStarting) {
  EXPECT_EXIT(
      {
        qInstallMessageHandler(report_qt_message);
        begin_startup();
        qFatal("could not connect to display :987");
      },
      ::testing::ExitedWithCode(101), "^Wrenfold could not be run: could not connect to display :987\n$");
  EXPECT_EXIT(
      {
        qInstallMessageHandler(report_qt_message);
        begin_startup();
        end_startup();
        qFatal("a broken invariant");
      },
      ::testing::KilledBySignal(SIGABRT), "^a broken invariant\n$");
}

TEST_F(StartupWatch, CouldNotRunWritesTheReasonAndEndsWith101) {
  EXPECT_EXIT(could_not_run("no display"), ::testing::ExitedWithCode(101), "^Wrenfold could not be run: no display\n$");
}

}  // namespace
}  // namespace wrenfold
