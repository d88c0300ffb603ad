#include "shell/services/renderer_recovery.hpp"

#include "shell/services/navigation_policy.hpp"

namespace wrenfold {

RendererRecovery::Action RendererRecovery::renderer_died(Clock::time_point now) {
  if (given_up_ || (last_reload_ && now - *last_reload_ < kQuietPeriod)) {
    given_up_ = true;
    return Action::give_up;
  }
  last_reload_ = now;
  return Action::reload;
}

QUrl reloaded_page_url() {
  // The page reads this mark at start and takes it out of its address again.
  QUrl url = app_start_url();
  url.setQuery(QStringLiteral("reloaded-after-crash"));
  return url;
}

QString page_stopped_message() {
  return QStringLiteral(
      "The page stopped unexpectedly twice within a minute, so it was not loaded again.\n\n"
      "Close %1 and start it again.")
      .arg(QStringLiteral(WRENFOLD_PRODUCT_NAME));
}

}  // namespace wrenfold
