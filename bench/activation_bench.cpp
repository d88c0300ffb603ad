// Activation of a profile of 2,000 files / 200 MB against `cp -R` of the same tree.
// Two cases: the game's Mods folder empty (only the copy), and holding an earlier copy (the copy
// plus the removal of the old content, which activation does and cp does not; that case is also
// set against `cp -R` followed by `rm -rf` of the old copy). The empty case is also measured end
// to end through `wrenfoldctl invoke switch_profile`, start-up included, as `cp -R` is.
#include <sys/stat.h>

#include <cstdio>

#include "bench_util.hpp"
#include "core/mods/activation.hpp"
#include "core/profiles/profile_commands.hpp"


int main() {
  bench::Scratch scratch("activation");
  const wrenfold::Places places = scratch.places();
  auto created = wrenfold::create_profile(places, "Bench");
  if (!created) return std::fprintf(stderr, "%s\n", created.error().c_str()), 1;
  const std::string id = created->profiles.back().id;
  const bench::fs::path data = scratch.root() / "Library/Application Support/Tallowmere";
  const bench::fs::path profile_mods = data / "profiles" / id / "Mods";
  const bench::fs::path game = scratch.root() / "Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS";
  bench::fs::create_directories(game);
  const std::uint64_t bytes = bench::make_profile_tree(profile_mods);
  std::printf("profile: 2000 files, %.1f MB\n", bytes / 1e6);

  const bench::fs::path cp_target = scratch.root() / "cp-target";
  std::vector<double> cp_times, cp_rm_times, fresh_times, replace_times, ctl_fresh_times;
  for (int round = 0; round < 5; ++round) {
    bench::fs::remove_all(cp_target);
    bench::settle();
    cp_times.push_back(bench::seconds_of([&] { bench::run_tool({"cp", "-R", profile_mods.string(), cp_target.string()}); }));
    // The standard tools' way to replace a folder with a copy: copy, then remove the old one.
    bench::settle();
    const bench::fs::path cp_new = scratch.root() / "cp-new";
    cp_rm_times.push_back(bench::seconds_of([&] {
      bench::run_tool({"cp", "-R", profile_mods.string(), cp_new.string()});
      bench::run_tool({"rm", "-rf", cp_target.string()});
    }));
    bench::fs::rename(cp_new, cp_target);

    bench::fs::remove_all(game / "Mods");
    bench::settle();
    fresh_times.push_back(bench::seconds_of([&] {
      if (auto state = wrenfold::switch_profile(places, id); !state) throw std::runtime_error(state.error());
    }));

    bench::fs::remove_all(game / "Mods");
    bench::settle();
    const std::string args = "{\"profileId\":\"" + id + "\"}";
    auto ctl = bench::run_program({bench::wrenfoldctl_path(), "invoke", "switch_profile", args});
    if (ctl.exit_code != 0) return std::fprintf(stderr, "wrenfoldctl switch_profile failed\n"), 1;
    ctl_fresh_times.push_back(ctl.seconds);

    bench::settle();  // the game's Mods folder now holds the copy the last activation made
    replace_times.push_back(bench::seconds_of([&] {
      if (auto state = wrenfold::switch_profile(places, id); !state) throw std::runtime_error(state.error());
    }));
  }
  const double cp = bench::median(cp_times);
  bench::report("activation, game Mods empty:", bench::median(fresh_times), cp, "cp -R", "<= 1.2");
  bench::report("activation, Mods empty, wrenfoldctl:", bench::median(ctl_fresh_times), cp, "cp -R", "<= 1.0");
  bench::report("activation, replacing a copy:", bench::median(replace_times), cp, "cp -R", "<= 1.2");
  bench::report("activation, replacing a copy:", bench::median(replace_times), bench::median(cp_rm_times), "cp -R + rm -rf", "<= 1.2");
  return 0;
}
