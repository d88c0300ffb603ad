/*
 * Connects the page's numbered requests to the services that carry them out: the outcome comes
 * back in a replied signal with the request's id, a success flag and a text. Command replies come
 * from the bridge, whose events are gathered in a batch and flushed ahead of the reply. The other
 * requests reply through the callback from answer_for, which leaves the batch alone and may run
 * before the request method has returned.
 */
#include "shell/window/page_backend.hpp"

#include <QDesktopServices>
#include <QPointer>

#include <utility>

#include "core/profiles/profile_contents.hpp"
#include "shell/services/navigation_policy.hpp"

namespace wrenfold {

PageBackend::PageBackend(Places places, CommandBridge* commands, NativeDialogs* dialogs, PageHttp* http,
                         const ShellSettings& settings, QObject* parent)
    : QObject(parent),
      places_(std::move(places)),
      commands_(commands),
      dialogs_(dialogs),
      http_(http),
      settings_json_(settings_json_for_page(settings)) {
  connect(commands_, &CommandBridge::eventEmitted, &events_, &EventBatch::add);
  connect(&events_, &EventBatch::ready, this, &PageBackend::eventsEmitted);
  connect(commands_, &CommandBridge::replied, this, [this](int id, bool ok, const QString& payload) {
    events_.flush();  // the call's events first
    emit replied(id, ok, payload);
  });
}

std::function<void(Result<std::string>)> PageBackend::answer_for(int id) {
  // A dialog or a network reply may finish after this object is gone; the guarded pointer is then
  // null and the answer is dropped.
  return [self = QPointer<PageBackend>(this), id](Result<std::string> answer) {
    if (!self) return;
    emit self->replied(id, answer.has_value(), QString::fromStdString(answer ? *answer : answer.error()));
  };
}

void PageBackend::call(int id, const QString& name, const QString& argsJson) { commands_->call(id, name, argsJson); }
void PageBackend::cancel(int id) { commands_->cancel(id); }

void PageBackend::dialog(int id, const QString& kind, const QString& optionsJson) {
  dialogs_->ask(kind, optionsJson, answer_for(id));
}

void PageBackend::httpGet(int id, const QString& url, const QString& optionsJson) {
  auto headers = request_headers_from_options(optionsJson.toStdString());
  // Bad headers end the request here, before anything is sent.
  if (!headers) return answer_for(id)(fail(headers.error()));
  http_->get(url, *headers, answer_for(id));
}

void PageBackend::openExternal(int id, const QString& url) {
  // Tolerant parsing would repair some mistakes and so open an address other than the one the page
  // wrote; strict parsing leaves such a URL invalid.
  const QUrl address(url, QUrl::StrictMode);
  if (!opens_in_system_handler(address))
    return answer_for(id)(fail("Only http, https, mailto and tel addresses can be opened: " + url.toStdString()));
  if (!QDesktopServices::openUrl(address))
    return answer_for(id)(fail("The system could not open " + url.toStdString()));
  answer_for(id)(std::string("null"));
}

void PageBackend::openProfileFolder(int id, const QString& profileId) {
  // The page names a profile, not a path; the folder is worked out from the id.
  auto folder = profile_folder_to_show(places_, profileId.toStdString());
  if (!folder) return answer_for(id)(fail(folder.error()));
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder->native()))))
    return answer_for(id)(fail("The system could not show the folder " + folder->native()));
  answer_for(id)(std::string("null"));
}

void PageBackend::settings(int id) { answer_for(id)(settings_json_); }

}  // namespace wrenfold
