// Dispatch and argument decoding, with the exact texts callers see.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <tuple>

#include "commands/command_registry.hpp"
#include "core/model/json_rules.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::TempHome;
namespace fs = std::filesystem;

// Checks how a command's JSON argument text becomes typed values and how failures are worded. The
// decoding tests push a local spec through parse_args_text and then run_command, so they need
// neither a table row nor a home folder. The dispatch tests instead go by name through the real
// command table, against a temporary home. Error texts, where compared, are compared whole, so a
// change of wording, quoting or order in the registry shows up here. Calls that must fail early
// also have to leave that home empty.
const EventSink kNoEvents = [](std::string_view, const std::string&) -> Status { return {}; };

// A command shaped like the mod-install one, so every argument type is decoded in table order.
Result<nlohmann::ordered_json> echo_handler(const Places&, CommandArgs& args, const EventSink&) {
  // ordered_json keeps members in insertion order, which lets the tests compare the reply as
  // literal text; plain nlohmann::json would sort the keys.
  nlohmann::ordered_json out;
  out["profileId"] = args.string(0);
  // The indexes 0 to 3 are positions in kEcho's argument list, so reordering that list means
  // renumbering these calls.
  out["bytes"] = args.bytes(1).size();
  // Starting from the int 0 keeps the total an int: the bytes 0, 1 and 255 give 256 instead of
  // wrapping round at eight bits.
  out["sum"] = std::accumulate(args.bytes(1).begin(), args.bytes(1).end(), 0);
  out["modRef"] = to_json(args.mod_ref(2));
  out["backend_url"] = args.state(3).backend_url;
  return out;
}

// The order of the arguments matters twice: the handler reads them by position, and the decoder
// reports the first fault in this order.
const CommandSpec kEcho{"echo_cmd",
                        CommandKind::synchronous,
                        {{"profileId", ArgType::string}, {"modBytes", ArgType::bytes}, {"modRef", ArgType::mod_ref}, {"state", ArgType::app_state}},
                        echo_handler};

// Text that does not parse and arguments that do not decode both come back as the error of the one
// Result. An empty Places is enough because echo_handler ignores it.
Result<std::string> run_echo(std::string_view args) {
  auto raw = parse_args_text(kEcho, args);
  if (!raw) return fail(raw.error());
  return run_command(Places{}, kEcho, std::move(*raw), kNoEvents);
}

constexpr const char* kMod = R"({"name":"M","version":"1","hash":"h","file_name":"M.zip"})";
constexpr const char* kState = R"({"profiles":[],"backend_url":"u"})";

// Values go in as raw JSON, so a string has to bring its own quotes. An empty value drops the key
// altogether, which is how the missing-key cases are made: an empty id gives text that starts with
// modBytes.
std::string args_with(const std::string& id, const std::string& bytes, const std::string& mod, const std::string& state) {
  std::string out = "{";
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    // A length above 1 means something already follows the opening brace, so skipping the first
    // key leaves no stray comma.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":" + value;
  };
  add("profileId", id);
  add("modBytes", bytes);
  add("modRef", mod);
  add("state", state);
  return out + "}";
}

TEST(ArgumentDecoding, DecodesEveryTypeAndIgnoresExtraMembers) {
  // The unknown member stands first, so the decoder has to pass over it to reach the known ones,
  // and it must not appear in the reply.
  auto reply = run_echo(R"({"extra":[1,2],"profileId":"p","modBytes":[0,1,255],"modRef":)" + std::string(kMod) + R"(,"state":)" + kState + "}");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"profileId":"p","bytes":3,"sum":256,"modRef":{"name":"M","version":"1","hash":"h","file_name":"M.zip"},"backend_url":"u"})");
}

struct DecodeCase {
  const char* label;
  std::string args;
  std::string error;
};

TEST(ArgumentDecoding, FailuresNameTheKeyCommandAndReason) {
  // The quotes belong to the value, since args_with pastes it in unchanged.
  const std::string p = "\"p\"";
  const std::vector<DecodeCase> cases = {
      {"missing string", args_with("", "[1]", kMod, kState), "invalid args `profileId` for command `echo_cmd`: command echo_cmd missing required key profileId"},
      {"string of wrong type", args_with("5", "[1]", kMod, kState), "invalid args `profileId` for command `echo_cmd`: invalid type: integer `5`, expected a string"},
      {"bytes as a string", args_with(p, "\"AAEC\"", kMod, kState), "invalid args `modBytes` for command `echo_cmd`: invalid type: string \"AAEC\", expected a sequence"},
      {"byte above 255", args_with(p, "[1,256,3]", kMod, kState), "invalid args `modBytes` for command `echo_cmd`: invalid value: integer `256`, expected u8"},
      {"negative byte", args_with(p, "[-1]", kMod, kState), "invalid args `modBytes` for command `echo_cmd`: invalid value: integer `-1`, expected u8"},
      {"nested array in bytes", args_with(p, "[[1]]", kMod, kState), "invalid args `modBytes` for command `echo_cmd`: invalid type: sequence, expected u8"},
      {"missing bytes", args_with(p, "", kMod, kState), "invalid args `modBytes` for command `echo_cmd`: command echo_cmd missing required key modBytes"},
      {"modRef without hash", args_with(p, "[]", R"({"name":"M","version":"1","file_name":"f"})", kState), "invalid args `modRef` for command `echo_cmd`: missing field `hash`"},
      {"modRef duplicate member", args_with(p, "[]", R"({"name":"M","name":"N","version":"1","hash":"h","file_name":"f"})", kState), "invalid args `modRef` for command `echo_cmd`: duplicate field `name`"},
      {"state without profiles", args_with(p, "[]", kMod, R"({"backend_url":"u"})"), "invalid args `state` for command `echo_cmd`: missing field `profiles`"},
      // Table order decides which fault is reported first.
      {"first fault wins", args_with("", "[999]", "{}", "{}"), "invalid args `profileId` for command `echo_cmd`: command echo_cmd missing required key profileId"},
      {"bytes fault before modRef fault", args_with(p, "[999]", "{}", "{}"), "invalid args `modBytes` for command `echo_cmd`: invalid value: integer `999`, expected u8"},
  };
  for (const DecodeCase& c : cases) {
    auto reply = run_echo(c.args);
    // An unexpected success ends the test here, because the next line needs an error to read; a
    // wrong text fails only its own case and the loop goes on.
    ASSERT_FALSE(reply) << c.label;
    EXPECT_EQ(reply.error(), c.error) << c.label;
  }
}

TEST(ArgumentDecoding, ArgumentTextMustBeOneObject) {
  // In turn: three valid JSON values that are not objects, an object cut short, a second object
  // after the first, and a member without a value.
  for (const char* text : {"[]", "1", "\"x\"", "{", "{} {}", "{\"a\":}"}) EXPECT_FALSE(parse_args_text(kEcho, text)) << text;
  // A repeated top-level key takes its last value, as a plain JSON map would.
  auto reply = run_echo(R"({"profileId":"old","profileId":"new","modBytes":"x","modBytes":[7],"modRef":)" + std::string(kMod) + R"(,"state":)" + kState + "}");
  ASSERT_TRUE(reply) << reply.error();
  // The first modBytes is a string, which would be a type error if decoded, so this reply also
  // shows that the overwritten value is dropped before decoding.
  EXPECT_NE(reply->find(R"("profileId":"new","bytes":1,"sum":7)"), std::string::npos) << *reply;
}

TEST(Dispatch, UnknownNamesAreNotFoundWhateverTheirCase) {
  TempHome home;
  // Names are matched exactly: neither case nor the trailing space in the last one is forgiven,
  // and the error repeats the name as given.
  for (const char* name : {"no_such_command", "Load_profiles", "LOAD_PROFILES", "load_profiles "}) {
    auto reply = dispatch(home.places(), name, "{}", kNoEvents);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(Dispatch, RepliesAreCompactJson) {
  TempHome home;
  // Nothing is saved yet, so the reply is the default state, with the absent active id written as
  // null rather than left out.
  EXPECT_EQ(dispatch(home.places(), "load_profiles", R"({"profileId":"ignored"})", kNoEvents).value(),
            R"({"active_profile_id":null,"profiles":[],"backend_url":"http://localhost:5000"})");
  EXPECT_EQ(dispatch(home.places(), "get_stardew_mods_dir", "{}", kNoEvents).value(), "null");
  // The save has to stand between the two loads: the first shows the default address, the last
  // shows "x" read back.
  EXPECT_EQ(dispatch(home.places(), "save_state_cmd", R"({"state":{"profiles":[],"backend_url":"x"}})", kNoEvents).value(), "null");
  EXPECT_EQ(dispatch(home.places(), "load_profiles", "{}", kNoEvents).value(), R"({"active_profile_id":null,"profiles":[],"backend_url":"x"})");
}

TEST(Dispatch, AFailedDecodeTouchesNothing) {
  TempHome home;
  // The profiles member is valid, so a save that began before the whole state was decoded would
  // leave something in the home.
  auto reply = dispatch(home.places(), "save_state_cmd", R"({"state":{"profiles":[]}})", kNoEvents);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "invalid args `state` for command `save_state_cmd`: missing field `backend_url`");
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(Dispatch, TableCommandsRefuseBadArgumentsBeforeTouchingTheDisk) {
  TempHome home;
  const std::string mod = R"({"name":"M","version":"1","hash":"h","file_name":"M.zip"})";
  // Each case holds the command, its arguments and the expected error. No profile "p" exists in
  // this home, so getting the argument error shows that decoding comes before any profile lookup.
  const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
      {"install_mod_to_profile", R"({"profileId":"p","fileName":"M.zip","modBytes":"UEsDBA==","modRef":)" + mod + "}",
       "invalid args `modBytes` for command `install_mod_to_profile`: invalid type: string \"UEsDBA==\", expected a sequence"},
      {"install_mod_to_profile", R"({"profileId":"p","fileName":"M.zip","modBytes":[80,75],"modRef":{"name":"M","version":"1","file_name":"M.zip"}})",
       "invalid args `modRef` for command `install_mod_to_profile`: missing field `hash`"},
      {"register_mod_with_profile", R"({"profileId":"p"})",
       "invalid args `modRef` for command `register_mod_with_profile`: command register_mod_with_profile missing required key modRef"},
      {"download_mod_to_profile", R"({"profileId":"p","fileName":"M.zip","modRef":)" + mod + "}",
       "invalid args `url` for command `download_mod_to_profile`: command download_mod_to_profile missing required key url"},
      {"rename_profile", R"({"profileId":"p","newName":7})",
       "invalid args `newName` for command `rename_profile`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& [name, args, error] : cases) {
    auto reply = dispatch(home.places(), name, args, kNoEvents);
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), error) << name;
  }
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(Dispatch, EveryCommandNameIsUniqueAndLowerSnakeCase) {
  std::set<std::string_view> seen;
  for (const CommandSpec& command : command_table()) {
    // insert reports false for a name already in the set, so a duplicate row is named in the
    // failure.
    EXPECT_TRUE(seen.insert(command.name).second) << command.name;
    for (char ch : command.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << command.name;
    EXPECT_NE(command.handler, nullptr) << command.name;
  }
}

}  // namespace
}  // namespace wrenfold
