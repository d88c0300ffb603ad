// Events on their way to the page: held for a frame and sent together in their order, at once on
// flush (which a reply calls), never as an empty batch.
#include "shell/services/event_batch.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>
#include <string>
#include <vector>

#include "event_wait.hpp"

namespace wrenfold {
namespace {

using namespace std::chrono_literals;
using test::process_events_until;

using Pairs = std::vector<std::pair<std::string, std::string>>;

/** A batch's text read back as (name, payload) pairs. */
Pairs read_batch(const QString& text) {
  Pairs pairs;
  for (const auto& item : QJsonDocument::fromJson(text.toUtf8()).array())
    pairs.emplace_back(item.toArray().at(0).toString().toStdString(), item.toArray().at(1).toString().toStdString());
  return pairs;
}

struct Sent {
  std::vector<QString> batches;
  std::chrono::steady_clock::time_point last;
};

void record(EventBatch& batch, Sent& sent) {
  QObject::connect(&batch, &EventBatch::ready, [&sent](const QString& text) {
    sent.batches.push_back(text);
    sent.last = std::chrono::steady_clock::now();
  });
}

TEST(EventBatch, EventsWaitForTheWindowThenGoTogetherInTheirOrder) {
  EventBatch batch(40ms);
  Sent sent;
  record(batch, sent);
  const auto start = std::chrono::steady_clock::now();
  batch.add("download-progress", R"({"hash":"a","pct":10})");
  batch.add("download-progress", R"({"hash":"b","pct":"\"quoted\" ✓"})");
  batch.add("smapi-step", "{}");
  EXPECT_TRUE(sent.batches.empty());
  ASSERT_TRUE(process_events_until([&] { return !sent.batches.empty(); }));
  EXPECT_GE(sent.last - start, 35ms);
  ASSERT_EQ(sent.batches.size(), 1u);
  EXPECT_EQ(read_batch(sent.batches[0]), (Pairs{{"download-progress", R"({"hash":"a","pct":10})"},
                                                 {"download-progress", R"({"hash":"b","pct":"\"quoted\" ✓"})"},
                                                 {"smapi-step", "{}"}}));
}

TEST(EventBatch, FlushSendsAtOnceAndNothingIsSentTwiceOrEmpty) {
  EventBatch batch(30ms);
  Sent sent;
  record(batch, sent);
  batch.flush();
  EXPECT_TRUE(sent.batches.empty());
  batch.add("one", "1");
  batch.flush();
  ASSERT_EQ(sent.batches.size(), 1u);
  EXPECT_EQ(read_batch(sent.batches[0]), (Pairs{{"one", "1"}}));
  // The window that the first event started is over with the flush: nothing follows it.
  process_events_until([] { return false; }, 100ms);
  EXPECT_EQ(sent.batches.size(), 1u);
  batch.add("two", "2");
  ASSERT_TRUE(process_events_until([&] { return sent.batches.size() == 2; }));
  EXPECT_EQ(read_batch(sent.batches[1]), (Pairs{{"two", "2"}}));
}

}  // namespace
}  // namespace wrenfold
