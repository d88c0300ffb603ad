#pragma once
// What the window does when the page's renderer process dies (a crash, a kill, running out of
// memory): it loads the page again, once. A page that dies again within a minute of that reload
// is not loaded a third time, so a page that cannot run does not restart in a loop; the window
// shows a plain message instead.
#include <QUrl>
#include <chrono>
#include <optional>

namespace wrenfold {

class RendererRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { reload, give_up };

  static constexpr std::chrono::seconds kQuietPeriod{60};

  /** The renderer died at `now`: reload the page, or give up for good. */
  Action renderer_died(Clock::time_point now);
  bool given_up() const { return given_up_; }

 private:
  std::optional<Clock::time_point> last_reload_;
  bool given_up_ = false;
};

/** The page's address for a reload after a renderer death; the page logs that it was reloaded. */
QUrl reloaded_page_url();

/** The message the window shows in place of the page once it has given up. */
QString page_stopped_message();

}  // namespace wrenfold
