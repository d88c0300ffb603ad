#pragma once
// HTTP GET made by the shell for the page, limited to the allow-list. Redirects are followed only
// to allowed addresses. The answer is JSON {status, statusText, headers, body} for every HTTP
// response, whatever its status; a refused address, a transport failure or a reply over the size
// limit is a failure text.
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bounded_read.hpp"
#include "base/result.hpp"
#include "shell/services/http_allow_list.hpp"

namespace wrenfold {

/** Request headers the page adds, as name and value, in the page's order. */
using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

/**
 * Reads the page's request options, JSON {"headers": {name: value, ...}} (the member may be left
 * out; an empty text means no options). A name must be an HTTP token and a value free of control
 * characters, so nothing can smuggle a second header or line into the request; "Host" is refused
 * because it would change where the request goes.
 */
Result<RequestHeaders> request_headers_from_options(std::string_view options_json);

/** The largest reply the page gets, body alone: GitHub's release information is a few tens of KB. */
inline constexpr std::uint64_t kMaxPageReplyBytes = 16 * kMiB;

class PageHttp : public QObject {
 public:
  using Answer = std::function<void(Result<std::string>)>;

  /**
   * A reply whose body is, or is announced to be, larger than `max_reply_bytes` is stopped and
   * answered with "HTTP request to {url} failed: the reply is larger than {size}".
   */
  explicit PageHttp(HttpAllowList allow_list, QObject* parent = nullptr, std::uint64_t max_reply_bytes = kMaxPageReplyBytes);

  /** Answers later from the network's signals, or at once when the address is refused. */
  void get(const QString& url, Answer answer) { get(url, {}, std::move(answer)); }
  void get(const QString& url, const RequestHeaders& headers, Answer answer);

 private:
  std::string refusal_text(const QUrl& url) const;

  HttpAllowList allow_list_;
  std::uint64_t max_reply_bytes_;
  QNetworkAccessManager network_;
};

}  // namespace wrenfold
