/*
 * Sorts addresses by scheme: the app's own host and the blank or srcdoc frames may load in the
 * view, while web addresses with a host, mail and phone links qualify for the system handler.
 */
#include "shell/services/navigation_policy.hpp"

namespace wrenfold {

QUrl app_start_url() { return QUrl(QStringLiteral("wrenfold://app/index.html")); }

bool may_navigate_to(const QUrl& url) {
  if (url.scheme() == QLatin1String(kAppScheme)) return url.host() == app_start_url().host();
  return url.scheme() == "about" && (url.path() == "blank" || url.path() == "srcdoc");
}

bool opens_in_system_handler(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme();
  if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
  return scheme == "mailto" || scheme == "tel";
}

}  // namespace wrenfold
