#pragma once
// The command line: where to listen, where the data lives, the upload limit and the admin token.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hearthloft {

using wrenfold::Result;
using wrenfold::Status;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 5000;  // 0: a free port chosen by the system (the ready line tells which)
  std::filesystem::path data_dir;
  std::uint64_t max_upload_mb = 1024;
  std::optional<std::string> admin_token;  // DELETE is refused without one
  std::vector<std::string> cors_origins;   // pages allowed besides the app's own
  std::optional<std::string> index_uri;    // postgresql://…; none: SQLite in the data folder
  std::optional<std::string> store_uri;    // s3://BUCKET?endpoint=…; none: DATA/mods
  std::optional<std::filesystem::path> store_credentials_file;
  bool proxy_downloads = false;            // with a bucket: stream downloads instead of redirecting
  std::chrono::seconds sweep_grace{15 * 60};
};

struct CommandLine {
  bool show_help = false;
  bool sweep_only = false;  // "hearthloft gc": sweep the store once and exit
  ServerOptions options;
};

/** Reads an environment variable; empty optional when unset. */
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

/** The shortest admin token accepted, in characters. */
inline constexpr std::size_t kMinAdminTokenCharacters = 16;

/** Parses the arguments after the program name. Failures are the one-line message for stderr. */
Result<CommandLine> parse_command_line(const std::vector<std::string>& args, const EnvLookup& env);

/** The platform's per-user data folder for Hearthloft. */
Result<std::filesystem::path> default_data_dir(const EnvLookup& env);

extern const char* const kUsage;

}  // namespace hearthloft
