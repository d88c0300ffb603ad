// The direct scan of byte arrays in argument text: it must agree with the general reader, and
// step aside for every shape it does not handle.
#include <gtest/gtest.h>

#include <random>

#include "commands/args_fast_path.hpp"
#include "commands/command_registry.hpp"

namespace wrenfold {
namespace {

const std::vector<std::string_view> kByteKeys = {"modBytes"};

TEST(ByteArrayScan, ReadsPlainArraysAndLeavesTheRestForTheReader) {
  // Brackets and an escaped quote inside strings, and a nested array holding "]", would end the
  // scan early if it merely counted brackets. The wanted array mixes in spaces, a newline and a
  // tab.
  const std::string text = " {\"a]\":\"\\\"[1,2]}\" , \"nested\":{\"x\":[1,{\"y\":\"]\"}]},\"modBytes\": [ 0 ,255,\n7\t] ,\"z\":null}\n";
  auto split = split_byte_arrays(text, kByteKeys);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->bytes.at("modBytes"), (std::vector<std::uint8_t>{0, 255, 7}));
  // Only the array's contents are cut out, leaving []; everything around it, outer whitespace
  // included, stays byte for byte.
  EXPECT_EQ(split->rest, " {\"a]\":\"\\\"[1,2]}\" , \"nested\":{\"x\":[1,{\"y\":\"]\"}]},\"modBytes\": [] ,\"z\":null}\n");
}

TEST(ByteArrayScan, StepsAsideForEverythingElse) {
  // Values above 255, numbers not written as plain digits (a leading zero, sign, fraction or
  // exponent), stray commas, elements or values of another type, a repeated key, a key spelled
  // with an escape, broken surrounding JSON, a top level that is no object, and text without the
  // key.
  const std::vector<std::string> others = {
      R"({"modBytes":[256]})",        R"({"modBytes":[1000]})",    R"({"modBytes":[01]})",        R"({"modBytes":[-1]})",
      R"({"modBytes":[1.0]})",        R"({"modBytes":[1e2]})",     R"({"modBytes":[1,]})",        R"({"modBytes":[,1]})",
      R"({"modBytes":[[1]]})",        R"({"modBytes":["1"]})",     R"({"modBytes":"AAEC"})",      R"({"modBytes":[1],"modBytes":[2]})",
      R"({"mod\u0042ytes":[1]})",     R"({"modBytes":[1]} x)",     R"({"modBytes":[1])",          R"([1,2])",
      R"({"other":[1,2]})",           R"({"modBytes":[1] "x":1})",
  };
  for (const std::string& text : others) EXPECT_FALSE(split_byte_arrays(text, kByteKeys).has_value()) << text;
}

// Returns the bytes themselves as a JSON array, not their count, so tests can compare content.
// Index 1 is the place of modBytes in the argument list of kBytesCommand.
Result<nlohmann::ordered_json> byte_count(const Places&, CommandArgs& args, const EventSink&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (std::uint8_t b : args.bytes(1)) out.push_back(b);
  return out;
}

const CommandSpec kBytesCommand{"bytes_cmd", CommandKind::synchronous, {{"id", ArgType::string}, {"modBytes", ArgType::bytes}}, byte_count};
const EventSink kNoEvents = [](std::string_view, const std::string&) -> Status { return {}; };

// Takes argument text through parsing and then the command; a failure of either step comes back as
// the same kind of error.
Result<std::string> run(const std::string& text) {
  auto raw = parse_args_text(kBytesCommand, text);
  if (!raw) return fail(raw.error());
  return run_command(Places{}, kBytesCommand, std::move(*raw), kNoEvents);
}

TEST(ByteArrayScan, DecodingGivesTheSameBytesWithAndWithoutTheScan) {
  std::mt19937 random(7);
  std::string array = "[";
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (int i = 0; i < 5000; ++i) {
    const unsigned value = random() % 256;
    // Every seventh separator has whitespace around its comma, as before the elements at 7 and 14,
    // so the scan meets both spacings in one long array.
    array += (i ? (i % 7 == 0 ? " ,\n " : ",") : "") + std::to_string(value);
    expected.push_back(value);
  }
  array += "]";
  // Scanned (plain array) and read by the general reader (a repeated key makes the scan step aside).
  auto scanned = run(R"({"id":"x","modBytes":)" + array + "}");
  // The leading [9] must vanish from the result, since the later array replaces it.
  auto general = run(R"({"id":"x","modBytes":[9],"modBytes":)" + array + "}");
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_TRUE(general) << general.error();
  EXPECT_EQ(*scanned, expected.dump());
  EXPECT_EQ(*general, expected.dump());
}

TEST(ByteArrayScan, TheLastRepeatedMemberWinsAsWithoutTheScan) {
  EXPECT_EQ(run(R"({"id":"x","modBytes":"text","modBytes":[1,2]})").value(), "[1,2]");
  // The valid array comes first here, yet the later text decides, so the call fails instead of
  // falling back to [1,2].
  auto later_text = run(R"({"id":"x","modBytes":[1,2],"modBytes":"text"})");
  ASSERT_FALSE(later_text);
  EXPECT_EQ(later_text.error(), "invalid args `modBytes` for command `bytes_cmd`: invalid type: string \"text\", expected a sequence");
  // Errors elsewhere in the text are still found by the reader.
  EXPECT_FALSE(run(R"({"id":"x","modBytes":[1],"bad":tru})"));
  // The array is plain, and the wrong type of id is still reported.
  EXPECT_EQ(run(R"({"id":5,"modBytes":[1]})").error(), "invalid args `id` for command `bytes_cmd`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace wrenfold
