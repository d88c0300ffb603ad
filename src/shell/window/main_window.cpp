#include "shell/window/main_window.hpp"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "commands/command_registry.hpp"
#include "shell/services/command_bridge.hpp"
#include "shell/services/http_allow_list.hpp"
#include "shell/services/navigation_policy.hpp"
#include "shell/services/page_http.hpp"
#include "shell/window/app_page.hpp"
#include "shell/window/native_dialogs.hpp"
#include "shell/window/page_backend.hpp"
#include "shell/window/scheme_handler.hpp"

namespace wrenfold {

namespace {

constexpr QSize kStartSize{1100, 700};
constexpr QSize kMinimumSize{800, 600};

/** The page's half of Qt WebChannel, from Qt's own resources, run before the page's scripts. */
QWebEngineScript web_channel_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  file.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace

MainWindow::MainWindow(const ShellSettings& settings, const Places& places) {
  setWindowTitle(QStringLiteral(WRENFOLD_PRODUCT_NAME));
  resize(kStartSize);
  setMinimumSize(kMinimumSize);

  // Off the record: the web view keeps nothing on disk, so starting the app writes no file.
  profile_ = std::make_unique<QWebEngineProfile>();
  profile_->installUrlSchemeHandler(kAppScheme, new PageSchemeHandler(profile_.get()));

  page_ = std::make_unique<AppPage>(profile_.get());
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  // The catalogue server may be a plain-HTTP address on the local network.
  page_->settings()->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, true);
  page_->scripts().insert(web_channel_script());

  view_ = new QWebEngineView(this);
  view_->setPage(page_.get());
  setCentralWidget(view_);

  commands_ = new CommandBridge(places, find_command, this);
  auto* dialogs = new NativeDialogs(
      this, settings.dialog_script ? std::optional<DialogScript>(*settings.dialog_script) : std::nullopt, this);
  page_->set_file_dialogs(dialogs);
  auto* http = new PageHttp(page_http_allow_list(settings), this);
  auto* backend = new PageBackend(places, commands_, dialogs, http, settings, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("backend"), backend);
  page_->setWebChannel(channel_);

  connect(page_.get(), &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
            renderer_terminated(status, exit_code);
          });

  add_standard_menu();
  page_->load(app_start_url());
}

MainWindow::~MainWindow() {
  // The page must go before its profile, and the view before the page.
  delete view_;
  page_.reset();
  profile_.reset();
}

QWebEnginePage& MainWindow::page() const { return *page_; }

void MainWindow::renderer_terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
  if (status == QWebEnginePage::NormalTerminationStatus || recovery_.given_up()) return;
  if (recovery_.renderer_died(RendererRecovery::Clock::now()) == RendererRecovery::Action::give_up) {
    qWarning("The page's renderer process stopped again within a minute (exit code %d); it is not reloaded.",
             exit_code);
    show_page_stopped();
    return;
  }
  qWarning("The page's renderer process stopped unexpectedly (exit code %d); reloading the page.", exit_code);
  // Not from inside the engine's own notification.
  QTimer::singleShot(0, page_.get(), [page = page_.get()] { page->load(reloaded_page_url()); });
}

void MainWindow::show_page_stopped() {
  auto* message = new QLabel(page_stopped_message());
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setMargin(32);
  // The view leaves the window but stays ours: the destructor deletes it before its page.
  takeCentralWidget();
  view_->hide();
  setCentralWidget(message);
}

void MainWindow::add_standard_menu() {
#ifdef Q_OS_MACOS
  // Qt supplies the application menu (About, Services, Hide, Quit); the Edit menu gives the web
  // view the usual editing commands.
  QMenu* edit = menuBar()->addMenu(tr("Edit"));
  const std::pair<QWebEnginePage::WebAction, QKeySequence::StandardKey> actions[] = {
      {QWebEnginePage::Undo, QKeySequence::Undo},   {QWebEnginePage::Redo, QKeySequence::Redo},
      {QWebEnginePage::Cut, QKeySequence::Cut},     {QWebEnginePage::Copy, QKeySequence::Copy},
      {QWebEnginePage::Paste, QKeySequence::Paste}, {QWebEnginePage::SelectAll, QKeySequence::SelectAll},
  };
  for (const auto& [web_action, key] : actions) {
    QAction* action = page_->action(web_action);
    action->setShortcut(key);
    edit->addAction(action);
  }
  QMenu* window = menuBar()->addMenu(tr("Window"));
  window->addAction(tr("Minimize"), QKeySequence(tr("Ctrl+M")), this, &QWidget::showMinimized);
#endif
}

}  // namespace wrenfold
