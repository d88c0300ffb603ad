#include "pg_watcher.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

namespace hearthloft {

using wrenfold::fail;

namespace {

// How often the thread looks up from its socket to see whether it should stop.
constexpr int kPollMillis = 100;
// A lost connection is tried again after this, doubling up to the longest.
constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{2000};

}  // namespace

std::optional<NotifiedChange> parse_change_payload(const std::string& payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto text = [&](const char* member) -> const std::string* {
    const auto found = json.find(member);
    return found != json.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
  };
  const auto change = json.find("change");
  const auto added = json.find("added");
  const std::string* name = text("name");
  const std::string* version = text("version");
  const std::string* hash = text("hash");
  const std::string* origin = text("origin");
  if (change == json.end() || !change->is_number_unsigned() || added == json.end() || !added->is_boolean() || !name || !version || !hash ||
      !origin)
    return std::nullopt;
  return NotifiedChange{IndexChange{change->get<std::uint64_t>(), added->get<bool>(), ListingKey{*name, *version, *hash}}, *origin};
}

Result<std::unique_ptr<PgWatcher>> PgWatcher::start(std::string uri, std::string own_origin,
                                                     std::function<void(const IndexChange&)> on_change, std::function<void()> on_gap) {
  std::unique_ptr<PgWatcher> watcher(new PgWatcher(std::move(uri), std::move(own_origin), std::move(on_change), std::move(on_gap)));
  auto listening = watcher->listen();
  if (!listening) return fail(listening.error());
  watcher->conn_ = std::move(listening->first);
  watcher->last_seen_ = listening->second;
  watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
  return watcher;
}

PgWatcher::~PgWatcher() {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<std::pair<PgConnection, std::uint64_t>> PgWatcher::listen() const {
  auto conn = pg_connect(uri_);
  if (!conn) return fail(conn.error());
  // The counter is read before listening starts: a change between the two shows up as a gap when
  // the next one arrives, rather than going unseen.
  auto counter = pg_exec(conn->get(), "SELECT version FROM change_counter", {}, "reading the change counter");
  if (!counter) return fail(counter.error());
  if (PQntuples(counter->get()) != 1) return fail("Index reading the change counter failed: the counter row is missing.");
  const std::uint64_t version = pg_number(counter->get(), 0, 0);
  if (auto listening = pg_exec(conn->get(), (std::string("LISTEN ") + kIndexChannel).c_str(), {}, "listening for changes"); !listening)
    return fail(listening.error());
  return std::pair{std::move(*conn), version};
}

void PgWatcher::run() {
  std::chrono::milliseconds retry = kFirstRetry;
  while (!stopping_) {
    if (!conn_) {
      auto listening = listen();
      if (!listening) {
        if (!pause(retry)) return;
        retry = std::min(retry * 2, kLongestRetry);
        continue;
      }
      retry = kFirstRetry;
      conn_ = std::move(listening->first);
      last_seen_ = listening->second;
      // Whatever happened while no one listened is unknown: the owner reads everything again.
      on_gap_();
      continue;
    }
    if (!receive()) conn_.reset();
  }
}

bool PgWatcher::receive() {
  pollfd socket{PQsocket(conn_.get()), POLLIN, 0};
  if (socket.fd < 0) return false;
  const int ready = poll(&socket, 1, kPollMillis);
  if (ready < 0 && errno != EINTR) return false;
  if (ready > 0 && PQconsumeInput(conn_.get()) == 0) return false;
  while (PGnotify* notice = PQnotifies(conn_.get())) {
    const std::string payload = notice->extra ? notice->extra : "";
    PQfreemem(notice);
    deliver(payload);
  }
  return PQstatus(conn_.get()) == CONNECTION_OK;
}

void PgWatcher::deliver(const std::string& payload) {
  const auto notified = parse_change_payload(payload);
  if (!notified) {
    // Not a change this index can read (another version's, or none at all): what it did is unknown.
    on_gap_();
    return;
  }
  if (notified->change.version != last_seen_ + 1) on_gap_();
  last_seen_ = notified->change.version;
  // This index object's own changes are known to its caller already; they only keep the count.
  if (notified->origin != own_origin_) on_change_(notified->change);
}

bool PgWatcher::pause(std::chrono::milliseconds how_long) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  return !stop_requested_.wait_for(lock, how_long, [this] { return stopping_.load(); });
}

}  // namespace hearthloft
