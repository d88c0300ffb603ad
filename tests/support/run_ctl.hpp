#pragma once
// Runs the real wrenfoldctl binary as a child process and captures what it prints.
#include <filesystem>
#include <string>
#include <vector>

namespace wrenfold::test {

struct CtlRun {
  int exit_code = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

/** Runs wrenfoldctl with `args`, HOME set to `home`, and `stdin_text` on standard input. */
CtlRun run_ctl(const std::vector<std::string>& args, const std::filesystem::path& home, const std::string& stdin_text = "");

}  // namespace wrenfold::test
