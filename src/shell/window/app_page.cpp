#include "shell/window/app_page.hpp"

#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>

#include "shell/services/navigation_policy.hpp"
#include "shell/window/native_dialogs.hpp"
#include "shell/window/page_file_chooser.hpp"

namespace wrenfold {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // target="_blank", window.open, and Control- or Shift-clicks all arrive here. No window is
  // ever opened inside the app, and only what the player clicked goes to the system: a script
  // opening windows on its own is refused.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    if (!request.isUserInitiated()) {
      qWarning("Refused to open %s: the page asked for a new window without a click",
               qPrintable(request.requestedUrl().toDisplayString()));
      return;
    }
    if (opens_in_system_handler(request.requestedUrl())) QDesktopServices::openUrl(request.requestedUrl());
  });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) { return may_navigate_to(url); }

QStringList AppPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList& acceptedMimeTypes) {
  if (!file_dialogs_) return {};
  return choose_files(*file_dialogs_, mode, acceptedMimeTypes);
}

}  // namespace wrenfold
