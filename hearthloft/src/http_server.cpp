/*
 * Runs the accept side of the server on one event loop. An accept chain and a deadline timer each
 * start their next round from their own handler, and both hand connections to or find them in the
 * registry inside `shared`. listen() has to succeed before run(), because both chains end once
 * they find the acceptor not open. stop() posts its work to the loop, so closing happens between
 * handlers rather than alongside them, and run() returns when nothing is left pending.
 */
#include "http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/os_error.hpp"
#include "connection.hpp"

namespace hearthloft {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {
// How often deadlines are checked: a deadline is kept to within this.
constexpr std::chrono::milliseconds kDeadlineTick{250};
// When the process is out of descriptors, accepting waits this long for some to be freed.
constexpr std::chrono::milliseconds kAcceptPause{50};
}  // namespace

struct HttpServer::State {
  State(HttpLimits server_limits, RequestHandler handler, AnswerFinisher finisher, const std::atomic<bool>& stopping)
      : limits(std::move(server_limits)),
        workers(limits.workers),
        shared{loop, workers, limits, std::move(handler), std::move(finisher), {}, {}, stopping},
        acceptor(loop),
        ticker(loop),
        accept_pause(loop) {}

  void accept_next() {
    acceptor.async_accept(loop, [this](const error_code& ec, tcp::socket socket) {
      // Closing the acceptor completes the pending accept with an error; returning without a new
      // accept lets the loop run out of work.
      if (!acceptor.is_open()) return;
      if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space) {
        // Out of descriptors: an idle connection makes room; otherwise wait a moment.
        if (Connection* idle = shared.registry.oldest_idle()) idle->close();
        accept_pause.expires_after(kAcceptPause);
        accept_pause.async_wait([this](const error_code& wait_ec) {
          if (!wait_ec) accept_next();
        });
        // The timer's handler resumes accepting, so going on here would start a second accept
        // chain.
        return;
      }
      // Any other error costs just this one attempt, and accepting goes on.
      if (!ec) admit(std::move(socket));
      accept_next();
    });
  }

  void admit(tcp::socket socket) {
    if (shared.registry.size() >= limits.max_connections) {
      Connection* idle = shared.registry.oldest_idle();
      if (!idle) return;  // every connection is busy: the new one is closed unserved
      idle->close();
    }
    auto connection = std::make_shared<Connection>(std::move(socket), shared);
    // Registered before it starts, so deadline checks and close_all() can reach it from its first
    // operation.
    shared.registry.add(connection);
    connection->start();
  }

  void tick() {
    ticker.expires_after(kDeadlineTick);
    ticker.async_wait([this](const error_code& ec) {
      // The acceptor test catches a tick whose handler was already queued when stop() cancelled
      // the timer.
      if (ec || !acceptor.is_open()) return;
      shared.registry.check_deadlines(std::chrono::steady_clock::now());
      tick();
    });
  }

  // Declaration order matters: workers reads limits.workers, and shared, the acceptor and the
  // timers are built on members above them, which must also outlive them.
  HttpLimits limits;
  asio::io_context loop{1};
  asio::thread_pool workers;
  ConnectionShared shared;
  tcp::acceptor acceptor;
  asio::steady_timer ticker;
  asio::steady_timer accept_pause;
};

HttpServer::HttpServer(HttpLimits limits, RequestHandler handler, AnswerFinisher finisher, const std::atomic<bool>& stopping)
    : state_(std::make_unique<State>(std::move(limits), std::move(handler), std::move(finisher), stopping)) {}

HttpServer::~HttpServer() {
  // Waits for queued work while the members declared after the pool, which are destroyed before
  // it, still exist.
  state_->workers.join();
}

wrenfold::Result<int> HttpServer::listen(const std::string& host, int port) {
  error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    // Not a literal address, so the name is looked up, blocking this thread; the first address
    // found is used.
    tcp::resolver resolver(state_->loop);
    const auto found = resolver.resolve(host, std::to_string(port), ec);
    if (ec || found.empty()) return wrenfold::fail(std::string("the address cannot be used"));
    address = found.begin()->endpoint().address();
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = state_->acceptor;
  const auto failure = [&ec] { return wrenfold::fail(wrenfold::os_error_text(ec.value())); };
  if (acceptor.open(endpoint.protocol(), ec); ec) return failure();
  // Reuse of a port in TIME_WAIT, but never of one in use (no SO_REUSEPORT).
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) return failure();
  if (acceptor.bind(endpoint, ec); ec) return failure();
  if (acceptor.listen(state_->limits.backlog, ec); ec) return failure();
  // With port 0 the system picks the port, so it is read back from the socket.
  return static_cast<int>(acceptor.local_endpoint().port());
}

void HttpServer::run() {
  // Both chains are started first, since an io_context with no pending work returns from run() at
  // once.
  state_->accept_next();
  state_->tick();
  state_->loop.run();
}

void HttpServer::stop() {
  // The handler holds a bare pointer to the state, so this object must stay alive until run() has
  // returned.
  asio::post(state_->loop, [state = state_.get()] {
    error_code ec;
    state->acceptor.close(ec);
    state->ticker.cancel();
    state->accept_pause.cancel();
    state->shared.registry.close_all();
  });
}

}  // namespace hearthloft
