#pragma once
// The native dialogs the page may ask for: open (one existing file), save, message and confirm.
// Each dialog is window-modal and opened with open(); its answer comes from its own signal, so
// the GUI thread never waits in a nested event loop. With a dialog script, the script answers.
//
// Options (JSON object): title; filters [{name, extensions}] for open and save; defaultPath for
// save; message and kind ("info" | "warning" | "error") for message and confirm.
// Answers (JSON text): open/save the chosen path or null; message null; confirm true or false.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/services/dialog_script.hpp"

namespace wrenfold {

class NativeDialogs : public QObject {
 public:
  using Answer = std::function<void(Result<std::string>)>;

  NativeDialogs(QWidget* window, std::optional<DialogScript> script, QObject* parent = nullptr);

  void ask(const QString& kind, const QString& options_json, Answer answer);

 private:
  void open_file(const QJsonObject& options, Answer answer);
  void save_file(const QJsonObject& options, Answer answer);
  void show_message(const QJsonObject& options, bool confirm, Answer answer);

  QPointer<QWidget> window_;
  std::optional<DialogScript> script_;
};

}  // namespace wrenfold
