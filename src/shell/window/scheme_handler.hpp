#pragma once
// Serves the embedded page under wrenfold://app/ from memory. The scheme must be registered
// (register_app_scheme) before the QApplication exists.
#include <QWebEngineUrlSchemeHandler>

namespace wrenfold {

/** Declares the app's scheme to the web engine: a secure origin with a host, usable with CORS. */
void register_app_scheme();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace wrenfold
