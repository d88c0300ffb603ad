#pragma once
// The web page of the window: stays on the app's scheme and hands links meant for a new window
// to the system's default handler.
#include <QWebEnginePage>

namespace wrenfold {

class AppPage : public QWebEnginePage {
 public:
  explicit AppPage(QWebEngineProfile* profile, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

}  // namespace wrenfold
