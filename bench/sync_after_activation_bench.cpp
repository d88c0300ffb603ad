// The command after an activation of 2,000 files / 200 MB (load_profiles, which the app runs on its
// window thread right after a switch) makes the activation's copy durable. Measured on a quiet disk
// and while another process writes 8 GB to the same file system; the goal is at most twice the
// quiet time. Set against a sync of the whole file system (`sync -f`, what syncfs does) after the
// same activation, on the same quiet or busy disk.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "bench_util.hpp"
#include "core/mods/activation.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_commands.hpp"

namespace {

// dd writing `gib` GiB of zeros to `file` through the page cache, as a large download or a
// video export would; stopped (if still running) and its file removed by stop_writer.
pid_t start_writer(const bench::fs::path& file, int gib) {
  std::vector<std::string> args{"dd", "if=/dev/zero", "of=" + file.string(), "bs=1M", "count=" + std::to_string(gib * 1024), "status=none"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("cannot start dd");
  return pid;
}

void stop_writer(pid_t pid, const bench::fs::path& file) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  bench::fs::remove(file);
  bench::settle();
}

}  // namespace

int main() {
  bench::Scratch scratch("sync-after-activation");
  const wrenfold::Places places = scratch.places();
  auto a = wrenfold::create_profile(places, "Many files");
  auto b = wrenfold::create_profile(places, "Empty");
  if (!a || !b) return std::fprintf(stderr, "cannot create profiles\n"), 1;
  const std::string many = a->profiles.front().id;
  const std::string empty = b->profiles.back().id;
  bench::fs::create_directories(*places.game_dir);
  bench::make_profile_tree(places.data_dir / "profiles" / many / "Mods");
  auto switch_to = [&](const std::string& id) {
    if (auto state = wrenfold::switch_profile(places, id); !state) throw std::runtime_error(state.error());
  };
  // Activates the many-file profile from the empty one, leaving its copy unsynced.
  auto activate_many = [&] {
    switch_to(empty);
    wrenfold::load_profiles(places);
    bench::settle();
    switch_to(many);
  };
  auto command_after_activation = [&] {
    activate_many();
    return bench::seconds_of([&] { wrenfold::load_profiles(places); });
  };
  auto whole_file_system_after_activation = [&] {
    activate_many();
    const double seconds = bench::seconds_of([&] { bench::run_tool({"sync", "-f", places.game_dir->string()}); });
    wrenfold::load_profiles(places);
    return seconds;
  };

  std::vector<double> quiet, busy, quiet_fs, busy_fs;
  const bench::fs::path big = scratch.root() / "big.bin";
  for (int round = 0; round < 3; ++round) {
    quiet.push_back(command_after_activation());
    quiet_fs.push_back(whole_file_system_after_activation());

    const pid_t writer = start_writer(big, 8);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the writer's dirty pages pile up
    busy.push_back(command_after_activation());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    busy_fs.push_back(whole_file_system_after_activation());
    stop_writer(writer, big);
  }
  std::printf("medians of 3; each includes writing the activation's 200 MB to the disk\n");
  bench::report("command after activation, busy:", bench::median(busy), bench::median(quiet), "quiet", "<= 2.0");
  bench::report("whole-fs sync after it, busy:", bench::median(busy_fs), bench::median(quiet_fs), "quiet", "reference");
  bench::report("command after activation, quiet:", bench::median(quiet), bench::median(quiet_fs), "whole-fs sync", "reference");
  bench::report("command after activation, busy:", bench::median(busy), bench::median(busy_fs), "whole-fs sync", "<= 1.0");
  return 0;
}
