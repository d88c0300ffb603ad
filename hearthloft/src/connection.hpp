#pragma once
// One client connection, driven by the event loop: it waits for a request without holding a
// buffer, reads the head within its deadline, streams the body (bounded, at a minimum rate) to
// the route's receiver on a worker thread, writes the answer in pieces, and then either serves
// the next request (pipelined bytes first) or ends, reading what the client still sends for a
// moment so that it sees the answer rather than a reset.
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "connection_registry.hpp"
#include "http_limits.hpp"
#include "read_buffers.hpp"
#include "request_handling.hpp"
#include "request_parser.hpp"

namespace hearthloft {

/** What every connection of one server shares; it outlives them all. */
struct ConnectionShared {
  boost::asio::io_context& loop;
  boost::asio::thread_pool& workers;
  const HttpLimits& limits;
  RequestHandler handler;
  AnswerFinisher finisher;
  ConnectionRegistry registry;
  ReadBuffers read_buffers;
  const std::atomic<bool>& stopping;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(boost::asio::ip::tcp::socket socket, ConnectionShared& shared);
  void start();
  /** Ends the connection when a deadline has passed or the client has stalled. */
  void check_deadlines(Clock::time_point now);
  /** Ends the connection at once. */
  void close();

 private:
  friend class ConnectionRegistry;
  enum class Phase { kIdle, kHead, kBody, kHandling, kWriting, kDraining, kClosed };

  /** The most the read buffer holds: a head's limit and one read of a fast body. */
  std::size_t read_limit() const;
  void wait_for_request(Clock::time_point deadline);
  void begin_request();
  void read_more();
  void on_read(const boost::system::error_code& ec, std::size_t bytes);
  void parse();
  void parse_head();
  void parse_body();
  void on_head();
  void send_continue();
  void hand_body_to_receiver();
  void finish_request();
  void send(Response response);
  void write_next();
  /** Writes a body kept in parts (memory and file ranges) as far as the socket takes it now. */
  void write_parts();
  void wait_until_writable();
  void write_file_piece();
  void after_response();
  void linger();
  /** Lets go of the body's receiver (and what it wrote so far) before a refusal. */
  void drop_receiver();
  void refuse_unreadable(const boost::system::error_code& ec);
  void expect_client(bool waiting);
  void restart_rate_window();
  template <class Work, class Then>
  void on_worker(Work work, Then then);

  boost::asio::ip::tcp::socket socket_;
  ConnectionShared& shared_;
  std::string remote_;
  Phase phase_ = Phase::kIdle;
  Clock::time_point deadline_;
  boost::beast::flat_buffer buffer_;

  // The request under way.
  std::optional<RequestParser> parser_;
  Handling handling_;
  std::string pending_body_;       // received, not yet handed to the receiver
  std::uint64_t body_bytes_ = 0;
  bool body_too_large_ = false;
  bool receiver_stopped_ = false;
  bool receiver_busy_ = false;     // a worker holds a piece of the body
  std::optional<boost::system::error_code> unreadable_;  // the body could not be parsed
  bool reading_ = false;           // a read is under way
  std::size_t last_read_size_ = 0;
  bool last_read_filled_ = false;  // the last read took all it asked for: the client sends fast
  bool head_only_ = false;         // a HEAD request: the answer's body is not sent
  Clock::time_point request_start_;

  // The answer under way.
  Response response_;
  std::string head_text_;
  bool head_sent_ = false;
  bool keep_alive_ = false;
  std::uint64_t body_sent_ = 0;
  std::size_t head_written_ = 0;   // of head_text_, for a body in parts
  // Where body_parts stand: the part body_sent_ falls in, and the body offset it begins at.
  std::size_t part_index_ = 0;
  std::uint64_t part_start_ = 0;
  std::unique_ptr<char[]> piece_;
  std::size_t piece_size_ = 0;
  std::optional<boost::asio::steady_timer> delay_;

  // The minimum rate, measured only while the server waits for the client.
  bool waiting_on_client_ = false;
  Clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
  std::uint64_t drained_ = 0;

  // The registry's bookkeeping.
  std::list<std::shared_ptr<Connection>>::iterator registered_;
  bool in_registry_ = false;
  std::list<Connection*>::iterator idle_position_;
  bool is_idle_ = false;
};

}  // namespace hearthloft
