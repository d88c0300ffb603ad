/*
 * Fetches an allowed address with GET and hands the callback either one JSON text or one failure
 * text. get() checks the address before anything is sent, then leaves the rest to the reply's
 * signals: a redirect target is checked against the same list, and the finished handler turns the
 * reply into the answer. The two handlers share one string, which stays empty unless a redirect
 * was refused.
 */
#include "page_http.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <nlohmann/json.hpp>

namespace wrenfold {

namespace {

constexpr int kTransferTimeoutMs = 60'000;
constexpr int kMaximumRedirects = 10;

std::string response_json(QNetworkReply& reply) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (const auto& [name, value] : reply.rawHeaderPairs()) {
    const std::string key = name.toLower().toStdString();
    auto& slot = headers[key];
    // A new name starts as a null slot, so its first value is stored as it is and a repeated
    // header is joined to it: "a" then "b" gives "a, b".
    slot = slot.is_string() ? slot.get<std::string>() + ", " + value.toStdString() : value.toStdString();
  }
  nlohmann::ordered_json json{
      {"status", reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
      {"statusText", reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()},
      {"headers", std::move(headers)},
      {"body", QString::fromUtf8(reply.readAll()).toStdString()},
  };
  // Header bytes need not be UTF-8; the replace handler substitutes such bytes where the default
  // one would throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageHttp::PageHttp(HttpAllowList allow_list, QObject* parent) : QObject(parent), allow_list_(std::move(allow_list)) {}

std::string PageHttp::refusal_text(const QUrl& url) const {
  return "HTTP request refused: " + url.toString().toStdString() + " is not on the allow-list (" +
         describe(allow_list_) + ")";
}

void PageHttp::get(const QString& address, Answer answer) {
  const QUrl url = QUrl(address, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
  if (!is_allowed(allow_list_, url)) {
    answer(fail(refusal_text(QUrl(address))));
    return;
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaximumRedirects);
  request.setTransferTimeout(kTransferTimeoutMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral(WRENFOLD_PRODUCT_NAME "/" WRENFOLD_VERSION));
  QNetworkReply* reply = network_.get(request);

  // Set when a redirect leaves the allow-list: the reply is aborted and this is the answer.
  auto refused = std::make_shared<std::string>();
  connect(reply, &QNetworkReply::redirected, reply, [this, reply, refused](const QUrl& target) {
    if (is_allowed(allow_list_, target)) {
      emit reply->redirectAllowed();
    } else {
      *refused = refusal_text(target);
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [reply, refused, answer = std::move(answer)] {
    reply->deleteLater();
    if (!refused->empty()) return answer(fail(*refused));
    // A 404 has a status and goes on as JSON; a connection that never got a response has none and
    // becomes a failure text.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
      return answer(fail("HTTP request to " + reply->url().toString().toStdString() +
                         " failed: " + reply->errorString().toStdString()));
    answer(response_json(*reply));
  });
}

}  // namespace wrenfold
