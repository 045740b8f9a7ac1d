// A fresh deterministic PC whose data folder is a temporary folder of this test, with a
// helper that puts pictures into it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine_fixture.h"
#include "support/bmpfile.h"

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
        bmp_spec_t spec;
        spec.width = width;
        spec.height = height;
        spec.palette = std::move(palette);
        ASSERT_TRUE(write_file(folder.file(name), bmp_make(spec, image))) << name;
    }

    temp_folder_t folder{"menu"};
};
