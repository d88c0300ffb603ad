#pragma once
// A few PostgreSQL connections shared by the threads that use the index: each call borrows one,
// made on demand up to a limit, and gives it back when done. A connection found lost is closed; a
// call that lost its connection before anything could have been committed runs once more on a new
// one, so that a restarted server costs no failed requests.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "pg_connection.hpp"

namespace hearthloft {

/** One borrowed connection, for one call, and what the call did with it. */
class PgSession {
 public:
  explicit PgSession(PGconn* conn) : conn_(conn) {}
  PGconn* conn() const { return conn_; }
  Result<PgResult> exec(const char* sql, const std::vector<std::string>& params, const std::string& doing) {
    return pg_exec(conn_, sql, params, doing);
  }
  /** Commits: from here on, the call may have taken effect even if no answer comes. */
  Status commit(const std::string& doing);
  /** The caller has seen results it cannot see twice: the call is not run again. */
  void mark_unrepeatable() { repeatable_ = false; }
  bool repeatable() const { return repeatable_; }

 private:
  PGconn* conn_;
  bool repeatable_ = true;
};

class PgPool {
 public:
  PgPool(std::string uri, std::size_t max_connections) : uri_(std::move(uri)), max_(max_connections) {}
  ~PgPool() = default;
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  const std::string& uri() const { return uri_; }

  /** Runs `work` on a borrowed connection; once more on a new connection when it was lost in a repeatable call. */
  template <class Work>
  auto run(Work&& work) -> decltype(work(std::declval<PgSession&>())) {
    for (int attempt = 0;; ++attempt) {
      auto conn = borrow(attempt > 0);
      if (!conn) return wrenfold::fail(conn.error());
      PgSession session(conn->get());
      auto outcome = work(session);
      const bool lost = PQstatus(conn->get()) != CONNECTION_OK;
      give_back(std::move(*conn));
      if (outcome || !lost || !session.repeatable() || attempt > 0) return outcome;
    }
  }

 private:
  /** An idle connection, or a new one (always a new one when `fresh`). */
  Result<PgConnection> borrow(bool fresh);
  /** Keeps the connection for later when it is usable and outside a transaction; closes it otherwise. */
  void give_back(PgConnection conn);

  const std::string uri_;
  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PgConnection> idle_;  // with mutex_ held
  std::size_t open_ = 0;            // idle and borrowed; with mutex_ held
};

}  // namespace hearthloft
