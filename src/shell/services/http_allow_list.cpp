/*
 * Decides whether an address lies under one of the listed bases, comparing scheme, host, effective
 * port and path in turn; one match is enough.
 */
#include "shell/services/http_allow_list.hpp"

namespace wrenfold {

namespace {

int effective_port(const QUrl& url) {
  if (url.port() != -1) return url.port();
  return url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : -1;
}

QString directory_path(const QUrl& base) {
  QString path = base.path();
  if (!path.endsWith('/')) path += '/';
  return path;
}

}  // namespace

HttpAllowList page_http_allow_list(const ShellSettings& settings) {
  return HttpAllowList{{
      QUrl(QString::fromStdString(settings.github_api)),
      QUrl(QString::fromStdString(settings.github_web)),
      QUrl("https://objects.githubusercontent.com"),
  }};
}

bool is_allowed(const HttpAllowList& allow_list, const QUrl& url) {
  if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty()) return false;
  const QUrl normalised = url.adjusted(QUrl::NormalizePathSegments);
  QString path = normalised.path();
  if (path.isEmpty()) path = "/";
  for (const QUrl& base : allow_list.bases) {
    // A base that is malformed or not a web address matches nothing.
    if (!base.isValid() || (base.scheme() != "https" && base.scheme() != "http")) continue;
    if (normalised.scheme() != base.scheme() || normalised.host() != base.host()) continue;
    if (effective_port(normalised) != effective_port(base)) continue;
    // The added slashes keep the match at folder borders: for a base path "/api", "/api" and
    // "/api/x" pass while "/apix" does not.
    if ((path + (path.endsWith('/') ? "" : "/")).startsWith(directory_path(base))) return true;
  }
  return false;
}

std::string describe(const HttpAllowList& allow_list) {
  std::string text;
  for (const QUrl& base : allow_list.bases) {
    if (!text.empty()) text += ", ";
    QString shown = base.toString();
    if (!shown.endsWith('/')) shown += '/';
    text += shown.toStdString() + "*";
  }
  return text;
}

}  // namespace wrenfold
