/*
 * Runs wrenfoldctl to its end with standard input, output and error each tied to a temporary file,
 * then returns the collected text and exit code. Files instead of pipes mean that neither process
 * can block on the other, however much is printed.
 */
#include "run_ctl.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wrenfold::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_file(const std::string& content) {
  char name[] = "/tmp/wrenfold-ctl-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) {
    if (!content.empty() && ::write(fd, content.data(), content.size()) < 0) std::perror("write");
    ::close(fd);
  }
  return name;
}

}  // namespace

CtlRun run_ctl(const std::vector<std::string>& args, const std::filesystem::path& home, const std::string& stdin_text) {
  const std::string in_path = temp_file(stdin_text);
  const std::string out_path = temp_file("");
  const std::string err_path = temp_file("");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    int in = ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
    int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    std::string program = WRENFOLDCTL_PATH;
    argv.push_back(program.data());
    // execv takes pointers to writable text, so the constant arguments are copied first.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails. _Exit ends this forked copy of the test program without
    // running its exit handlers, and the caller sees 127.
    std::_Exit(127);
  }
  CtlRun run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal gives -1 here, unlike CtlProcess::wait(), which adds the signal number to
  // 128.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
}

}  // namespace wrenfold::test
