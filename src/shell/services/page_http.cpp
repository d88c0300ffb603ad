/*
 * Fetches an allowed address with GET, adding any headers it is given, and keeps the reply's body
 * within a byte limit. request_headers_from_options() checks headers given as JSON and yields them
 * in the form get() takes. get() then works through the reply's signals: redirects are checked
 * against the allow-list, the announced length and the arriving bytes against the limit, and the
 * finished handler gives the answer. The handlers share the collected body and a refusal text
 * that, once filled, decides the answer.
 */
#include "shell/services/page_http.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/net/http_download.hpp"

namespace wrenfold {

namespace {

constexpr int kTransferTimeoutMs = 60'000;
constexpr int kMaximumRedirects = 10;
// What the network may hold for the reply before it is read here: a main thread busy with a
// command then holds up the transfer instead of letting an unread body pile up.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

bool is_redirect(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 300 && status <= 399;
}

std::string response_json(QNetworkReply& reply, const QByteArray& body) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (const auto& [name, value] : reply.rawHeaderPairs()) {
    const std::string key = name.toLower().toStdString();
    auto& slot = headers[key];
    slot = slot.is_string() ? slot.get<std::string>() + ", " + value.toStdString() : value.toStdString();
  }
  nlohmann::ordered_json json{
      {"status", reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
      {"statusText", reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()},
      {"headers", std::move(headers)},
      {"body", QString::fromUtf8(body).toStdString()},
  };
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// A carriage return or line feed could begin another header line, so control bytes are refused,
// apart from the tab. Bytes from 0x80 up pass.
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool is_host_header(std::string_view name) {
  return name.size() == 4 && std::equal(name.begin(), name.end(), "host", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

// One unusable entry fails the whole call instead of being dropped. Empty text, an object without
// "headers" and a null "headers" all mean no extra headers, while the text "null" is an error
// because it is not an object.
Result<RequestHeaders> request_headers_from_options(std::string_view options_json) {
  if (options_json.empty()) return RequestHeaders{};
  nlohmann::ordered_json options;
  try {
    options = nlohmann::ordered_json::parse(options_json);
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string("HTTP request options are not JSON: ") + error.what());
  }
  if (!options.is_object()) return fail("HTTP request options must be an object");
  RequestHeaders headers;
  const auto found = options.find("headers");
  if (found == options.end() || found->is_null()) return headers;
  if (!found->is_object()) return fail("HTTP request headers must be an object of texts");
  for (const auto& [name, value] : found->items()) {
    if (!value.is_string()) return fail("HTTP request header " + name + " must be a text");
    const auto& text = value.get_ref<const std::string&>();
    if (!is_header_name(name) || !is_header_value(text) || is_host_header(name))
      return fail("HTTP request header refused: " + name);
    headers.emplace_back(name, text);
  }
  return headers;
}

PageHttp::PageHttp(HttpAllowList allow_list, QObject* parent, std::uint64_t max_reply_bytes)
    : QObject(parent), allow_list_(std::move(allow_list)), max_reply_bytes_(max_reply_bytes) {}

std::string PageHttp::refusal_text(const QUrl& url) const {
  return "HTTP request refused: " + url.toString().toStdString() + " is not on the allow-list (" +
         describe(allow_list_) + ")";
}

void PageHttp::get(const QString& address, const RequestHeaders& headers, Answer answer) {
  // Strict parsing makes a malformed address invalid, which is_allowed turns down. The refusal
  // parses it again in tolerant mode, so the message can still show it.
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
  // Set after the User-Agent, so a given header of that name replaces the app's.
  for (const auto& [name, value] : headers) request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  QNetworkReply* reply = network_.get(request);
  reply->setReadBufferSize(kReadBufferBytes);

  // Set when the reply is stopped on purpose (a redirect leaves the allow-list, the body is too
  // large): the reply is aborted and this is the answer.
  auto refused = std::make_shared<std::string>();
  auto body = std::make_shared<QByteArray>();
  // The text is stored before abort(), because aborting makes finished fire and its handler
  // chooses the answer by that text.
  auto too_large = [reply, refused, max = max_reply_bytes_] {
    *refused = "HTTP request to " + reply->url().toString().toStdString() + " failed: the reply is larger than " + byte_size_text(max);
    reply->abort();
  };
  // Under the user-verified policy Qt follows a redirect only after redirectAllowed, so a target
  // is checked before it is contacted.
  connect(reply, &QNetworkReply::redirected, reply, [this, reply, refused](const QUrl& target) {
    if (is_allowed(allow_list_, target)) {
      emit reply->redirectAllowed();
    } else {
      *refused = refusal_text(target);
      reply->abort();
    }
  });
  // An announced length over the limit ends the reply before its body is read.
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refused, too_large, max = max_reply_bytes_] {
    // A redirect's length describes its own body, not the final reply's, so it is not held against
    // the limit.
    if (!refused->empty() || is_redirect(*reply)) return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > max) too_large();
  });
  // The body is taken as it arrives, so the limit holds whether or not a length was announced.
  auto take_body = [reply, refused, body, too_large, max = max_reply_bytes_] {
    if (!refused->empty()) return;
    // Checked before the read, so the body never grows past the limit: with max 1000 and 900 bytes
    // held, 200 waiting bytes end the reply, while 100 are taken.
    if (static_cast<std::uint64_t>(body->size()) + static_cast<std::uint64_t>(reply->bytesAvailable()) > max) return too_large();
    body->append(reply->readAll());
  };
  connect(reply, &QNetworkReply::readyRead, reply, take_body);
  connect(reply, &QNetworkReply::finished, this, [reply, refused, body, take_body, answer = std::move(answer)] {
    reply->deleteLater();
    // Bytes may still be waiting when finished fires. Taking them can itself pass the limit, so
    // the refusal text is looked at again afterwards.
    if (refused->empty() && reply->bytesAvailable() > 0) take_body();
    if (!refused->empty()) return answer(fail(*refused));
    // Without a status no HTTP response came, so this is a transport failure; a 404 or 500 has one
    // and becomes JSON.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
      return answer(fail("HTTP request to " + reply->url().toString().toStdString() +
                         " failed: " + reply->errorString().toStdString()));
    answer(response_json(*reply, *body));
  });
}

}  // namespace wrenfold
