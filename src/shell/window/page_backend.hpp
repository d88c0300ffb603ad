#pragma once
// The one object the page sees over Qt WebChannel, published as "backend". Every method answers
// through `replied(id, ok, payload)` (payload: JSON text when ok, the failure text otherwise), so
// the page never waits on the shell; backend events arrive in batches through `eventsEmitted`
// (a JSON array of [name, payloadJson] pairs, in order; a call's events come before its reply).
//   call(id, name, argsJson)         a backend command
//   cancel(id)                       asks a running asynchronous command to stop (it still replies)
//   dialog(id, kind, optionsJson)    a native dialog (see native_dialogs.hpp)
//   httpGet(id, url, optionsJson)    HTTP GET within the allow-list, options {"headers": {…}} (see page_http.hpp)
//   openExternal(id, url)            an http, https, mailto or tel address in the system's handler
//   openProfileFolder(id, profileId) a profile's Mods folder in the system's file manager
//   settings(id)                     {"smapiOwner", "githubApi", "githubWeb"}
#include <QObject>
#include <QString>
#include <string>

#include "shell/services/command_bridge.hpp"
#include "shell/services/event_batch.hpp"
#include "shell/services/page_http.hpp"
#include "shell/services/shell_settings.hpp"
#include "shell/window/native_dialogs.hpp"

namespace wrenfold {

class PageBackend : public QObject {
  Q_OBJECT

 public:
  PageBackend(Places places, CommandBridge* commands, NativeDialogs* dialogs, PageHttp* http, const ShellSettings& settings,
              QObject* parent = nullptr);

  Q_INVOKABLE void call(int id, const QString& name, const QString& argsJson);
  Q_INVOKABLE void cancel(int id);
  Q_INVOKABLE void dialog(int id, const QString& kind, const QString& optionsJson);
  Q_INVOKABLE void httpGet(int id, const QString& url, const QString& optionsJson);
  Q_INVOKABLE void openExternal(int id, const QString& url);
  Q_INVOKABLE void openProfileFolder(int id, const QString& profileId);
  Q_INVOKABLE void settings(int id);

 signals:
  void replied(int id, bool ok, const QString& payload);
  void eventsEmitted(const QString& eventsJson);

 private:
  std::function<void(Result<std::string>)> answer_for(int id);

  const Places places_;
  CommandBridge* commands_;
  NativeDialogs* dialogs_;
  PageHttp* http_;
  std::string settings_json_;
  EventBatch events_;
};

}  // namespace wrenfold
