/*
 * Turns a request for a dialog into a Qt file dialog or message box and hands the outcome back as
 * JSON text through a callback. The options and the kind are checked first, so a bad request fails
 * the same way with or without a script; a script then answers before any widget is made.
 * Otherwise the callback moves into the handler of the dialog's finished signal, and ask returns
 * while the dialog is still open. Failures and scripted answers reach the callback before ask
 * returns, so callers must cope with both orders.
 */
#include "shell/window/native_dialogs.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <nlohmann/json.hpp>

namespace wrenfold {

namespace {

std::string json_text(const QString& text) { return nlohmann::json(text.toStdString()).dump(); }

QString title_of(const QJsonObject& options) {
  const QString title = options.value("title").toString();
  return title.isEmpty() ? QStringLiteral(WRENFOLD_PRODUCT_NAME) : title;
}

/** [{name: "Profile", extensions: ["json"]}] → ["Profile (*.json)"] */
QStringList name_filters(const QJsonObject& options) {
  QStringList filters;
  for (const QJsonValue& value : options.value("filters").toArray()) {
    const QJsonObject filter = value.toObject();
    QStringList patterns;
    for (const QJsonValue& extension : filter.value("extensions").toArray()) {
      const QString text = extension.toString();
      if (!text.isEmpty()) patterns << (text == "*" ? QStringLiteral("*") : "*." + text);
    }
    // Missing or mistyped members read as empty values, so an entry without a usable extension is
    // dropped here. "Data" with "json" and "txt" gives "Data (*.json *.txt)".
    if (!patterns.isEmpty()) filters << filter.value("name").toString() + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

QFileDialog* file_dialog(QWidget* window, const QJsonObject& options) {
  auto* dialog = new QFileDialog(window, title_of(options));
  // Nobody keeps the dialog after open() returns, so it frees itself when closed. Qt defers that
  // deletion to the event loop, which lets the finished handler still read the selection.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (const QStringList filters = name_filters(options); !filters.isEmpty()) dialog->setNameFilters(filters);
  return dialog;
}

/** A chosen path as JSON text, or "null" when the dialog was cancelled. */
std::string chosen_path(QFileDialog* dialog, int result) {
  // The selection can name a file even after a cancel, so the result code has to be checked as
  // well.
  const QStringList files = dialog->selectedFiles();
  if (result != QDialog::Accepted || files.isEmpty()) return "null";
  return json_text(files.first());
}

}  // namespace

NativeDialogs::NativeDialogs(QWidget* window, std::optional<DialogScript> script, QObject* parent)
    : QObject(parent), window_(window), script_(std::move(script)) {}

void NativeDialogs::ask(const QString& kind, const QString& options_json, Answer answer) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(options_json.toUtf8(), &error);
  // Malformed text yields a null document, so this one test refuses both broken JSON and valid
  // JSON of another type: "" and "[]" fail, "{}" passes.
  if (!document.isObject()) return answer(fail("The dialog options are not a JSON object"));
  const QJsonObject options = document.object();
  const bool known = kind == "open" || kind == "save" || kind == "message" || kind == "confirm";
  if (!known) return answer(fail("Unknown dialog kind " + kind.toStdString()));

  if (script_) return answer(script_->next(kind.toStdString()));
  if (kind == "open") return open_file(options, std::move(answer));
  if (kind == "save") return save_file(options, std::move(answer));
  show_message(options, kind == "confirm", std::move(answer));
}

void NativeDialogs::open_file(const QJsonObject& options, Answer answer) {
  QFileDialog* dialog = file_dialog(window_, options);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  connect(dialog, &QDialog::finished, this,
          [dialog, answer = std::move(answer)](int result) { answer(chosen_path(dialog, result)); });
  dialog->open();
}

void NativeDialogs::save_file(const QJsonObject& options, Answer answer) {
  QFileDialog* dialog = file_dialog(window_, options);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (const QString suggested = options.value("defaultPath").toString(); !suggested.isEmpty()) {
    const QFileInfo info(suggested);
    // "/home/a/x.json" opens in /home/a with x.json filled in. For a bare "x.json" absolutePath
    // would give the process's working directory, so the dialog's own starting folder is kept.
    if (info.isAbsolute()) dialog->setDirectory(info.absolutePath());
    dialog->selectFile(info.fileName());
  }
  connect(dialog, &QDialog::finished, this,
          [dialog, answer = std::move(answer)](int result) { answer(chosen_path(dialog, result)); });
  dialog->open();
}

void NativeDialogs::show_message(const QJsonObject& options, bool confirm, Answer answer) {
  const QString kind = options.value("kind").toString();
  // The kind in the options outranks the dialog's own kind: a confirm marked "warning" shows the
  // warning icon, and the question mark is left for a confirm marked neither "error" nor
  // "warning".
  const QMessageBox::Icon icon = kind == "error"     ? QMessageBox::Critical
                                 : kind == "warning" ? QMessageBox::Warning
                                 : confirm           ? QMessageBox::Question
                                                     : QMessageBox::Information;
  const auto buttons = confirm ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
  auto* box = new QMessageBox(icon, title_of(options), options.value("message").toString(), buttons, window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QDialog::finished, this, [box, confirm, answer = std::move(answer)](int) {
    if (!confirm) return answer(std::string("null"));
    // Escape or closing the box counts as Cancel, so only the OK button gives true.
    answer(std::string(box->clickedButton() == box->button(QMessageBox::Ok) ? "true" : "false"));
  });
  box->open();
}

}  // namespace wrenfold
