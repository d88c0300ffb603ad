// The names the app gives its own entries while it works (partial downloads, extractions and
// activations in progress, mods being removed) are no mod's name: every command that takes a mod's
// file name refuses them before it writes or fetches anything, and the presence check never finds
// such a mod.
#include <gtest/gtest.h>

#include <atomic>

#include "base/sha256.hpp"
#include "core/mods/mod_download.hpp"
#include "core/mods/mod_hash.hpp"
#include "core/mods/mod_install.hpp"
#include "core/store/paths.hpp"
#include "support/file_helpers.hpp"
#include "support/loopback_server.hpp"
#include "support/profile_fixture.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

using test::tree_snapshot;
using test::write_text;
using test::ZipBuilder;

const std::vector<std::string> kReserved = {
    ".wrenfold-download-1a2b3c4d.part",
    ".wrenfold-download-",
    ".wrenfold-extract-1a2b3c4d",
    ".wrenfold-extract-1a2b3c4d.zip",            // an archive whose name is a staging folder's...
    ".wrenfold-extract-1a2b3c4d.zip_extracted",  // ...and the folder it would unpack to
    ".wrenfold-mirror-1a2b3c4d",
    ".Mods.staging-1a2b3c4d",
    ".removing-1a2b3c4d",
};

// Near misses that are ordinary (hidden or not) file names.
const std::vector<std::string> kAllowed = {
    ".hidden.dll", ".wrenfold-download.part", "wrenfold-download-1.part", "x.wrenfold-extract-1", "Mods.staging-1", ".removing", ".Removing-1",
};

std::string refusal(const std::string& name) { return "Invalid mod file name '" + name + "': it must be a single file name"; }

std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

using ReservedNames = test::OneProfileTest;

TEST(ReservedNameRule, ReservedPrefixesAreRefusedAndNearMissesAccepted) {
  for (const std::string& name : kReserved) {
    auto checked = check_mod_file_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error(), refusal(name));
  }
  for (const std::string& name : kAllowed) EXPECT_TRUE(check_mod_file_name(name)) << name;
}

TEST_F(ReservedNames, InstallRefusesThemAsTheFileNameAndAsTheModsFileName) {
  const std::string zip = ZipBuilder().file("a.txt", "a").build();
  const AppState before = saved();
  for (const std::string& name : kReserved) {
    auto as_file = install_mod_to_profile(sandbox.places(), profile_id, name, as_bytes(zip), ModRef{"M", "1", "h", name});
    ASSERT_FALSE(as_file) << name;
    EXPECT_EQ(as_file.error(), refusal(name));
    auto as_ref = install_mod_to_profile(sandbox.places(), profile_id, "ok.dll", as_bytes("dll"), ModRef{"M", "1", "h", name});
    ASSERT_FALSE(as_ref) << name;
    EXPECT_EQ(as_ref.error(), refusal(name));
  }
  EXPECT_TRUE(tree_snapshot(mods()).empty());
  EXPECT_EQ(saved(), before);
}

TEST_F(ReservedNames, DownloadRefusesThemBeforeFetching) {
  const std::string zip = ZipBuilder().file("a.txt", "a").build();
  test::LoopbackServer server;
  std::atomic<int> requests{0};
  server.routes().Get("/mod", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content(zip, "application/octet-stream");
  });
  server.start();
  EventSink no_events = [](std::string_view, const std::string&) -> Status { return {}; };
  const AppState before = saved();
  for (const std::string& name : kReserved) {
    const ModRef ref{"M", "1", sha256_hex(zip), name};
    auto as_file = download_mod_to_profile(sandbox.places(), profile_id, server.url("/mod"), name, ref, no_events);
    ASSERT_FALSE(as_file) << name;
    EXPECT_EQ(as_file.error(), refusal(name));
    auto as_ref = download_mod_to_profile(sandbox.places(), profile_id, server.url("/mod"), "ok.zip", ref, no_events);
    ASSERT_FALSE(as_ref) << name;
    EXPECT_EQ(as_ref.error(), refusal(name));
  }
  EXPECT_EQ(requests.load(), 0);
  EXPECT_TRUE(tree_snapshot(mods()).empty());
  EXPECT_EQ(saved(), before);
}

TEST_F(ReservedNames, AFileUnderSuchANameIsNeverAPresentMod) {
  const std::string digest = sha256_hex("abc");
  write_text(mods() / "ok.dll", "abc");
  EXPECT_TRUE(is_mod_file_present(sandbox.places(), profile_id, "ok.dll", digest));  // the same bytes count under a mod's name
  for (const std::string& name : kReserved) {
    write_text(mods() / name, "abc");
    EXPECT_FALSE(is_mod_file_present(sandbox.places(), profile_id, name, digest)) << name;
  }
}

}  // namespace
}  // namespace wrenfold
