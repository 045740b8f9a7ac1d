// A fresh deterministic PC per test whose DOS names point at a data folder of the test's
// own, with the intro's pictures and tracks made by tests/support/introdata.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/mainprops.h"
#include "machine/machine.h"
#include "support/introdata.h"

namespace intro_fixture {

using namespace intro_data;

class IntroTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        machine_options_t o;
        o.data_dir = folder.path();
        machine_init(o);
        mainprops_reset();
    }
    void TearDown() override { machine_shutdown(); }

    void put_common() { ASSERT_TRUE(intro_data::put_common(folder)); }
    void put_intro(int tiles = TEST_TILES) { ASSERT_TRUE(intro_data::put_intro(folder, tiles)); }
    void put_texture() { ASSERT_TRUE(intro_data::put_texture(folder)); }
    void put_track(const char* name, const std::vector<track_key_t>& keys) {
        ASSERT_TRUE(intro_data::put_track(folder, name, keys));
    }
    // A track that holds `value` from row 0 on.
    void put_constant(const char* name, float value) { put_track(name, {{0, value, 0}}); }

    temp_folder_t folder{"intro"};
};

}  // namespace intro_fixture
