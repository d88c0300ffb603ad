#pragma once
// Every open connection of the server, and those of them that wait idle for a request, oldest
// first: the cap on connections closes the oldest idle one, and the deadline check visits all.
// Used on the event loop's thread only.
#include <chrono>
#include <list>
#include <memory>

namespace hearthloft {

class Connection;

class ConnectionRegistry {
 public:
  void add(const std::shared_ptr<Connection>& connection);
  void remove(Connection& connection);
  void mark_idle(Connection& connection);
  void mark_busy(Connection& connection);
  std::size_t size() const { return all_.size(); }
  /** The connection that has waited idle the longest, or null. */
  Connection* oldest_idle() const { return idle_.empty() ? nullptr : idle_.front(); }
  /** Lets every connection check its deadlines (a connection may close itself meanwhile). */
  void check_deadlines(std::chrono::steady_clock::time_point now);
  /** Closes every connection. */
  void close_all();

 private:
  std::list<std::shared_ptr<Connection>> all_;
  std::list<Connection*> idle_;
};

}  // namespace hearthloft
