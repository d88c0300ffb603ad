// The command bridge: synchronous commands answered inside the call, in arrival order;
// asynchronous ones on the worker pool, their events delivered on the GUI thread before the
// reply. The commands here are test-only and reach the bridge through its lookup, never the
// app's registry.
#include "shell/services/command_bridge.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_wait.hpp"

namespace wrenfold {
namespace {

using test::process_events_until;

// Where the handlers ran and how far the gated ones got; shared with the handlers below.
struct HandlerTrace {
  // Handlers take this before touching any other field, since several workers and the GUI thread
  // can be recording at once.
  std::mutex mutex;
  // Serves both directions: a gated handler signals that it has arrived, and open_gate() signals
  // that it may leave. Each waiter therefore checks its own predicate after waking.
  std::condition_variable changed;
  // One entry per handler run that calls note_thread(), in the order the runs got there. The
  // stoppable and the failing handler leave no entry.
  std::vector<std::thread::id> threads;
  // Counts arrivals and does not drop when handlers leave the gate; only SetUp() puts it back to
  // 0.
  int waiting_at_gate = 0;
  bool gate_open = false;
};
// Handlers are plain functions that receive nothing from the fixture, so they record here. It
// outlives each test, which is why SetUp() resets it.
HandlerTrace trace;

// Takes and releases the lock by itself. A handler must call it before locking trace.mutex,
// because std::mutex cannot be locked twice by one thread.
void note_thread() {
  std::lock_guard lock(trace.mutex);
  trace.threads.push_back(std::this_thread::get_id());
}

// Emits one event per step, then answers with the number of steps.
Result<nlohmann::ordered_json> progress_handler(const Places&, CommandArgs& args, const EventSink& events) {
  note_thread();
  const int steps = std::stoi(args.string(0));
  for (int step = 1; step <= steps; ++step) {
    // A refused event ends the run, and the sink's error becomes the result. pct is the step
    // number, so "4" steps send 1, 2, 3 and 4.
    if (auto sent = events("download-progress", nlohmann::json{{"hash", "t"}, {"pct", step}}.dump()); !sent)
      return fail(sent.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nlohmann::ordered_json{{"steps", steps}};
}

// Waits until the test opens the gate.
Result<nlohmann::ordered_json> gate_handler(const Places&, CommandArgs& args, const EventSink&) {
  note_thread();
  std::unique_lock lock(trace.mutex);
  // Raised under the lock before waiting. No handler can leave while the gate is closed, so a
  // count of 3 means three handlers are in here together.
  ++trace.waiting_at_gate;
  trace.changed.notify_all();
  // The wait releases the mutex, which lets further handlers arrive and open_gate() get in. The
  // predicate also covers a gate that was opened before this handler reached it.
  trace.changed.wait(lock, [] { return trace.gate_open; });
  return nlohmann::ordered_json(args.string(0));
}

// Runs until its caller asks it to stop (at most 10 s).
Result<nlohmann::ordered_json> stoppable_handler(const Places&, CommandArgs& args, const EventSink& events) {
  // Bounds the loop when no stop request comes. The handler then answers successfully with "was
  // never stopped", which does not match the failed reply the test expects.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!events.stop_requested() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop ends for either reason, so the request is checked again. For the label "five" a stop
  // gives the error "five stopped".
  if (events.stop_requested()) return fail(args.string(0) + " stopped");
  return nlohmann::ordered_json(args.string(0) + " was never stopped");
}

// The result is a JSON string, so its quotes are part of the reply: the text call 2 arrives as
// "call 2" with the quotes around it.
Result<nlohmann::ordered_json> echo_handler(const Places&, CommandArgs& args, const EventSink&) {
  note_thread();
  return nlohmann::ordered_json(args.string(0));
}

// An error is passed on as plain text, so its reply has no JSON quotes, unlike a successful string
// result.
Result<nlohmann::ordered_json> failing_handler(const Places&, CommandArgs& args, const EventSink&) {
  return fail("nothing to do for " + args.string(0));
}

// The static table is built on the first call and lives until the program ends, so the pointers
// that find_test_command() returns into it stay valid while tasks run.
const std::vector<CommandSpec>& test_commands() {
  static const std::vector<CommandSpec> commands{
      {"test_progress", CommandKind::asynchronous, {{"steps", ArgType::string}}, progress_handler},
      {"test_gate", CommandKind::asynchronous, {{"label", ArgType::string}}, gate_handler},
      {"test_echo", CommandKind::synchronous, {{"text", ArgType::string}}, echo_handler},
      {"test_fail_later", CommandKind::asynchronous, {{"what", ArgType::string}}, failing_handler},
      {"test_stoppable", CommandKind::asynchronous, {{"label", ArgType::string}}, stoppable_handler},
  };
  return commands;
}

// The comparison is exact and case-sensitive. "Test_echo" gives nullptr, which the bridge answers
// with "Command Test_echo not found".
const CommandSpec* find_test_command(std::string_view name) {
  for (const CommandSpec& command : test_commands())
    if (command.name == name) return &command;
  return nullptr;
}

// What reached the page, in order, and on which thread.
struct Delivery {
  std::string what;  // "event <payload>" or "reply <id> <ok> <payload>"
  QThread* thread;
};

class CommandBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // Must happen before the first call. The previous test's TearDown() left the gate open, and
      // a gated handler would otherwise pass straight through.
      std::lock_guard lock(trace.mutex);
      trace.threads.clear();
      trace.waiting_at_gate = 0;
      trace.gate_open = false;
    }
    // Connected without a context object, so the lambda runs on whichever thread emits the signal.
    // That makes currentThread() a real record of where the delivery happened.
    QObject::connect(&bridge, &CommandBridge::eventEmitted, [this](const QString& name, const QString& payload) {
      log.push_back({"event " + name.toStdString() + " " + payload.toStdString(), QThread::currentThread()});
    });
    QObject::connect(&bridge, &CommandBridge::replied, [this](int id, bool ok, const QString& payload) {
      log.push_back({"reply " + std::to_string(id) + (ok ? " ok " : " failed ") + payload.toStdString(),
                     QThread::currentThread()});
      ++replies;
    });
  }

  // Also runs after a failed ASSERT, so a handler still held at the gate can finish before the
  // fixture destroys the bridge.
  void TearDown() override { open_gate(); }

  // The flag changes under the lock, so a handler cannot test it, find it false and then miss the
  // notification.
  static void open_gate() {
    std::lock_guard lock(trace.mutex);
    trace.gate_open = true;
    trace.changed.notify_all();
  }

  // False if fewer than `count` handlers arrive within 10 s. It blocks on the condition variable
  // and does not run the event loop, so no queued reply is delivered meanwhile.
  static bool wait_at_gate(int count) {
    std::unique_lock lock(trace.mutex);
    return trace.changed.wait_for(lock, std::chrono::seconds(10), [count] { return trace.waiting_at_gate >= count; });
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& d : log) out.push_back(d.what);
    return out;
  }

  // Places can be empty because the test handlers ignore theirs.
  CommandBridge bridge{Places{}, find_test_command};
  std::vector<Delivery> log;
  // Counted apart from the log, which also holds events, so tests can wait for a number of
  // replies.
  int replies = 0;
};

TEST_F(CommandBridgeTest, AsynchronousCommandRunsOnAWorkerAndItsEventsPrecedeItsReplyOnTheGuiThread) {
  bridge.call(7, "test_progress", R"({"steps":"4"})");
  // Holds even if the worker is already done: its reply needs the event loop, which first runs in
  // the wait below.
  EXPECT_EQ(replies, 0) << "an asynchronous call must not be answered inside call()";
  ASSERT_TRUE(process_events_until([&] { return replies == 1; }));

  EXPECT_EQ(texts(), (std::vector<std::string>{
                         R"(event download-progress {"hash":"t","pct":1})",
                         R"(event download-progress {"hash":"t","pct":2})",
                         R"(event download-progress {"hash":"t","pct":3})",
                         R"(event download-progress {"hash":"t","pct":4})",
                         R"(reply 7 ok {"steps":4})",
                     }));
  for (const Delivery& delivery : log) EXPECT_EQ(delivery.thread, QCoreApplication::instance()->thread());
  ASSERT_EQ(trace.threads.size(), 1u);
  EXPECT_NE(trace.threads[0], std::this_thread::get_id()) << "the handler ran on the GUI thread";
  // A task may still count as running just after its reply was delivered, hence a wait and not a
  // plain check.
  EXPECT_TRUE(process_events_until([&] { return bridge.running_tasks() == 0; }));
}

TEST_F(CommandBridgeTest, SynchronousCallsAreAnsweredInArrivalOrderWhileAnAsynchronousOneIsStillRunning) {
  bridge.call(1, "test_gate", R"({"label":"slow"})");
  // Makes sure the slow call is inside its handler, and has recorded its thread as entry 0, before
  // any synchronous call is made.
  ASSERT_TRUE(wait_at_gate(1));

  for (int id = 2; id <= 4; ++id) {
    bridge.call(id, "test_echo", QString(R"({"text":"call %1"})").arg(id));
    // Call 1 is still held, so only the echoes count: after id 2 there is 1 reply, after id 4
    // there are 3.
    EXPECT_EQ(replies, id - 1) << "call " << id << " was not answered before call() returned";
  }
  EXPECT_EQ(bridge.running_tasks(), 1);

  open_gate();
  ASSERT_TRUE(process_events_until([&] { return replies == 4; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         R"(reply 2 ok "call 2")",
                         R"(reply 3 ok "call 3")",
                         R"(reply 4 ok "call 4")",
                         R"(reply 1 ok "slow")",
                     }));
  // The synchronous handlers ran on this (the GUI) thread, the gated one elsewhere.
  ASSERT_EQ(trace.threads.size(), 4u);
  EXPECT_NE(trace.threads[0], std::this_thread::get_id());
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(trace.threads[i], std::this_thread::get_id());
}

TEST_F(CommandBridgeTest, AsynchronousCallsRunSideBySideOnThePool) {
  bridge.call(1, "test_gate", R"({"label":"first"})");
  bridge.call(2, "test_gate", R"({"label":"second"})");
  bridge.call(3, "test_gate", R"({"label":"third"})");
  // Needs at least three pool threads. With fewer, the third handler could not arrive while the
  // others hold theirs, and the wait would time out.
  ASSERT_TRUE(wait_at_gate(3)) << "the three tasks did not all run at once";
  EXPECT_EQ(bridge.running_tasks(), 3);

  open_gate();
  ASSERT_TRUE(process_events_until([&] { return replies == 3; }));
  std::vector<std::string> got = texts();
  // The three handlers are released together and may reply in any order, so the texts are sorted
  // before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{R"(reply 1 ok "first")", R"(reply 2 ok "second")",
                                           R"(reply 3 ok "third")"}));
}

TEST_F(CommandBridgeTest, CancelStopsOnlyTheCallItNamesAndTheCallStillReplies) {
  bridge.call(5, "test_stoppable", R"({"label":"five"})");
  bridge.call(6, "test_stoppable", R"({"label":"six"})");
  bridge.cancel(99);  // not running: ignored

  bridge.cancel(5);
  // Call 6 keeps looping because nobody has cancelled it, so exactly one reply is expected here.
  ASSERT_TRUE(process_events_until([&] { return replies == 1; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{"reply 5 failed five stopped"}));

  bridge.cancel(5);  // finished: ignored
  bridge.cancel(6);
  ASSERT_TRUE(process_events_until([&] { return replies == 2; }));
  EXPECT_EQ(texts().back(), "reply 6 failed six stopped");
}

TEST_F(CommandBridgeTest, FailuresReplyWithTheirText) {
  struct Case {
    const char* name;
    const char* args;
    // Separates failures found inside call() from those that reach the page through the event
    // loop.
    bool answered_at_once;
    std::string reply;
  };
  const Case cases[] = {
      {"no_such_command", "{}", true, "reply 1 failed Command no_such_command not found"},
      {"Test_echo", R"({"text":"x"})", true, "reply 1 failed Command Test_echo not found"},
      {"test_echo", "{}", true,
       "reply 1 failed invalid args `text` for command `test_echo`: command test_echo missing required key text"},
      {"test_echo", "[1]", true, "reply 1 failed arguments must be a JSON object"},
      // Asynchronous calls are accepted at once; their failures come from inside the task.
      {"test_progress", R"({"stepz":"1"})", false,
       "reply 1 failed invalid args `steps` for command `test_progress`: command test_progress missing required key "
       "steps"},
      {"test_fail_later", R"({"what":"x"})", false, "reply 1 failed nothing to do for x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // Each case reuses the fixture and id 1, so the previous case's reply must be cleared or the
    // wait below would succeed at once.
    log.clear();
    replies = 0;
    bridge.call(1, c.name, c.args);
    EXPECT_EQ(replies, c.answered_at_once ? 1 : 0);
    // The condition is tested before any event is processed, so a case already answered passes
    // through without waiting.
    ASSERT_TRUE(process_events_until([&] { return replies == 1; }));
    EXPECT_EQ(texts(), std::vector<std::string>{c.reply});
  }
}

}  // namespace
}  // namespace wrenfold
