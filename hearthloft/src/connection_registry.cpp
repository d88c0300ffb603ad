/*
 * Links connections into an owning list and, while they wait, an idle list of bare pointers, with
 * the iterators and membership flags stored in the connection itself so that unlinking needs no
 * search.
 */
#include "connection_registry.hpp"

#include <vector>

#include "connection.hpp"

namespace hearthloft {

void ConnectionRegistry::add(const std::shared_ptr<Connection>& connection) {
  connection->registered_ = all_.insert(all_.end(), connection);
  connection->in_registry_ = true;
}

void ConnectionRegistry::remove(Connection& connection) {
  // The bare pointer goes first, since it could dangle once the owning entry is erased.
  mark_busy(connection);
  if (!connection.in_registry_) return;
  connection.in_registry_ = false;
  all_.erase(connection.registered_);  // may release the last reference: touch nothing after
}

void ConnectionRegistry::mark_idle(Connection& connection) {
  // A repeated call keeps the earlier place in the queue.
  if (connection.is_idle_) return;
  connection.idle_position_ = idle_.insert(idle_.end(), &connection);
  connection.is_idle_ = true;
}

void ConnectionRegistry::mark_busy(Connection& connection) {
  if (!connection.is_idle_) return;
  idle_.erase(connection.idle_position_);
  connection.is_idle_ = false;
}

void ConnectionRegistry::check_deadlines(std::chrono::steady_clock::time_point now) {
  // Copied references let a connection leave the list during its call without breaking the loop or
  // being destroyed midway.
  const std::vector<std::shared_ptr<Connection>> visiting(all_.begin(), all_.end());
  for (const auto& connection : visiting) connection->check_deadlines(now);
}

void ConnectionRegistry::close_all() {
  const std::vector<std::shared_ptr<Connection>> closing(all_.begin(), all_.end());
  for (const auto& connection : closing) connection->close();
}

}  // namespace hearthloft
