#include "connection.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include "base/platform/socket_send.hpp"
#include "request_log.hpp"

namespace hearthloft {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// A read takes at most this much; the buffer never holds more than a head's limit plus one read.
constexpr std::size_t kReadBytes = 64 * 1024;
// A body that arrives fast is read in larger pieces: fewer calls for a large upload. A client that
// sends slowly never fills a read, so it never makes the buffer grow.
constexpr std::size_t kFastBodyReadBytes = 512 * 1024;
// Body bytes handed to the receiver at once. While a worker stores one piece, the next is read:
// the network and the disk work at the same time.
constexpr std::size_t kBodyPieceBytes = 1024 * 1024;
// An answer's body goes out in pieces of this size, so that progress is seen as it is made.
constexpr std::size_t kWritePieceBytes = 256 * 1024;
// Pieces of memory given to one call (well under any system's limit).
constexpr std::size_t kMaxGatheredPieces = 64;
// After a closing answer, what the client still sends is read and dropped for a moment.
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::chrono::seconds kLingerTime{2};

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/** Every transfer coding but one "chunked" is refused: the body must arrive as it is. */
bool plain_or_chunked(const RequestHead& head) {
  if (!head.has_header("Transfer-Encoding")) return true;
  std::size_t codings = 0;
  for (const auto& [name, value] : head.fields) {
    if (!same_text_ignoring_case(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto coding = trimmed(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (coding.empty()) continue;
      if (!same_text_ignoring_case(coding, "chunked")) return false;
      ++codings;
    }
  }
  return codings == 1 && head.chunked;
}

bool encoded_body(const RequestHead& head) {
  if (!head.has_body) return false;
  for (const auto& [name, value] : head.fields)
    if (same_text_ignoring_case(name, "Content-Encoding") && !same_text_ignoring_case(trimmed(value), "identity") && !trimmed(value).empty())
      return true;
  return false;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, ConnectionShared& shared)
    : socket_(std::move(socket)), shared_(shared), buffer_(read_limit()) {}

std::size_t Connection::read_limit() const { return shared_.limits.head.bytes + kFastBodyReadBytes; }

void Connection::start() {
  error_code ec;
  const auto peer = socket_.remote_endpoint(ec);
  remote_ = ec ? std::string("-") : peer.address().to_string();
  // Head and body often go out in separate writes; with Nagle's algorithm the body would wait
  // for the client's delayed acknowledgement.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  wait_for_request(Clock::now() + shared_.limits.head_deadline);
}

template <class Work, class Then>
void Connection::on_worker(Work work, Then then) {
  // The loop keeps running while a worker holds a piece of this connection's work, so that the
  // result always comes back (and a stop waits for it).
  auto guard = asio::make_work_guard(shared_.loop);
  asio::post(shared_.workers, [self = shared_from_this(), work = std::move(work), then = std::move(then), guard = std::move(guard)]() mutable {
    // The work lets go of what it captured before its result is posted: a receiver it held is gone
    // (with its temporary file) by the time the loop answers.
    auto result = [&] {
      Work done = std::move(work);
      return done();
    }();
    asio::post(self->shared_.loop, [self, then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
  });
}

void Connection::expect_client(bool waiting) { waiting_on_client_ = waiting; }

void Connection::restart_rate_window() {
  window_start_ = Clock::now();
  window_bytes_ = 0;
}

void Connection::wait_for_request(Clock::time_point deadline) {
  phase_ = Phase::kIdle;
  deadline_ = deadline;
  parser_.reset();
  handling_ = Handling{};
  // An idle connection holds a socket and this record, no buffer: the next request takes one.
  shared_.read_buffers.give(std::exchange(buffer_, boost::beast::flat_buffer(read_limit())));
  shared_.registry.mark_idle(*this);
  socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const error_code& ec) {
    if (self->phase_ != Phase::kIdle) return;
    if (ec) return self->close();
    self->shared_.registry.mark_busy(*self);
    self->phase_ = Phase::kHead;
    self->deadline_ = Clock::now() + self->shared_.limits.head_deadline;
    self->begin_request();
    self->read_more();
  });
}

void Connection::begin_request() {
  parser_.emplace(shared_.limits.head, [this](std::string_view bytes) {
    body_bytes_ += bytes.size();
    if (body_bytes_ > handling_.body_limit) {
      body_too_large_ = true;
      return;
    }
    if (handling_.on_body) pending_body_.append(bytes);
  });
  handling_ = Handling{};
  pending_body_.clear();
  body_bytes_ = 0;
  body_too_large_ = false;
  receiver_stopped_ = false;
  unreadable_.reset();
  head_only_ = false;
  request_start_ = Clock::now();
}

void Connection::read_more() {
  if (reading_) return;  // the read under way brings the bytes
  if (buffer_.capacity() == 0) buffer_ = shared_.read_buffers.take(read_limit());
  const std::size_t room = buffer_.max_size() - buffer_.size();
  // Full and still not understood (a chunk's header past any reason): nothing more is read.
  if (room == 0) return refuse_unreadable(http::error::buffer_overflow);
  expect_client(true);
  reading_ = true;
  const std::size_t want = phase_ == Phase::kBody && last_read_filled_ ? kFastBodyReadBytes : kReadBytes;
  last_read_size_ = std::min(room, want);
  socket_.async_read_some(buffer_.prepare(last_read_size_),
                          [self = shared_from_this()](const error_code& ec, std::size_t bytes) { self->on_read(ec, bytes); });
}

void Connection::on_read(const error_code& ec, std::size_t bytes) {
  reading_ = false;
  last_read_filled_ = bytes == last_read_size_;
  if (phase_ == Phase::kClosed) return;
  expect_client(false);
  if (ec) return close();
  buffer_.commit(bytes);
  window_bytes_ += bytes;
  if (phase_ == Phase::kDraining) {
    drained_ += buffer_.size();
    buffer_.consume(buffer_.size());
    if (drained_ > kLingerBytes) return close();
    return read_more();
  }
  parse();
}

void Connection::parse() {
  if (phase_ == Phase::kHead) return parse_head();
  if (phase_ == Phase::kBody) return parse_body();
}

void Connection::parse_head() {
  error_code ec;
  const std::size_t used = parser_->put(buffer_.data(), ec);
  buffer_.consume(used);
  if (ec == http::error::need_more) return read_more();
  if (ec) return refuse_unreadable(ec);
  if (parser_->is_header_done()) return on_head();
  read_more();
}

void Connection::drop_receiver() {
  // The receiver's half-written file goes now, before the refusal is on its way.
  handling_.on_body = nullptr;
  handling_.finish = nullptr;
}

void Connection::refuse_unreadable(const error_code& ec) {
  drop_receiver();
  const bool too_large = ec == http::error::header_limit;
  const std::string text = too_large ? "The request headers are too large." : "The request cannot be read.";
  Response answer = json_error(too_large ? 431 : 400, text);
  answer.close = true;
  send(std::move(answer));
}

void Connection::on_head() {
  RequestHead& head = parser_->head();
  head.remote_address = remote_;
  head_only_ = head.method == "HEAD";
  if (!plain_or_chunked(head)) {
    Response answer = json_error(501, "Request bodies must be sent as they are or chunked; other transfer codings are not accepted.");
    answer.close = true;
    return send(std::move(answer));
  }
  // Nothing is decompressed here: every limit counts the bytes that arrive.
  if (encoded_body(head)) {
    Response answer = json_error(415, "Request bodies must not be compressed (no Content-Encoding).");
    answer.close = true;
    return send(std::move(answer));
  }
  handling_ = shared_.handler(head);
  if (handling_.answer) {
    Response answer = std::move(*handling_.answer);
    if (head.has_body) answer.close = true;  // the body is never read: it cannot be told from the next request
    return send(std::move(answer));
  }
  if (!head.has_body) return finish_request();
  if (!head.chunked && head.content_length > handling_.body_limit) {
    Response answer = handling_.too_large ? handling_.too_large() : json_error(413, "The request body is too large.");
    answer.close = true;
    return send(std::move(answer));
  }
  phase_ = Phase::kBody;
  restart_rate_window();
  if (same_text_ignoring_case(trimmed(head.header("Expect")), "100-continue")) return send_continue();
  parse_body();
}

void Connection::send_continue() {
  static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  expect_client(true);
  asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (self->phase_ == Phase::kClosed) return;
    self->expect_client(false);
    if (ec) return self->close();
    self->parse_body();
  });
}

void Connection::parse_body() {
  while (buffer_.size() > 0 && !parser_->is_done() && !body_too_large_ && pending_body_.size() < kBodyPieceBytes) {
    error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) break;
    if (ec) {
      unreadable_ = ec;
      break;
    }
    if (used == 0) break;
  }
  // A refusal waits for the piece the receiver holds: once it is back, the receiver has let go of
  // what it was writing, and the answer tells the truth about what was kept.
  if ((body_too_large_ || unreadable_) && receiver_busy_) return;
  if (unreadable_) return refuse_unreadable(*unreadable_);
  if (body_too_large_) {
    pending_body_.clear();
    Response answer = handling_.too_large ? handling_.too_large() : json_error(413, "The request body is too large.");
    answer.close = true;
    drop_receiver();
    return send(std::move(answer));
  }
  if (!receiver_busy_ && !pending_body_.empty()) hand_body_to_receiver();
  if (parser_->is_done()) {
    if (!receiver_busy_) finish_request();  // else the receiver's return finishes
    return;
  }
  if (pending_body_.size() < kBodyPieceBytes) read_more();
}

void Connection::hand_body_to_receiver() {
  receiver_busy_ = true;
  // The piece and the receiver travel with the work, so the loop goes on reading into a new piece.
  on_worker(
      [on_body = handling_.on_body, piece = std::move(pending_body_)]() mutable {
        const bool go_on = on_body(piece);
        piece.clear();
        return std::make_pair(go_on, std::move(piece));
      },
      [self = shared_from_this()](std::pair<bool, std::string> done) {
        self->receiver_busy_ = false;
        if (self->phase_ != Phase::kBody) return;  // answered meanwhile (a refusal, a closed connection)
        if (self->pending_body_.empty()) self->pending_body_ = std::move(done.second);  // its memory, again
        if (!done.first) {
          self->receiver_stopped_ = true;
          self->pending_body_.clear();
          return self->finish_request();
        }
        self->parse_body();
      });
  pending_body_.clear();
}

void Connection::finish_request() {
  phase_ = Phase::kHandling;
  if (!handling_.finish) return send(json_error(500, "The request cannot be answered."));
  if (!handling_.finish_blocks) return send(handling_.finish());
  on_worker([self = shared_from_this()] { return self->handling_.finish(); },
            [self = shared_from_this()](Response answer) {
              if (self->phase_ == Phase::kClosed) return;
              self->send(std::move(answer));
            });
}

void Connection::send(Response response) {
  phase_ = Phase::kWriting;
  response_ = std::move(response);
  const bool body_read = parser_ && parser_->is_done() && !receiver_stopped_;
  keep_alive_ = !response_.close && body_read && parser_->head().keep_alive && !shared_.stopping;
  shared_.finisher(parser_ && parser_->is_header_done() ? &parser_->head() : nullptr, response_);
  head_text_ = response_head_text(response_, keep_alive_);
  head_sent_ = false;
  head_written_ = 0;
  body_sent_ = 0;
  part_index_ = 0;
  part_start_ = 0;
  restart_rate_window();
  if (response_.delay.count() > 0) {
    delay_.emplace(shared_.loop, response_.delay);
    delay_->async_wait([self = shared_from_this()](const error_code&) {
      if (self->phase_ == Phase::kClosed) return;
      self->write_next();
    });
    return;
  }
  write_next();
}

void Connection::write_next() {
  const bool bodiless = head_only_ || response_.status == 204 || response_.status == 304;
  const std::uint64_t total = bodiless ? 0 : response_.body_length();
  if (head_sent_ && body_sent_ >= total) return after_response();
  if (head_sent_ && response_.file) return write_file_piece();
  if (!response_.body && !response_.file && !response_.body_parts.empty()) return write_parts();

  std::vector<asio::const_buffer> out;
  std::size_t body_piece = 0;
  if (!head_sent_) out.push_back(asio::buffer(head_text_));
  if (response_.body && body_sent_ < total) {
    body_piece = static_cast<std::size_t>(std::min<std::uint64_t>(kWritePieceBytes, total - body_sent_));
    out.push_back(asio::buffer(response_.body->data() + body_sent_, body_piece));
  }
  expect_client(true);
  asio::async_write(socket_, out, [self = shared_from_this(), body_piece](const error_code& ec, std::size_t written) {
    if (self->phase_ == Phase::kClosed) return;
    self->expect_client(false);
    if (ec) return self->close();
    self->window_bytes_ += written;
    self->head_sent_ = true;
    self->body_sent_ += body_piece;
    self->write_next();
  });
}

void Connection::write_parts() {
  // The socket is written to directly, without waiting: memory pieces gathered into one call, file
  // ranges handed over from the page cache. When it takes nothing more, the loop waits until it can.
  const auto& parts = response_.body_parts;
  const bool bodiless = head_only_ || response_.status == 204 || response_.status == 304;
  const std::uint64_t total = bodiless ? 0 : response_.body_length();
  const int socket = socket_.native_handle();
  error_code ec;
  if (!socket_.native_non_blocking()) socket_.native_non_blocking(true, ec);
  if (ec) return close();
  // A fast reader is not served alone: after this much the loop turns to other connections first.
  std::uint64_t budget = 4 * kWritePieceBytes;
  while (head_written_ < head_text_.size() || body_sent_ < total) {
    while (part_index_ < parts.size() && body_sent_ >= part_start_ + parts[part_index_].size()) {
      part_start_ += parts[part_index_].size();
      ++part_index_;
    }
    ssize_t written = 0;
    const bool head_done = head_written_ == head_text_.size();
    if (head_done && parts[part_index_].in_file()) {
      const BodyPart& part = parts[part_index_];
      const std::uint64_t into = body_sent_ - part_start_;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(part.length - into, kWritePieceBytes));
      written = wrenfold::send_file_range(socket, part.file->get(), part.offset + into, want);
      // The file ends before its range: ending the connection beats sending wrong bytes.
      if (written == 0) return close();
    } else {
      std::vector<iovec> pieces;
      if (!head_done) pieces.push_back(iovec{head_text_.data() + head_written_, head_text_.size() - head_written_});
      bool file_follows = false;
      std::uint64_t into = body_sent_ - part_start_;
      for (std::size_t i = part_index_; i < parts.size() && body_sent_ < total && pieces.size() < kMaxGatheredPieces; ++i, into = 0) {
        if (parts[i].in_file()) {
          file_follows = true;
          break;
        }
        const std::string& text = *parts[i].text;
        pieces.push_back(iovec{const_cast<char*>(text.data()) + into, text.size() - into});
      }
      written = wrenfold::send_gathered(socket, pieces.data(), static_cast<int>(pieces.size()), file_follows);
    }
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_until_writable();
      return close();
    }
    auto count = static_cast<std::uint64_t>(written);
    window_bytes_ += count;
    const std::uint64_t to_head = std::min<std::uint64_t>(count, head_text_.size() - head_written_);
    head_written_ += to_head;
    body_sent_ += count - to_head;
    if (count >= budget && (head_written_ < head_text_.size() || body_sent_ < total)) {
      asio::post(shared_.loop, [self = shared_from_this()] {
        if (self->phase_ == Phase::kWriting) self->write_parts();
      });
      return;
    }
    budget -= count;
  }
  head_sent_ = true;
  after_response();
}

void Connection::wait_until_writable() {
  expect_client(true);
  socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const error_code& ec) {
    if (self->phase_ == Phase::kClosed) return;
    self->expect_client(false);
    if (ec) return self->close();
    self->write_parts();
  });
}

void Connection::write_file_piece() {
  const std::uint64_t left = response_.file->length - body_sent_;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWritePieceBytes, left));
  if (!piece_) piece_ = std::make_unique<char[]>(kWritePieceBytes);
  on_worker(
      [self = shared_from_this(), want] {
        const FileSlice& slice = *self->response_.file;
        return ::pread(slice.file->get(), self->piece_.get(), want, static_cast<off_t>(slice.offset + self->body_sent_));
      },
      [self = shared_from_this()](ssize_t read) {
        if (self->phase_ == Phase::kClosed) return;
        // The file shrank under the server: ending the connection beats sending wrong bytes.
        if (read <= 0 || self->shared_.stopping) return self->close();
        self->piece_size_ = static_cast<std::size_t>(read);
        self->expect_client(true);
        asio::async_write(self->socket_, asio::buffer(self->piece_.get(), self->piece_size_),
                          [self](const error_code& ec, std::size_t written) {
                            if (self->phase_ == Phase::kClosed) return;
                            self->expect_client(false);
                            if (ec) return self->close();
                            self->window_bytes_ += written;
                            self->body_sent_ += written;
                            self->write_next();
                          });
      });
}

void Connection::after_response() {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - request_start_).count();
  const RequestHead* head = parser_ ? &parser_->head() : nullptr;
  log_request(remote_, head ? head->method : std::string(), head ? head->path : std::string(), response_.status, response_.body_length(), ms);
  response_ = Response{};
  head_text_.clear();
  delay_.reset();
  if (!keep_alive_) return linger();
  piece_.reset();
  if (buffer_.size() == 0) return wait_for_request(Clock::now() + shared_.limits.keep_alive_idle);
  // A pipelined request is already here: it is read before anything else.
  phase_ = Phase::kHead;
  deadline_ = Clock::now() + shared_.limits.head_deadline;
  begin_request();
  asio::post(shared_.loop, [self = shared_from_this()] {
    if (self->phase_ == Phase::kHead) self->parse_head();
  });
}

void Connection::linger() {
  phase_ = Phase::kDraining;
  deadline_ = Clock::now() + kLingerTime;
  parser_.reset();
  piece_.reset();
  error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) return close();
  drained_ = buffer_.size();
  buffer_.consume(buffer_.size());
  read_more();
}

void Connection::close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  error_code ec;
  socket_.close(ec);
  if (delay_) delay_->cancel();
  auto keep = shared_from_this();  // the registry may hold the last reference
  shared_.registry.remove(*this);
}

void Connection::check_deadlines(Clock::time_point now) {
  switch (phase_) {
    case Phase::kIdle:
    case Phase::kHead:
    case Phase::kDraining:
      if (now >= deadline_) close();
      return;
    case Phase::kBody:
    case Phase::kWriting:
      // Time the server spends on its own work (the disk, a worker) is not the client's.
      if (!waiting_on_client_) {
        window_start_ = now;
        window_bytes_ = 0;
        return;
      }
      if (now - window_start_ < shared_.limits.rate_window) return;
      if (window_bytes_ < shared_.limits.min_window_bytes) {
        log_line(remote_ + " " + (phase_ == Phase::kBody ? "sent its body" : "took the answer") + " too slowly; the connection was closed.");
        return close();
      }
      window_start_ = now;
      window_bytes_ = 0;
      return;
    case Phase::kHandling:
    case Phase::kClosed:
      return;
  }
}

}  // namespace hearthloft
