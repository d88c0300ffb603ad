#pragma once
// HTTP GET made by the shell for the page, limited to the allow-list. Redirects are followed only
// to allowed addresses. The answer is JSON {status, statusText, headers, body} for every HTTP
// response, whatever its status; a refused address or a transport failure is a failure text.
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "http_allow_list.hpp"
#include "result.hpp"

namespace wrenfold {

class PageHttp : public QObject {
 public:
  using Answer = std::function<void(Result<std::string>)>;

  explicit PageHttp(HttpAllowList allow_list, QObject* parent = nullptr);

  /** Answers later from the network's signals, or at once when the address is refused. */
  void get(const QString& url, Answer answer);

 private:
  std::string refusal_text(const QUrl& url) const;

  HttpAllowList allow_list_;
  QNetworkAccessManager network_;
};

}  // namespace wrenfold
