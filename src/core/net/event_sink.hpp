#pragma once
// How a long command reports on its way (download progress, SMAPI's install steps): one event at a
// time, named, with a JSON payload. The shell delivers them to the page, wrenfoldctl to stderr.
// The same channel carries the caller's wish to stop: a command that waits on the network polls
// `stop_requested()` and ends early, leaving nothing behind.
#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.hpp"

namespace wrenfold {

class EventSink {
 public:
  /** Sends one event to the page; fails with the shell's text when it cannot be delivered. */
  using Send = std::function<Status(std::string_view event, const std::string& payload_json)>;

  EventSink() = default;
  template <class F>
    requires(!std::same_as<std::decay_t<F>, EventSink> && std::constructible_from<Send, F>)
  EventSink(F send) : send_(std::move(send)) {}  // NOLINT: a plain function is a sink nobody cancels
  EventSink(Send send, std::shared_ptr<const std::atomic<bool>> stop) : send_(std::move(send)), stop_(std::move(stop)) {}

  Status operator()(std::string_view event, const std::string& payload_json) const {
    return send_ ? send_(event, payload_json) : Status{};
  }
  /** True once the caller asked the command to stop. */
  bool stop_requested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

 private:
  Send send_;
  std::shared_ptr<const std::atomic<bool>> stop_;
};

}  // namespace wrenfold
