#pragma once
// Where the web view may go. The page stays on the app's own scheme; links meant for a new
// window (target="_blank", or clicked with Control or Shift) go to the system's default
// handler when they are web, mail or phone addresses.
#include <QString>
#include <QUrl>

namespace wrenfold {

/** The scheme that serves the embedded page, and the address the window opens. */
inline constexpr char kAppScheme[] = "wrenfold";
QUrl app_start_url();

/** True for the app's own pages (and the blank page a frame starts with). */
bool may_navigate_to(const QUrl& url);

/** True for http, https, mailto and tel addresses. */
bool opens_in_system_handler(const QUrl& url);

}  // namespace wrenfold
