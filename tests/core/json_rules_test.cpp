// Reading and writing the records: the strict rules and the exact file form.
#include <gtest/gtest.h>

#include "core/model/json_rules.hpp"

namespace wrenfold {
namespace {

// Pins the JSON form of the records from both sides. A table of texts goes through
// parse_app_state, each row expecting either success or a fragment of the error, and a separate
// test looks at the values read. The writing tests build records in memory and compare the text
// from to_json plus to_pretty_text or to_compact_text byte for byte, and a round trip joins both
// directions. The tests share no state and need no files.
struct ReadCase {
  const char* label;
  const char* text;
  const char* error;  // nullptr: reads fine
};

class AppStateReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AppStateReading, FollowsTheStrictRules) {
  const ReadCase& c = GetParam();
  auto state = parse_app_state(c.text);
  if (c.error) {
    // Stops here if the text was accepted, since there is no error to look at in that case.
    ASSERT_FALSE(state) << c.label;
    // A substring match: the reader may put more around the fragment, such as a position, without
    // breaking the row.
    EXPECT_NE(state.error().find(c.error), std::string::npos) << c.label << ": " << state.error();
  } else {
    ASSERT_TRUE(state) << c.label << ": " << state.error();
  }
}

// Most failing rows differ from an accepted text in one point. "minimal" leaves out
// active_profile_id, the one top member that may be missing. The array form gives the members by
// position, so `[null,[]]` holds two of three and fails with "invalid length 2". White space may
// follow the value; an `x` or a second object may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppStateReading,
    ::testing::Values(
        ReadCase{"minimal", R"({"profiles":[],"backend_url":"u"})", nullptr},
        ReadCase{"trailing white space", "{\"profiles\":[],\"backend_url\":\"u\"}\n \t\r\n", nullptr},
        ReadCase{"unknown members ignored", R"({"profiles":[{"id":"a","name":"n","mods":[{"name":"m","version":"1","hash":"h","file_name":"f","extra":1}],"x":[]}],"backend_url":"u","y":{}})", nullptr},
        ReadCase{"array form", R"([null,[],"u"])", nullptr},
        ReadCase{"empty object", "{}", "missing field `profiles`"},
        ReadCase{"no backend_url", R"({"profiles":[]})", "missing field `backend_url`"},
        ReadCase{"backend_url null", R"({"profiles":[],"backend_url":null})", "invalid type: null, expected a string"},
        ReadCase{"profiles not a list", R"({"profiles":{},"backend_url":"u"})", "invalid type: map, expected a sequence"},
        ReadCase{"active id a number", R"({"active_profile_id":3,"profiles":[],"backend_url":"u"})", "invalid type: integer `3`, expected a string"},
        ReadCase{"mod without hash", R"({"profiles":[{"id":"a","name":"n","mods":[{"name":"m","version":"1","file_name":"f"}]}],"backend_url":"u"})", "missing field `hash`"},
        ReadCase{"duplicate top member", R"({"profiles":[],"backend_url":"u","backend_url":"v"})", "duplicate field `backend_url`"},
        ReadCase{"duplicate nested member", R"({"profiles":[{"id":"a","id":"b","name":"n","mods":[]}],"backend_url":"u"})", "duplicate field `id`"},
        ReadCase{"text after the object", R"({"profiles":[],"backend_url":"u"} x)", "expected end of input"},
        ReadCase{"second object after the first", R"({"profiles":[],"backend_url":"u"}{})", "expected end of input"},
        ReadCase{"not JSON", "not json", "syntax error"},
        ReadCase{"short array form", R"([null,[]])", "invalid length 2"}),
    [](const auto& info) {
      std::string name = info.param.label;
      // GoogleTest takes only letters, digits and underscores here, so "not JSON" becomes
      // `not_JSON`. Labels must still differ after this replacement, or the names collide.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The table's rows run under the suite name `Cases/AppStateReading`, so this plain test can share
// the name without a clash.
TEST(AppStateReading, KeepsValuesAndTreatsMissingActiveIdAsNone) {
  auto state = parse_app_state(R"({"profiles":[{"id":"p1","name":"Füße","mods":[{"name":"M","version":"2","hash":"abc","file_name":"M.zip_extracted"}]}],"backend_url":"http://h"})");
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->active_profile_id.has_value());
  ASSERT_EQ(state->profiles.size(), 1u);
  EXPECT_EQ(state->profiles[0].name, "Füße");
  EXPECT_EQ(state->profiles[0].mods[0], (ModRef{"M", "2", "abc", "M.zip_extracted"}));
}

// The comparison includes the two-space indent, `[]` on one line for an empty list, and no newline
// after the last brace. backend_url is not set here, so the text also pins its default.
TEST(StateWriting, PrettyFormMatchesTheFileLayoutExactly) {
  AppState state;
  state.profiles.push_back(Profile{"id-1", "Main", {}});
  const std::string expected =
      "{\n"
      "  \"active_profile_id\": null,\n"
      "  \"profiles\": [\n"
      "    {\n"
      "      \"id\": \"id-1\",\n"
      "      \"name\": \"Main\",\n"
      "      \"mods\": []\n"
      "    }\n"
      "  ],\n"
      "  \"backend_url\": \"http://localhost:5000\"\n"
      "}";
  EXPECT_EQ(to_pretty_text(to_json(state)), expected);
}

TEST(StateWriting, CompactFormKeepsMemberOrderAndUtf8) {
  AppState state;
  state.active_profile_id = "a";
  state.profiles.push_back(Profile{"a", "Ωmega \"q\"", {ModRef{"n", "v", "h", "f"}}});
  EXPECT_EQ(to_compact_text(to_json(state)),
            R"({"active_profile_id":"a","profiles":[{"id":"a","name":"Ωmega \"q\"","mods":[{"name":"n","version":"v","hash":"h","file_name":"f"}]}],"backend_url":"http://localhost:5000"})");
}

TEST(StateWriting, RoundTripsThroughTheReader) {
  AppState state;
  state.active_profile_id = "b";
  // Empty strings and an empty mod list must survive too: the first profile has no name and the
  // second mod no version.
  state.profiles = {Profile{"a", "", {}}, Profile{"b", "Two", {ModRef{"x", "1.0", "d", "x.zip_extracted"}, ModRef{"y", "", "e", "y.dll"}}}};
  state.backend_url = "http://example.test:8080";
  auto back = parse_app_state(to_pretty_text(to_json(state)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, state);
}

// Values that are not set are written as null, not left out, even when installed is true and only
// the version is unknown.
TEST(PayloadWriting, SmapiInfoAndProgressHaveFixedMembers) {
  EXPECT_EQ(to_compact_text(to_json(SmapiInfo{})), R"({"installed":false,"version":null,"path":null})");
  EXPECT_EQ(to_compact_text(to_json(SmapiInfo{true, std::nullopt, "/g/StardewModdingAPI"})),
            R"({"installed":true,"version":null,"path":"/g/StardewModdingAPI"})");
  EXPECT_EQ(to_compact_text(to_json(DownloadProgress{"smapi", 33})), R"({"hash":"smapi","pct":33})");
}

}  // namespace
}  // namespace wrenfold
