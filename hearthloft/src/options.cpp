/*
 * Turns the argument list into a CommandLine, or into a one-line message at the first thing wrong.
 * parse_command_line() walks the arguments once, checking each value as it is met, through a
 * helper where the check is longer, and storing it in line.options. Rules that involve several
 * options wait until the loop is over, since options may come in any order. Only then is the admin
 * token file read and, if --data was not given, the default folder worked out from the environment
 * passed in as env.
 */
#include "options.hpp"

#include <charconv>
#include <set>

#include "base/bounded_read.hpp"
#include "base/text_utf8.hpp"
#include "cross_origin.hpp"
#include "text_trim.hpp"

namespace hearthloft {

namespace fs = std::filesystem;
using wrenfold::fail;

// The defaults and limits quoted here are plain text: a change to ServerOptions or
// kMinAdminTokenCharacters has to be repeated by hand.
const char* const kUsage =
    "Usage: hearthloft [--listen HOST:PORT] [--data DIR] [--max-upload-mb N] [--admin-token-file FILE]\n"
    "                  [--cors-origin ORIGIN]... [--index URI] [--store URI --store-credentials-file FILE]\n"
    "                  [--store-downloads redirect|proxy]\n"
    "       hearthloft gc [--data DIR] [--index URI] [--store URI --store-credentials-file FILE]\n"
    "                  [--grace-minutes N]\n"
    "\n"
    "Serves a catalogue of mods to Wrenfold: list, download, upload (and delete with the admin token).\n"
    "  --listen HOST:PORT        address to listen on (default 127.0.0.1:5000; port 0 picks a free one)\n"
    "  --data DIR                data folder (default: the per-user data folder, .../hearthloft)\n"
    "  --max-upload-mb N         largest mod file accepted, in MB of 2^20 bytes (default 1024)\n"
    "  --admin-token-file FILE   file holding the token that DELETE requests must send as\n"
    "                            'Authorization: Bearer <token>' (at least 16 characters); without it\n"
    "                            deleting is disabled\n"
    "  --cors-origin ORIGIN      a web page origin (e.g. http://192.168.1.20:8080) allowed to use the\n"
    "                            server besides the app's own page; may be given more than once\n"
    "  --index URI               keep the index in PostgreSQL (a libpq URI: postgresql://USER@HOST:PORT/DB);\n"
    "                            the password comes from PGPASSWORD or a password file, never the URI\n"
    "  --store URI               keep mod files in an S3-compatible bucket:\n"
    "                            s3://BUCKET?endpoint=http://HOST:PORT&region=REGION\n"
    "  --store-credentials-file FILE  the bucket's access key and secret (aws_access_key_id = …,\n"
    "                            aws_secret_access_key = …); readable by its owner only\n"
    "  --store-downloads MODE    redirect (default): answer downloads with a short-lived link to the\n"
    "                            bucket; proxy: send the bytes through this server\n"
    "  --help                    print this text\n"
    "\n"
    "gc removes stored files that no index entry names once they are older than --grace-minutes\n"
    "(default 15); a server with a bucket does the same at start. For a data folder's own files, gc\n"
    "(and every start, in the background) also removes entries whose file is missing or damaged.\n";

namespace {

// Accepts the text only if all of it is one number that fits Int. from_chars stops at the first
// character it cannot use, so "80x" is caught by comparing end, and overflow by error. Spaces and
// a plus sign are refused; a minus sign gets through for signed types only, so parse_listen has to
// check for negative ports itself.
template <class Int>
std::optional<Int> parse_whole_number(std::string_view text) {
  Int value{};
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Status parse_listen(const std::string& text, ServerOptions& options) {
  const std::string complaint = "--listen wants HOST:PORT with a port from 0 to 65535, not '" + text + "'.";
  std::string host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {  // [::1]:5000
    const auto close = text.find(']');
    // For "[::1]:5000" close is 4: the host is the 3 characters from index 1, "::1", and the port
    // text starts at index 6. The size check comes first so that text[close + 1] is not read past
    // the end.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return fail(complaint);
    host = text.substr(1, close - 1);
    rest = std::string_view(text).substr(close + 2);
  } else {
    // The last colon is the one before the port. "::1:5000" thus splits into "::1" and "5000", and
    // the colon left in the host gives the missing brackets away.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return fail(complaint);
    host = text.substr(0, colon);
    rest = std::string_view(text).substr(colon + 1);
    if (host.find(':') != std::string::npos) return fail(complaint);  // IPv6 needs brackets
  }
  const auto port = parse_whole_number<int>(rest);
  if (host.empty() || !port || *port < 0 || *port > 65535) return fail(complaint);
  options.host = host;
  options.port = *port;
  return {};
}

Status parse_upload_limit(const std::string& text, ServerOptions& options) {
  constexpr std::uint64_t kMaxMb = 1 << 24;  // 16 TiB: beyond any disk, and far from overflow
  const auto mb = parse_whole_number<std::uint64_t>(text);
  // The largest value, 2^24 MB of 2^20 bytes each, makes 2^44 bytes, which leaves ample room in 64
  // bits when the limit is converted to bytes.
  if (!mb || *mb == 0 || *mb > kMaxMb)
    return fail("--max-upload-mb wants a whole number from 1 to " + std::to_string(kMaxMb) + ", not '" + text + "'.");
  options.max_upload_mb = *mb;
  return {};
}

Status read_admin_token(const std::string& file, ServerOptions& options) {
  auto content = wrenfold::read_regular_file(file, wrenfold::kMiB);
  if (!content) return fail("Cannot read the admin token file '" + file + "': " + content.error());
  // Trimming lets the file end in a line break, as editors tend to leave it, without that becoming
  // part of the token.
  const std::string token(trim_ascii_space(*content));
  if (token.empty()) return fail("The admin token file '" + file + "' is empty.");
  // Length is counted in characters, not bytes: eight "é" take 16 bytes in UTF-8 but count as 8
  // and are too short. Text that is not valid UTF-8 has no code points to count, so its bytes are
  // counted instead.
  const std::size_t characters = wrenfold::is_valid_utf8(token) ? wrenfold::count_code_points(token) : token.size();
  if (characters < kMinAdminTokenCharacters)
    return fail("The admin token in '" + file + "' is too short (at least " + std::to_string(kMinAdminTokenCharacters) + " characters).");
  options.admin_token = token;
  return {};
}

/**
 * A libpq URI without a password: one on the command line is visible to every user of the machine
 * (the process list), so it must come from PGPASSWORD or a password file instead.
 */
Status check_index_uri(const std::string& uri) {
  const bool postgres = uri.rfind("postgresql://", 0) == 0 || uri.rfind("postgres://", 0) == 0;
  if (!postgres) return fail("--index wants a PostgreSQL URI such as postgresql://hearthloft@127.0.0.1:5432/hearthloft.");
  const auto authority_start = uri.find("//") + 2;
  const auto authority_end = uri.find_first_of("/?", authority_start);
  const std::string authority = uri.substr(authority_start, authority_end - authority_start);
  const auto at = authority.rfind('@');
  const bool password_in_user = at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
  // This looks for the text anywhere in the URI, so a parameter whose name merely ends in it, such
  // as sslpassword=, is refused too.
  const bool password_parameter = uri.find("password=") != std::string::npos;
  if (password_in_user || password_parameter)
    return fail("--index must not carry a password (the process list shows it to every user): set PGPASSWORD or use a password file.");
  return {};
}

}  // namespace

Result<fs::path> default_data_dir(const EnvLookup& env) {
  const auto home = env("HOME");
#ifdef __APPLE__
  if (!home || home->empty()) return fail("Cannot find the home folder (HOME is not set): use --data DIR.");
  return fs::path(*home) / "Library" / "Application Support" / "Hearthloft";
#else
  // An empty or relative XDG_DATA_HOME is passed over in favour of HOME, so the data folder does
  // not depend on the directory the program was started in.
  if (const auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / "hearthloft";
  if (!home || home->empty()) return fail("Cannot find the home folder (HOME is not set): use --data DIR.");
  return fs::path(*home) / ".local" / "share" / "hearthloft";
#endif
}

Result<CommandLine> parse_command_line(const std::vector<std::string>& args, const EnvLookup& env) {
  CommandLine line;
  std::set<std::string> seen;
  std::optional<std::string> token_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> value;
    // Help returns at once, skipping the checks after the loop and leaving data_dir possibly
    // empty, so a caller must look at show_help before using the options. A mistake in an earlier
    // argument is still reported first.
    if (option == "--help" || option == "-h") {
      line.show_help = true;
      return line;
    }
    // The word gc counts only as the first argument; anywhere else it is an unexpected argument,
    // unless it is the value of an option.
    if (i == 0 && option == "gc") {
      line.sweep_only = true;
      continue;
    }
    if (option.rfind("--", 0) == 0 && option.find('=') != std::string::npos) {
      value = option.substr(option.find('=') + 1);
      option.resize(option.find('='));
    }
    static const std::set<std::string> kKnown{"--listen", "--data", "--max-upload-mb", "--admin-token-file", "--cors-origin", "--index",
                                              "--store", "--store-credentials-file", "--store-downloads", "--grace-minutes"};
    if (option.rfind("--", 0) != 0) return fail("Unexpected argument '" + option + "'. Run hearthloft --help for the usage.");
    if (!kKnown.count(option))
      return fail("Unknown option '" + option + "'. Run hearthloft --help for the usage.");
    // The insert runs for --cors-origin as well, which may repeat. The checks after the loop use
    // seen to tell an option that was given from one left at its default.
    if (!seen.insert(option).second && option != "--cors-origin") return fail("Option " + option + " is given more than once.");
    if (!value) {
      if (i + 1 >= args.size()) return fail("Option " + option + " needs a value.");
      // The next argument is taken as the value whatever it looks like, even with leading dashes,
      // and the increment keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // Stays a success for the branches that return their own failure; the others leave their
    // helper's verdict here for the check below the chain.
    Status parsed;
    if (option == "--listen") {
      parsed = parse_listen(*value, line.options);
    } else if (option == "--data") {
      if (value->empty()) return fail("Option --data needs a folder.");
      line.options.data_dir = *value;
    } else if (option == "--max-upload-mb") {
      parsed = parse_upload_limit(*value, line.options);
    } else if (option == "--cors-origin") {
      if (!is_origin_text(*value))
        return fail("--cors-origin wants an origin such as http://192.168.1.20:8080 (no path, no slash at the end), not '" + *value + "'.");
      line.options.cors_origins.push_back(*value);
    } else if (option == "--index") {
      parsed = check_index_uri(*value);
      line.options.index_uri = *value;
    } else if (option == "--store") {
      // Only the scheme is checked here; the bucket and the endpoint are stored as given.
      if (value->rfind("s3://", 0) != 0) return fail("--store wants s3://BUCKET?endpoint=http://HOST:PORT, not '" + *value + "'.");
      line.options.store_uri = *value;
    } else if (option == "--store-credentials-file") {
      line.options.store_credentials_file = *value;
    } else if (option == "--store-downloads") {
      if (*value != "redirect" && *value != "proxy") return fail("--store-downloads wants redirect or proxy, not '" + *value + "'.");
      line.options.proxy_downloads = *value == "proxy";
    } else if (option == "--grace-minutes") {
      const auto minutes = parse_whole_number<std::uint32_t>(*value);
      if (!minutes || *minutes > 100000) return fail("--grace-minutes wants a whole number of minutes, not '" + *value + "'.");
      line.options.sweep_grace = std::chrono::minutes(*minutes);
    } else {
      // This branch stands for --admin-token-file, the one known option not named above. A new
      // entry in kKnown needs its own branch, or its value would be taken for the token file.
      token_file = *value;
    }
    if (!parsed) return fail(parsed.error());
  }
  // Compares presence, not content: both given or neither given passes, one alone fails.
  if (line.options.store_uri.has_value() != line.options.store_credentials_file.has_value())
    return fail("--store and --store-credentials-file go together.");
  if (seen.count("--store-downloads") && !line.options.store_uri) return fail("--store-downloads needs --store.");
  if (seen.count("--grace-minutes") && !line.sweep_only) return fail("--grace-minutes belongs to hearthloft gc.");
  if (token_file)
    if (auto read = read_admin_token(*token_file, line.options); !read) return fail(read.error());
  // An empty --data value was refused in the loop, so an empty path here means the option was not
  // given. With --data present, neither HOME nor XDG_DATA_HOME is needed.
  if (line.options.data_dir.empty()) {
    auto dir = default_data_dir(env);
    if (!dir) return fail(dir.error());
    line.options.data_dir = *dir;
  }
  return line;
}

}  // namespace hearthloft
