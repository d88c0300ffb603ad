#pragma once
// The one window, "main": the web view with the embedded page, and the objects that serve it.
#include <QMainWindow>
#include <memory>

#include "shell_settings.hpp"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace wrenfold {

class AppPage;
class CommandBridge;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(const ShellSettings& settings);
  ~MainWindow() override;

  const CommandBridge& commands() const { return *commands_; }

 private:
  void add_standard_menu();

  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<AppPage> page_;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  CommandBridge* commands_ = nullptr;
};

}  // namespace wrenfold
