#include "pg_pool.hpp"

namespace hearthloft {

using wrenfold::fail;

Status PgSession::commit(const std::string& doing) {
  repeatable_ = false;
  if (auto committed = exec("COMMIT", {}, doing); !committed) return fail(committed.error());
  return {};
}

Result<PgConnection> PgPool::borrow(bool fresh) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!fresh && !idle_.empty()) {
      PgConnection conn = std::move(idle_.back());
      idle_.pop_back();
      return conn;
    }
    // A new connection wanted with every slot taken by idle ones: one of those makes room.
    if (fresh && open_ >= max_ && !idle_.empty()) {
      idle_.pop_back();
      --open_;
    }
    if (open_ < max_) {
      ++open_;
      lock.unlock();
      auto conn = pg_connect(uri_);
      if (!conn) {
        lock.lock();
        --open_;
        returned_.notify_one();
      }
      return conn;
    }
    returned_.wait(lock);
  }
}

void PgPool::give_back(PgConnection conn) {
  bool usable = PQstatus(conn.get()) == CONNECTION_OK;
  // A call that failed inside a transaction leaves it open (and aborted): it is ended here.
  if (usable && PQtransactionStatus(conn.get()) != PQTRANS_IDLE) {
    (void)pg_exec(conn.get(), "ROLLBACK", {}, "rolling back");
    usable = PQtransactionStatus(conn.get()) == PQTRANS_IDLE;
  }
  if (!usable) conn.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  if (conn) idle_.push_back(std::move(conn));
  else --open_;
  returned_.notify_one();
}

}  // namespace hearthloft
