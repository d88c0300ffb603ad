#pragma once
// The one window, "main": the web view with the embedded page, and the objects that serve it.
#include <QMainWindow>
#include <QWebEnginePage>
#include <memory>

#include "core/store/places.hpp"
#include "shell/services/renderer_recovery.hpp"
#include "shell/services/shell_settings.hpp"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace wrenfold {

class AppPage;
class CommandBridge;

class MainWindow : public QMainWindow {
 public:
  MainWindow(const ShellSettings& settings, const Places& places);
  ~MainWindow() override;

  const CommandBridge& commands() const { return *commands_; }
  QWebEnginePage& page() const;

 private:
  void add_standard_menu();
  void renderer_terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
  void show_page_stopped();

  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<AppPage> page_;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  CommandBridge* commands_ = nullptr;
  RendererRecovery recovery_;
};

}  // namespace wrenfold
