// Scripted dialog answers, read from a real file in a temporary folder.
#include "shell/services/dialog_script.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

TEST(DialogScript, AnswersInOrderThenRunsOut) {
  test::TempHome home;
  const auto path = home.path() / "answers.json";
  test::write_text(path, R"(["/tmp/profile.json", null, true, false, "ok"])");
  DialogScript script(path.string());

  // Answers come back as JSON text: a path keeps its quotes, and a null is the word null.
  EXPECT_EQ(script.next("open"), R"("/tmp/profile.json")");
  EXPECT_EQ(script.next("save"), "null");
  EXPECT_EQ(script.next("confirm"), "true");
  EXPECT_EQ(script.next("confirm"), "false");
  EXPECT_EQ(script.next("message"), R"("ok")");
  // All five answers are used up, so a sixth request fails and does not start the list again.
  auto exhausted = script.next("open");
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error(), "The dialog script " + path.string() + " has no answer left for a open dialog");
}

TEST(DialogScript, RefusesAnswersThatDoNotFitTheDialogAndFilesThatAreNotLists) {
  test::TempHome home;
  const auto answers = home.path() / "answers.json";
  test::write_text(answers, R"([true, "/tmp/x"])");
  DialogScript script(answers.string());
  // The list's first answer is true, which suits a confirm dialog but not an open one. The error
  // counts answers from 1.
  auto wrong = script.next("open");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "The dialog script's answer 1 (true) does not fit a open dialog");
  // The refused answer was consumed as well. If true were still next in line, this confirm would
  // succeed.
  EXPECT_FALSE(script.next("confirm")) << "a path does not answer a confirm dialog";

  const auto object = home.path() / "object.json";
  test::write_text(object, R"({"answers": []})");
  // Problems with the file itself are reported by next(), so constructing the script needs no
  // error check.
  EXPECT_EQ(DialogScript(object.string()).next("open").error(),
            "The dialog script " + object.string() + " is not a JSON list");

  const auto missing = home.path() / "missing.json";
  EXPECT_EQ(DialogScript(missing.string()).next("open").error(),
            "Could not read the dialog script " + missing.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace wrenfold
