#pragma once
// The web page of the window: stays on the app's scheme, hands links meant for a new window
// to the system's default handler, and answers file inputs through the native dialogs.
#include <QPointer>
#include <QWebEnginePage>

namespace wrenfold {

class NativeDialogs;

class AppPage : public QWebEnginePage {
 public:
  explicit AppPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  /** The dialogs that answer the page's file inputs; without them a file input gets nothing. */
  void set_file_dialogs(NativeDialogs* dialogs) { file_dialogs_ = dialogs; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;

 private:
  QPointer<NativeDialogs> file_dialogs_;
};

}  // namespace wrenfold
