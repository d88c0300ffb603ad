#include "shell/services/command_bridge.hpp"

#include <QMetaObject>
#include <limits>
#include <utility>

#include "base/platform/thread_priority.hpp"

namespace wrenfold {

namespace {

// A download holds its thread while it waits on the network, and a batch of installs starts
// them all at once. Any bound would let a stalled server queue later calls (an SMAPI install
// among them) behind the downloads, so every call gets a thread as soon as it arrives: an idle
// one when there is one, a new one otherwise. Idle threads end after the pool's expiry time.
constexpr int kNoWorkerLimit = std::numeric_limits<int>::max();

QString to_qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CommandBridge::CommandBridge(Places places, CommandLookup lookup, QObject* parent)
    : QObject(parent), places_(std::move(places)), lookup_(std::move(lookup)) {
  pool_.setMaxThreadCount(kNoWorkerLimit);
}

CommandBridge::~CommandBridge() = default;

void CommandBridge::call(int id, const QString& name, const QString& args_json) {
  const std::string command_name = name.toStdString();
  const CommandSpec* command = lookup_(command_name);
  if (!command) {
    emit replied(id, false, to_qstring(command_not_found_text(command_name)));
    return;
  }
  if (command->kind == CommandKind::asynchronous) {
    start_task(id, *command, args_json);
    return;
  }
  EventSink events = [this](std::string_view event, const std::string& payload) -> Status {
    emit eventEmitted(to_qstring(event), to_qstring(payload));
    return {};
  };
  auto raw = parse_args_text(*command, args_json.toStdString());
  const Result<std::string> reply = raw ? run_command(places_, *command, std::move(*raw), events) : fail(raw.error());
  if (reply) emit replied(id, true, to_qstring(*reply));
  else emit replied(id, false, to_qstring(reply.error()));
}

void CommandBridge::cancel(int id) {
  if (auto found = stops_.find(id); found != stops_.end()) found->second->store(true);
}

void CommandBridge::start_task(int id, const CommandSpec& command, QString args_json) {
  ++running_;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stops_[id] = stop;
  // Through the launcher: starting on the pool here could wait for a background thread that holds
  // the pool's lock, and this is the window's thread.
  launcher_.start([this, id, &command, args_json = std::move(args_json), stop = std::move(stop)] {
    // The pool runs only these tasks: downloads, unpacking and copies, which the player does not
    // watch frame by frame. At background priority they give way to the window's own threads, so a
    // batch of installs does not make the page stutter; threads they start inherit it.
    lower_thread_to_background();
    auto send = [this](std::string_view event, const std::string& payload) -> Status {
      QMetaObject::invokeMethod(
          this, [this, name = to_qstring(event), json = to_qstring(payload)] { emit eventEmitted(name, json); },
          Qt::QueuedConnection);
      return {};
    };
    const EventSink events(send, stop);
    auto raw = parse_args_text(command, args_json.toStdString());
    post_reply(id, raw ? run_command(places_, command, std::move(*raw), events) : fail(raw.error()));
    --running_;
  });
}

void CommandBridge::post_reply(int id, const Result<std::string>& reply) {
  const bool ok = reply.has_value();
  QString payload = to_qstring(ok ? *reply : reply.error());
  QMetaObject::invokeMethod(
      this,
      [this, id, ok, payload = std::move(payload)] {
        stops_.erase(id);
        emit replied(id, ok, payload);
      },
      Qt::QueuedConnection);
}

}  // namespace wrenfold
