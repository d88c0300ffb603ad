#include "shell/window/scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/services/navigation_policy.hpp"
#include "shell/services/page_files.hpp"

namespace wrenfold {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: the page is a secure context (clipboard and other secure-only APIs work).
  // CorsEnabled: module scripts and fonts are fetched in CORS mode.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET" || !may_navigate_to(job->requestUrl())) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto file = page_file_for(embedded_page_files(), job->requestUrl().path().toStdString());
  if (!file) {
    qWarning("%s", file.error().c_str());
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(std::move(file->body));
  body->open(QIODevice::ReadOnly);
  job->reply(file->content_type, body);
}

}  // namespace wrenfold
