#pragma once
// Listens for the index's change notifications on a connection and a thread of its own, so that
// every server process sharing a PostgreSQL index learns what the others changed.
//
// Each insert and remove notifies the channel kIndexChannel in its own transaction, with a JSON
// object as payload:
//   {"change": <counter after the change>, "added": true|false, "name": "...", "version": "...",
//    "hash": "...", "origin": "<the writing index object's random id>"}
// Names are at most a few hundred bytes, so the payload stays far below PostgreSQL's 8000 bytes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mod_index.hpp"
#include "pg_connection.hpp"

namespace hearthloft {

inline constexpr const char* kIndexChannel = "hearthloft_index";

/** One notification as sent: the change, and which index object made it. */
struct NotifiedChange {
  IndexChange change;
  std::string origin;
};
/** The payload read back; none when it is not one this index sent. */
std::optional<NotifiedChange> parse_change_payload(const std::string& payload);

class PgWatcher {
 public:
  /**
   * Connects and listens before returning (a change committed after this returns is reported),
   * then watches on its own thread. Changes whose origin is `own_origin` only advance the count.
   */
  static Result<std::unique_ptr<PgWatcher>> start(std::string uri, std::string own_origin,
                                                   std::function<void(const IndexChange&)> on_change, std::function<void()> on_gap);
  /** Stops the thread (within one poll interval) and closes the connection. */
  ~PgWatcher();
  PgWatcher(const PgWatcher&) = delete;
  PgWatcher& operator=(const PgWatcher&) = delete;

 private:
  PgWatcher(std::string uri, std::string own_origin, std::function<void(const IndexChange&)> on_change, std::function<void()> on_gap)
      : uri_(std::move(uri)), own_origin_(std::move(own_origin)), on_change_(std::move(on_change)), on_gap_(std::move(on_gap)) {}
  /** A connection listening on the channel, and the counter as it stood just before it started listening. */
  Result<std::pair<PgConnection, std::uint64_t>> listen() const;
  void run();
  /** Reads what arrived; false when the connection is lost. */
  bool receive();
  void deliver(const std::string& payload);
  /** Waits up to `how_long` unless stopped meanwhile; false when stopped. */
  bool pause(std::chrono::milliseconds how_long);

  const std::string uri_;
  const std::string own_origin_;
  const std::function<void(const IndexChange&)> on_change_;
  const std::function<void()> on_gap_;
  // The thread's own:
  PgConnection conn_;
  std::uint64_t last_seen_ = 0;

  std::mutex stop_mutex_;
  std::condition_variable stop_requested_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace hearthloft
