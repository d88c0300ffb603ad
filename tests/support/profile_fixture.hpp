#pragma once
// A test with a temporary HOME holding one empty profile, "Main".
#include <gtest/gtest.h>

#include <string>

#include "core/model/records.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "file_helpers.hpp"
#include "temp_home.hpp"

namespace wrenfold::test {

class OneProfileTest : public ::testing::Test {
 protected:
  TempHome sandbox;
  std::string profile_id;

  void SetUp() override {
    auto made = create_profile(sandbox.places(), "Main");
    ASSERT_TRUE(made) << made.error();
    profile_id = made->profiles.back().id;
  }
  /** The profile's Mods folder. */
  fs::path mods() const { return profile_mods_in(sandbox, profile_id); }
  /** The state as stored now. */
  AppState saved() const { return load_state_from(sandbox.data_dir()); }
  void make_active() {
    AppState state = saved();
    state.active_profile_id = profile_id;
    ASSERT_TRUE(save_state_to(state, sandbox.data_dir()));
  }
};

}  // namespace wrenfold::test
