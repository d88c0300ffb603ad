/*
 * Turns the callbacks of Boost.Beast's parser into a RequestHead and a stream of body pieces. The
 * request line comes first, then the fields in the order received, and when the head ends its
 * framing is taken from the base parser. Body bytes go straight to the sink, in the same way for
 * both framings.
 */
#include "request_parser.hpp"

#include <boost/beast/http/error.hpp>

namespace hearthloft {

namespace http = boost::beast::http;

RequestParser::RequestParser(const HeadLimits& limits, BodySink on_body) : limits_(limits), on_body_(std::move(on_body)) {
  header_limit(limits.bytes);
  // Bodies are bounded by whoever receives them (the layer counts every byte); the parser's own
  // limit would only refuse large uploads before their route could say why.
  body_limit(boost::none);
}

void RequestParser::on_request_impl(http::verb, boost::beast::string_view method_text, boost::beast::string_view target, int version,
                                    boost::beast::error_code&) {
  head_.method.assign(method_text.data(), method_text.size());
  head_.target.assign(target.data(), target.size());
  const auto query = head_.target.find('?');
  // The query is cut off before decoding, so an encoded %3F stays part of the path. Without a '?'
  // find gives npos and substr keeps the whole target.
  head_.path = percent_decoded(std::string_view(head_.target).substr(0, query));
  head_.version = version;
}

void RequestParser::on_field_impl(http::field, boost::beast::string_view name_text, boost::beast::string_view value,
                                  boost::beast::error_code& ec) {
  if (head_.fields.size() >= limits_.fields) {
    too_many_fields_ = true;
    ec = http::error::header_limit;
    return;
  }
  head_.fields.emplace_back(std::string(name_text.data(), name_text.size()), std::string(value.data(), value.size()));
}

void RequestParser::on_header_impl(boost::beast::error_code&) {
  head_.keep_alive = keep_alive();
  head_.chunked = chunked();
  // A chunked body has no length and counts as 0 here, which is why has_body asks for chunked as
  // well.
  const auto length = content_length();
  head_.content_length = length ? *length : 0;
  head_.has_body = head_.chunked || head_.content_length > 0;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) {}

std::size_t RequestParser::on_body_impl(boost::beast::string_view body, boost::beast::error_code&) {
  on_body_(std::string_view(body.data(), body.size()));
  return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code&) {
  on_body_(std::string_view(body.data(), body.size()));
  return body.size();
}

}  // namespace hearthloft
