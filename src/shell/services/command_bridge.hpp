#pragma once
// Carries the page's command calls to the registry and the replies and events back.
//
// Synchronous commands run inside call(), on the GUI thread, so they run one at a time in the
// order the calls arrive. Asynchronous commands run as tasks on the bridge's worker pool, each on
// a thread of its own from the moment it is called (the pool has no bound, so nothing queues),
// handed to the pool by a launcher thread so that the GUI thread never waits on the pool; their
// events and their reply are posted back to the bridge's thread in the order the task produced
// them, so the page sees a task's events before its reply. Tasks run at background priority (see
// platform/thread_priority.hpp), below the window's threads. Every reply goes out through
// `replied`, every event through `eventEmitted`; nothing here waits or spins an event loop.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "commands/command_registry.hpp"
#include "shell/services/task_launcher.hpp"

namespace wrenfold {

/** Finds a command by its exact name; null when there is none. The CommandSpec it returns must outlive the bridge. */
using CommandLookup = std::function<const CommandSpec*(std::string_view name)>;

class CommandBridge : public QObject {
  Q_OBJECT

 public:
  /** Every command runs with `places`, resolved once when the app started. */
  CommandBridge(Places places, CommandLookup lookup, QObject* parent = nullptr);
  ~CommandBridge() override;

  /** Answers through `replied(id, …)`: at once for synchronous commands, later for asynchronous ones. */
  void call(int id, const QString& name, const QString& args_json);

  /**
   * Asks the asynchronous call `id` to stop: a download ends within about a second and fails with
   * "Download cancelled", leaving nothing behind; its reply still arrives through `replied`. An id
   * that is not running (finished, synchronous, unknown) is ignored.
   */
  void cancel(int id);

  /** Asynchronous calls that have not finished yet. */
  int running_tasks() const { return running_.load(); }

 signals:
  /** ok: payload is the compact JSON value; otherwise payload is the failure text. */
  void replied(int id, bool ok, const QString& payload);
  void eventEmitted(const QString& name, const QString& payload_json);

 private:
  void start_task(int id, const CommandSpec& command, QString args_json);
  void post_reply(int id, const Result<std::string>& reply);

  const Places places_;
  CommandLookup lookup_;
  std::atomic<int> running_{0};
  std::map<int, std::shared_ptr<std::atomic<bool>>> stops_;  // running asynchronous calls; GUI thread only
  QThreadPool pool_;  // destroyed after the launcher, once its tasks ended, while the rest still exists
  TaskLauncher launcher_{pool_};  // last: destroyed first, handing the pool what it still holds
};

}  // namespace wrenfold
