#include "shell/window/page_file_chooser.hpp"

#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QPointer>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/window/native_dialogs.hpp"

namespace wrenfold {

namespace {

/** "zip" for ".zip"; the suffixes Qt knows for a MIME type (none for a wildcard type). */
QStringList extensions_of(const QString& accept) {
  if (accept.startsWith('.')) return accept.size() > 1 ? QStringList{accept.mid(1)} : QStringList{};
  const QMimeType type = QMimeDatabase().mimeTypeForName(accept);
  return type.isValid() ? type.suffixes() : QStringList{};
}

/** The chosen path from the dialog's JSON answer (a path or null). */
QStringList chosen_files(const std::string& answer_json) {
  const auto answer = nlohmann::json::parse(answer_json, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_string()) return {};
  return {QString::fromStdString(answer.get<std::string>())};
}

}  // namespace

QString file_chooser_options(const QStringList& accepted) {
  QJsonArray extensions;
  for (const QString& accept : accepted) {
    for (const QString& extension : extensions_of(accept.trimmed().toLower()))
      if (!extensions.contains(extension)) extensions.append(extension);
  }
  QJsonObject options;
  if (!extensions.isEmpty()) {
    options.insert("filters", QJsonArray{
                                  QJsonObject{{"name", QStringLiteral("Accepted files")}, {"extensions", extensions}},
                                  QJsonObject{{"name", QStringLiteral("All files")}, {"extensions", QJsonArray{"*"}}},
                              });
  }
  return QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact));
}

QStringList choose_files(NativeDialogs& dialogs, QWebEnginePage::FileSelectionMode mode, const QStringList& accepted) {
  if (mode != QWebEnginePage::FileSelectOpen && mode != QWebEnginePage::FileSelectOpenMultiple) return {};

  // The answer may come at once (a dialog script) or later from the dialog's own signal.
  auto answer = std::make_shared<std::optional<QStringList>>();
  auto loop = std::make_shared<QEventLoop>();
  QPointer<QEventLoop> waiting = loop.get();
  dialogs.ask(QStringLiteral("open"), file_chooser_options(accepted), [answer, waiting](Result<std::string> reply) {
    // A failed script answer counts as a cancelled choice; the page's input stays as it was.
    if (!reply) qWarning("File chooser: %s", reply.error().c_str());
    *answer = reply ? chosen_files(*reply) : QStringList{};
    if (waiting) waiting->quit();
  });
  if (!answer->has_value()) loop->exec();
  return answer->value_or(QStringList{});
}

}  // namespace wrenfold
