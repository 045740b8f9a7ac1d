// The setup screen's tests: a fresh PC with the dialog's state back at its start values,
// candidate lists made the way the mode search makes them, keys for the keyboard, the
// cells of the colour text screen, and standard output shown on it.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "board/board.h"
#include "pixmora/device.h"
#include "pixmora/mode.h"
#include "pixmora/setup.h"
#include "pixmora_fixture.h"
#include "platform/platform.h"

class SetupTest : public PixmoraTest {
protected:
    void SetUp() override {
        PixmoraTest::SetUp();
        reset_setup();
    }
    void TearDown() override {
        __pxm_mode::setupmodes.clear();
        pxm_setup_set_autotest_data(nullptr);
        PixmoraTest::TearDown();
    }

public:
    static void reset_setup() {
        using namespace __pxm_setup;
        __pxm_mode::setupmodes.clear();
        pxm_device = pxm_device_t{};
        cpuid.features_edx = CPUID_EDX_MMX;
        ui_height = 10;
        sep_len = 7;
        menu[ITEM_RES].height = menu[ITEM_BPP].height = 7;
        res_top = res_lines = 0;
        start_y = 0;
        std::strcpy(rate_custr, "custom");
        for (menuitem_t& m : menu) m.visible = true;
        pxm_setup_set_autotest_data(nullptr);
    }

    // The VGA candidates of a 320-wide request up to 240 lines, found and sorted as the
    // mode search does.
    static void vga_candidates() {
        __pxm_mode::findvgamodes({320, 320, 200, 240, 8, 32}, 0, 0);
        sort_candidates();
    }
    static void sort_candidates() {
        using namespace __pxm_mode;
        for (mode_order_t order : {bpp_sort, y_sort, x_sort, dev_sort}) sortmodes(setupmodes, order);
    }
    // A VBE candidate as the VBE search describes it; `tag` goes into vbenum.
    static pxm_mode vbe_mode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t flags, uint32_t tag, uint8_t pages = 3) {
        pxm_mode m;
        m.flags = PXM_MODE_VESA | flags;
        m.modeinfo.XResolution = uint16_t(x);
        m.modeinfo.YResolution = uint16_t(y);
        m.modeinfo.BitsPerPixel = uint8_t(bpp);
        m.modeinfo.NumberOfImagePages = pages;
        m.vbenum = tag;
        m.ymul = 1;
        return m;
    }
    static void vbe_device(uint16_t version, uint32_t capabilities) {
        pxm_device.type = PXM_DEVICE_VBE;
        pxm_device.vbeinfo.VbeVersion = version;
        pxm_device.vbeinfo.Capabilities = capabilities;
    }

    // Keys for the keyboard, now: ASCII codes, or scan code << 8 for an extended key.
    static constexpr int UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00;
    static void keys(std::initializer_list<int> codes) {
        for (int c : codes) {
            if (c >= 0x100)
                kbd_push(&machine_board()->keyboard, 0, uint8_t(c >> 8));
            else
                kbd_push(&machine_board()->keyboard, uint8_t(c));
        }
    }
    static bool keys_left() { return kbd_pending(&machine_board()->keyboard); }

    // The colour text screen: row r's 80 characters, and one cell's attribute.
    static const uint8_t* screen() { return static_cast<const uint8_t*>(mem_linear(0xB8000, 80 * 25 * 2)); }
    static std::string row(uint32_t r) {
        std::string s;
        for (uint32_t c = 0; c < 80; ++c) s += char(screen()[(r * 80 + c) * 2]);
        return s;
    }
    static uint8_t attr(uint32_t c, uint32_t r) { return screen()[(r * 80 + c) * 2 + 1]; }
    static std::string text(uint32_t c, uint32_t r, uint32_t n) { return row(r).substr(c, n); }
    static void fill_screen(uint8_t ch, uint8_t a) {
        uint8_t* p = static_cast<uint8_t*>(mem_linear(0xB8000, 80 * 25 * 2));
        for (uint32_t i = 0; i < 80 * 25; ++i) {
            p[2 * i] = ch;
            p[2 * i + 1] = a;
        }
    }
};

// The program's standard output on the text screen while this lives, as DOS shows it: every
// line end as carriage return and line feed through the BIOS teletype.
class console_output_t {
public:
    console_output_t() {
        saved_ = stdout;
        stream_ = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write, nullptr, nullptr});
        std::setvbuf(stream_, nullptr, _IONBF, 0);
        stdout = stream_;
    }
    ~console_output_t() {
        std::fflush(stdout);
        stdout = saved_;
        std::fclose(stream_);
    }
    console_output_t(const console_output_t&) = delete;
    console_output_t& operator=(const console_output_t&) = delete;

private:
    static ssize_t write(void*, const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (text[i] == '\n') display_console_write(&machine_board()->display, "\r", 1);
            display_console_write(&machine_board()->display, text + i, 1);
        }
        return ssize_t(n);
    }
    FILE* saved_;
    FILE* stream_;
};
