#pragma once
// Backend events on their way to the page, carried in batches. A download sends an event for
// every piece it receives, and each message into the page costs the page's main thread a task of
// its own whatever it holds: during a batch of installs, a message per event leaves the page no
// time to draw. Events wait at most one frame here and keep their order; a reply calls flush()
// first, so the page still sees a call's events before its reply.
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace wrenfold {

/** How long the first event of a batch waits for others: about one frame. */
inline constexpr std::chrono::milliseconds kEventBatchWindow{16};

class EventBatch : public QObject {
  Q_OBJECT

 public:
  explicit EventBatch(std::chrono::milliseconds window = kEventBatchWindow, QObject* parent = nullptr);

  void add(const QString& name, const QString& payload_json);
  /** Sends what waits now (nothing when nothing waits). */
  void flush();

 signals:
  /** A JSON array of [name, payloadJson] pairs (the payload as JSON text), in the order the events came. */
  void ready(const QString& events_json);

 private:
  QTimer timer_;
  QJsonArray pending_;
};

}  // namespace wrenfold
