/*
 * Collects events in an array and sends them as one text on timeout or flush().
 */
#include "shell/services/event_batch.hpp"

#include <QJsonDocument>

namespace wrenfold {

EventBatch::EventBatch(std::chrono::milliseconds window, QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(window);
  connect(&timer_, &QTimer::timeout, this, &EventBatch::flush);
}

void EventBatch::add(const QString& name, const QString& payload_json) {
  pending_.append(QJsonArray{name, payload_json});
  // Only a batch's first event starts the timer: with a 16 ms window, events at 0 and 10 ms leave
  // at about 16, not 26.
  if (!timer_.isActive()) timer_.start();
}

void EventBatch::flush() {
  timer_.stop();
  if (pending_.isEmpty()) return;
  const QString text = QString::fromUtf8(QJsonDocument(pending_).toJson(QJsonDocument::Compact));
  // Emptied before the signal, so an event a receiver adds opens a new batch.
  pending_ = QJsonArray();
  emit ready(text);
}

}  // namespace wrenfold
