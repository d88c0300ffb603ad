#pragma once
// Reads one request from the bytes a connection received: the head into a RequestHead, within a
// limit on its size and on its number of fields, and the body as it arrives (Content-Length or
// chunked, in any letter case), handed on in pieces without being kept. The HTTP grammar itself
// is Boost.Beast's parser.
#include <cstdint>
#include <functional>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>

#include "http_message.hpp"

namespace hearthloft {

struct HeadLimits {
  std::uint32_t bytes = 16 * 1024;  // request line and fields together
  std::size_t fields = 100;
};

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  using BodySink = std::function<void(std::string_view bytes)>;

  RequestParser(const HeadLimits& limits, BodySink on_body);

  /** Complete once is_header_done(); the fields stay as they were received. */
  RequestHead& head() { return head_; }
  /** True when the head had more fields than allowed (the parse then fails with header_limit). */
  bool too_many_fields() const { return too_many_fields_; }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_text, boost::beast::string_view target,
                       int version, boost::beast::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text, boost::beast::string_view value,
                     boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  HeadLimits limits_;
  BodySink on_body_;
  RequestHead head_;
  bool too_many_fields_ = false;
};

}  // namespace hearthloft
