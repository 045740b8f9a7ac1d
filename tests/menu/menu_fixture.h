// A fresh deterministic PC whose data folder is a temporary folder of this test, with a
// helper that puts pictures into it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intro/introrc.h"
#include "machine/machine_fixture.h"
#include "menu/menu.h"
#include "menu/menu_local.h"
#include "music/player.h"
#include "support/bmpfile.h"
#include "support/menudata.h"

class MenuTest : public MachineTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        machine_options_t o;
        o.data_dir = folder.path();
        boot(o);
    }

    // An 8-bit BMP named `name` in the data folder; `image` is top row first, a negative
    // height stores it top-down.
    void put_bmp(const std::string& name, int32_t width, int32_t height,
                 const std::vector<uint8_t>& image, std::vector<uint32_t> palette = {}) {
        bmp_layout_t layout;
        layout.width = width;
        layout.height = height;
        layout.palette = std::move(palette);
        ASSERT_TRUE(write_file(folder.file(name), bmp_make(layout, image))) << name;
    }

    temp_folder_t folder{"menu"};
};

// The menu loaded from the test's data (menu_data), with the player context cleared.
class MenuSceneTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        ASSERT_TRUE(menu_data::put_menu(folder));
        std::memset(static_cast<void*>(&player_ctx), 0, sizeof player_ctx);
        player_ctx.module_count = PLAYER_MODULES;
        ASSERT_EQ(common_resources::init(), 0);
        ASSERT_EQ(init_menu(), 0) << printed;
    }
    // menu::init, keeping what it printed.
    int init_menu() {
        testing::internal::CaptureStdout();
        int r = menu::init();
        std::fflush(stdout);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
    // A cleared 320 x 200 picture (rows SURFACE_PITCH apart) for one widget.
    std::vector<uint8_t> blank() const {
        return std::vector<uint8_t>(size_t(menu::SURFACE_PITCH) * menu::SURFACE_HEIGHT, 0);
    }
    static uint8_t px(const std::vector<uint8_t>& p, int x, int y) {
        return p[size_t(y) * menu::SURFACE_PITCH + x];
    }

    std::string printed;
};
