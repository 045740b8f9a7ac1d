// The mode setup screen: the distinct resolutions of a request's candidates, the depths
// and option values each allows, the pick of the candidate that matches the choices, the
// scripted selection, and the text-mode dialog that shows all of it.
#include "pixmora/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "pixmora/cpuid.h"
#include "pixmora/device.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"
#include "platform/platform.h"

using __pxm_mode::setupmodes;

namespace __pxm_setup {

// The size and depth the caller asked for. Its depth decides whether 8 bpp means gray and whether
// fake depths and dithering are offered.
usermode_t usermode = {0, 0, 0};
std::vector<res_t> res;
// The entries must stand in ITEM_ order, because menu[ITEM_...] indexes them. The numbers are
// column, row, width, height and selected line. Dither and widepal share one place on the screen:
// rescanflags shows the first for 15 or 16 bpp and the second for 8 bpp, so they are not visible
// together.
menuitem_t menu[ITEMS] = {
    {ITEM_RES, true, " resolution", 3, 0, 22, 7, 0, {}},
    {ITEM_BPP, true, "bpp", 28, 0, 7, 7, 0, {}},
    {ITEM_VSYNC, true, "vsync", 41, 0, 5, 3, 0, {}},
    {ITEM_BUFFER, true, "buffer", 49, 0, 6, 3, 0, {}},
    {ITEM_RATE, true, "rate", 59, 0, 7, 3, 0, {}},
    {ITEM_MEMMODEL, true, "memmodel", 70, 0, 8, 3, 0, {}},
    {ITEM_MMXBLT, true, "mmxblt", 41, 4, 6, 3, 0, {}},
    {ITEM_DITHER, true, "dither", 49, 4, 7, 3, 0, {}},
    {ITEM_WIDEPAL, true, "widepal", 49, 4, 7, 3, 0, {}},
};
cur_t cur = {0, 0};
// Screen row of the dialog's top line; the rows in the menu table count from here.
uint32_t start_y = 0;
uint32_t ui_height = 10;
uint32_t sep_x = 37, sep_y = 0, sep_len = 7;
// Index of the first resolution shown and the number shown at once; zero lines means the list is
// not limited.
uint32_t res_top = 0, res_lines = 0;
// The chosen values, not their line numbers, as savesel last stored them.
int32_t selbuf[ITEMS] = {};
// Label of the custom rate line; rate_label replaces the word once a rate is known.
char rate_custr[20] = "custom";
const pxm_setup_autotest_data_t* autotest_data = nullptr;

const char kbdhelp[] =
    "\xFF\x0B" "return" "\xFF\x0A" ": start,"
    "\xFF\x0B" " esc" "\xFF\x0A" ": quit, "
    "\xFF\x0B" "\x18" "\xFF\x0A" "/" "\xFF\x0B" "\x19" "\xFF\x0A" ": select value, "
    "\xFF\x0B" "\x1B" "\xFF\x0A" "/" "\xFF\x0B" "\x1A" "\xFF\x0A" ": select parm, "
    "\xFF\x0B" "space" "\xFF\x0A" ": choose";

namespace {

const char* const sw_str[] = {"off", "on"};
const char* const buf_str[] = {"single", "double"};
const char* const rate_str[] = {"default", "60 hz"};
const char* const mem_str[] = {"linear", "banked", "planar"};

constexpr uint32_t TEXT_BUFFER = 0xB8000, TEXT_COLUMNS = 80;
constexpr uint32_t BDA_LAST_ROW = 0x484, BDA_COLUMNS = 0x44A;
// The last row of the 25-line screen, for a BIOS that leaves the data byte unset.
constexpr uint32_t DEFAULT_LAST_ROW = 24;
// The last row the 32 KiB colour text window holds at 80 columns.
constexpr uint32_t MAX_LAST_ROW = 0x8000 / (TEXT_COLUMNS * 2) - 1;
constexpr uint32_t MIN_UI_HEIGHT = 10;  // the option columns and the help line
constexpr uint32_t UI_LINES_BESIDE_RES = 4;  // name, blank, help and the line below them
constexpr uint16_t INPUT_STATUS = 0x3DA;
constexpr uint8_t STATUS_RETRACE = 0x08;

constexpr int KEY_BACKSPACE = 8, KEY_ENTER = 13, KEY_ESC = 27, KEY_SPACE = 32;
constexpr int KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_LEFT = 0x4B00, KEY_RIGHT = 0x4D00;
constexpr uint32_t RATE_DIGITS_MAXIDX = 2;  // three digits
constexpr uint32_t INPUT_CANCELLED = 0xFFFFFFFF;

// Columns each item has drawn to during this dialog (from x - 2), so that a shorter label
// or a line that went away leaves nothing behind.
uint32_t reach[ITEMS] = {};

bool vga_entry(const res_t& e) { return e.flags & RES_VGA; }
bool vga_mode(const pxm_mode& m) { return (m.flags & PXM_MODE_DEVICE) == 0; }
bool usable(const pxm_mode& m) { return !(m.flags & PXM_MODE_UNUSABLE); }
bool has_mmx() { return cpuid.features_edx & CPUID_EDX_MMX; }

// Zero without a VBE device, so a minimum version test fails by itself.
uint32_t vbe_version() { return pxm_device.type == PXM_DEVICE_VBE ? pxm_device.vbeinfo.VbeVersion : 0; }

bool offers(const menuitem_t& item, int32_t value) {
    return std::find(item.values.begin(), item.values.end(), value) != item.values.end();
}

int32_t index_of(const menuitem_t& item, int32_t value) {
    const auto at = std::find(item.values.begin(), item.values.end(), value);
    return at == item.values.end() ? -1 : int32_t(at - item.values.begin());
}

// The table's length comes from its type, so a value outside it gives null, which label() prints
// as a number.
template <size_t N>
const char* table_label(const char* const (&table)[N], int32_t value) {
    return value >= 0 && size_t(value) < N ? table[value] : nullptr;
}

// The label of `value` in item i, written into buf when it is made up; a value without a
// label comes out as its number.
const char* label(int32_t i, int32_t value, char* buf, size_t size) {
    const char* text = nullptr;
    switch (i) {
    case ITEM_RES:
        if (value >= 0 && size_t(value) < res.size()) {
            const res_t& e = res[size_t(value)];
            const uint32_t kind = e.flags & RES_KIND;
            std::snprintf(buf, size, "%4dx%d%s%s%s%s", e.x, e.y, vga_entry(e) ? " VGA" : "",
                          kind == RES_LETTERBOX ? " letterbox" : "", kind == RES_DOUBLED ? " doubled" : "",
                          (e.flags & RES_CUSTOM) ? " custom" : "");
            return buf;
        }
        break;
    case ITEM_BPP:
        // An 8 bpp choice is gray unless 8 bpp was requested, the same rule by which pickmode sets
        // PXM_CONV_GRAY.
        std::snprintf(buf, size, "%d%s%s", value, value == 8 && usermode.bpp != 8 ? "  gray" : "",
                      value == 12 || value == 18 ? " fake" : "");
        return buf;
    case ITEM_BUFFER: text = table_label(buf_str, value); break;
    // This returns a fixed string and leaves buf untouched, so callers must use the returned
    // pointer and not buf.
    case ITEM_RATE: text = value == RATE_CUSTOM ? rate_custr : table_label(rate_str, value); break;
    case ITEM_MEMMODEL: text = table_label(mem_str, value); break;
    default: text = table_label(sw_str, value); break;
    }
    if (text) return text;
    std::snprintf(buf, size, "%d", value);
    return buf;
}

uint32_t lines_of(int32_t i) { return i == ITEM_RES ? uint32_t(res.size()) : uint32_t(menu[i].values.size()); }

void clamp_row() {
    const int32_t lines = int32_t(lines_of(cur.item));
    // The upper limit goes first: an empty list gives -1 here, which the next test raises to 0.
    if (cur.row >= lines) cur.row = lines - 1;
    if (cur.row < 0) cur.row = 0;
}

// ---- the machine ----

uint8_t* cells(uint32_t x, uint32_t y, uint32_t count) {
    // A cell is two bytes, character then attribute, so column 2 of row 1 lies at (80 + 2) * 2 =
    // 164 bytes into the buffer. Nothing is clipped: a run that passes column 79 continues on the
    // next row.
    uint8_t* p = static_cast<uint8_t*>(mem_linear(TEXT_BUFFER + (y * TEXT_COLUMNS + x) * 2, count * 2));
    if (!p) throw pxm_exception(-8, "no colour text buffer at 0xB8000");
    return p;
}

uint8_t bda_byte(uint32_t linear) {
    const uint8_t* p = static_cast<const uint8_t*>(mem_linear(linear, 1));
    // Zero stands for an unreadable byte; last_row and place_dialog both replace it with a
    // default.
    return p ? *p : 0;
}

// Calls real-mode interrupt 0x10 with the other registers zero and returns the registers as the
// BIOS left them.
_dpmi_rmregs video_bios(uint32_t ax, uint32_t bx, uint32_t cx = 0, uint32_t dx = 0) {
    _dpmi_rmregs r = {};
    r.eax = ax;
    r.ebx = bx;
    r.ecx = cx;
    r.edx = dx;
    dpmi_rminterrupt(0x10, &r);
    return r;
}

struct position_t {
    uint32_t column, row;
};

position_t get_cursor() {
    // Function 3 returns the cursor of page 0 in DX, row in the high byte and column in the low
    // byte.
    const _dpmi_rmregs r = video_bios(0x0300, 0);
    return {r.edx & 0xFF, (r.edx >> 8) & 0xFF};
}

void set_cursor(uint32_t column, uint32_t row) { video_bios(0x0200, 0, 0, (row & 0xFF) << 8 | (column & 0xFF)); }

// Moves rows 0..last_row up by `lines`, blank lines in attribute 0x07 at the bottom.
void scroll_up(uint32_t lines, uint32_t last_row, uint32_t last_column) {
    video_bios(0x0600 | (lines & 0xFF), 0x0700, 0, (last_row & 0xFF) << 8 | (last_column & 0xFF));
}

// Attribute bit 7 selects a bright background instead of blinking.
void background_intensity() { video_bios(0x1003, 0); }

// The start of the next vertical retrace, so that the text changes between two frames.
void wait_retrace() {
    // Waits out a retrace already in progress; otherwise the second loop could end at once, near
    // the end of one.
    while (inp(INPUT_STATUS) & STATUS_RETRACE) {
    }
    while (!(inp(INPUT_STATUS) & STATUS_RETRACE)) {
    }
}

// One key: its ASCII code, or the scan code * 256 for an extended key.
int read_key() {
    const int code = getch();
    // An extended key arrives as two reads, zero and then the scan code: the up arrow gives 0 and
    // 0x48, hence 0x4800.
    return code ? code : getch() << 8;
}

// The last text row of the screen, below the dialog, from the BIOS; a value that leaves
// no room for the dialog or lies outside the text window is not believed.
uint32_t last_row() {
    const uint32_t r = bda_byte(BDA_LAST_ROW);
    // Rows 10 to 203 are accepted. The lower bound also keeps the subtractions in fit_dialog from
    // wrapping below zero.
    return r < MIN_UI_HEIGHT || r > MAX_LAST_ROW ? DEFAULT_LAST_ROW : r;
}

// The resolution lines shown, and the dialog grown to hold them but kept on the screen.
void fit_dialog(uint32_t rows_above_last) {
    // With last row 24 and 30 resolutions, 20 lines are shown, the dialog becomes 24 rows high and
    // the separator 21. Both heights start from their previous values, so growth from an earlier
    // dialog carries over.
    res_lines = std::min<uint32_t>(uint32_t(res.size()), rows_above_last - UI_LINES_BESIDE_RES);
    ui_height = std::min(std::max(ui_height, res_lines + UI_LINES_BESIDE_RES), rows_above_last);
    sep_len = std::min(std::max(sep_len, res_lines + 1), rows_above_last - UI_LINES_BESIDE_RES + 1);
    menu[ITEM_RES].height = menu[ITEM_BPP].height = sep_len;
    res_top = 0;
}

// Keeps the cursor's (or else the chosen) resolution inside the lines shown.
void scroll_res() {
    const uint32_t n = uint32_t(res.size());
    if (res_lines == 0 || n <= res_lines) {
        res_top = 0;
        return;
    }
    // Follows the cursor while it is in the resolution column and the selected entry otherwise.
    // With 20 lines shown of 30, moving to entry 25 sets the top to 25 - 20 + 1 = 6.
    const int32_t row = cur.item == ITEM_RES ? cur.row : menu[ITEM_RES].sel;
    const uint32_t keep = uint32_t(std::max(row, 0));
    if (keep < res_top) res_top = keep;
    if (keep >= res_top + res_lines) res_top = keep - res_lines + 1;
    res_top = std::min(res_top, n - res_lines);
}

void rate_label(uint32_t rate) { std::snprintf(rate_custr, sizeof rate_custr, "%d hz", rate); }

// Space on the custom rate: the rate typed on its line.
void read_rate(uint32_t& rate) {
    const uint32_t typed = inputdec(menu[ITEM_RATE].x, start_y + uint32_t(menu[ITEM_RATE].sel) + 1, ATTR_CURSOR,
                                    RATE_DIGITS_MAXIDX);
    // An empty entry and a cancelled one both leave the rate as it was; the label is then rebuilt
    // from whatever rate is held.
    if (typed != 0 && typed != INPUT_CANCELLED) rate = typed;
    if (rate) rate_label(rate);
}

void previous_item() {
    // Steps over hidden items and wraps around. The loop ends because the resolution item is never
    // hidden.
    do cur.item = cur.item == 0 ? ITEMS - 1 : cur.item - 1;
    while (!menu[cur.item].visible);
}

void next_item() {
    do cur.item = (cur.item + 1) % ITEMS;
    while (!menu[cur.item].visible);
}

// Places the dialog below the cursor, scrolling the screen up when it does not fit.
void place_dialog(uint32_t last) {
    start_y = get_cursor().row + 1;
    if (start_y + ui_height > last) {
        // Example with last row 24, height 10 and the cursor on row 20: the start would be 21, so
        // the screen scrolls by 31 - 24 = 7 and the dialog starts at 14. Since fit_dialog keeps
        // the height within the last row, the start cannot fall below 0. The scroll count is at
        // least 1, which matters because the BIOS takes 0 as a request to blank the whole window.
        const uint32_t s = start_y + ui_height - last;
        start_y -= s;
        scroll_up(s, last, uint32_t(bda_byte(BDA_COLUMNS) ? bda_byte(BDA_COLUMNS) : TEXT_COLUMNS) - 1);
    }
    set_cursor(0, start_y + ui_height);
}

// The printed head of the dialog: the request and the display device.
void print_request(uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate) {
    std::printf(" ------------------------------------\n");
    std::printf(" requested mode: %dx%d %dbpp", x, y, bpp);
    if (rate) std::printf(" %d hz", rate);
    const bool vbe = pxm_device.type == PXM_DEVICE_VBE;
    std::printf("\n  gfx card info: %s", pxm_device_name(vbe ? PXM_DEVICE_VBE : PXM_DEVICE_VGA));
    if (vbe) {
        const vbe_VbeInfoBlock& info = pxm_device.vbeinfo;
        // The version is split into its two bytes, and TotalMemory counts 64 KiB blocks: 64 of
        // them print as 4096 KiB.
        std::printf(" %d.%d, %s, %d KiB\n", info.VbeVersion >> 8, info.VbeVersion & 0xFF,
                    vbe_string(info.OemStringPtr).c_str(), info.TotalMemory * 64);
    } else {
        std::printf("\n");
    }
    // The text has to be on the screen before place_dialog reads the cursor position.
    std::fflush(stdout);
}

// The library's error of an autotest: reported, then a key is awaited.
int32_t autotest_failed(const char* text) {
    pxm_report(text);
    std::printf("press a key...\n");
    std::fflush(stdout);
    read_key();
    return -1;
}

// Compares size and flags, the same key by which queryres drops duplicates. The pointer is good
// until res is rebuilt.
const res_t* find_res(const res_t& r) {
    for (const res_t& e : res)
        if (e.x == r.x && e.y == r.y && e.flags == r.flags) return &e;
    return nullptr;
}

// Makes the scripted choices in the order a user would: resolution, then depth, then options,
// because each step rebuilds the lists of the next. It searches the lists that initlists has
// filled, so that call must come first. The result is pickmode's index; a choice that is not
// offered is thrown as an error.
int32_t apply_autotest(uint32_t& rate) {
    const pxm_setup_autotest_data_t& d = *autotest_data;
    char labels[7][24];
    const int8_t scripted[7] = {d.vsync, d.buffer, d.rate, d.memmodel, d.mmxblt, d.dither, d.widepal};
    const char* text[7];
    // Relies on the seven items from ITEM_VSYNC on standing in the order of scripted. Each label
    // gets its own buffer because all seven are printed by one call.
    for (int32_t k = 0; k < 7; ++k) text[k] = label(ITEM_VSYNC + k, scripted[k], labels[k], sizeof labels[k]);
    const char* format =
        "\nautotest asserted: %dx%d %dbpp %s\nvsync=%-3s  buffer=%s  rate   =%s  memmodel=%s\n"
        "mmx  =%-3s  dither=%-6s  widepal=%s\n";
    const char* vga = (d.res.flags & RES_VGA) ? "VGA" : "";
    pxm_logf(format, d.res.x, d.res.y, d.bpp, vga, text[0], text[1], text[2], text[3], text[4], text[5], text[6]);
    std::fprintf(stderr, format, d.res.x, d.res.y, d.bpp, vga, text[0], text[1], text[2], text[3], text[4],
                 text[5], text[6]);

    const res_t* e = find_res(d.res);
    if (!e) throw pxm_exception(0, "res not found!");
    menu[ITEM_RES].sel = int32_t(e - res.data());
    rescanbpp(menu[ITEM_RES].sel);
    const int32_t b = index_of(menu[ITEM_BPP], int32_t(d.bpp));
    if (b < 0) throw pxm_exception(0, "bpp not found!");
    menu[ITEM_BPP].sel = b;
    rescanflags(rate);
    for (int32_t k = 0; k < 7; ++k) {
        menuitem_t& item = menu[ITEM_VSYNC + k];
        // A hidden item is passed over, so its scripted value need not be on offer.
        if (!item.visible) continue;
        const int32_t at = index_of(item, scripted[k]);
        if (at < 0) {
            // Static because the exception stores just the pointer, and the text is read after
            // this function has been left.
            static char missing[128];
            std::snprintf(missing, sizeof missing, "%s not found!", item.name);
            throw pxm_exception(0, missing);
        }
        item.sel = at;
    }
    std::printf("press a key...\n");
    std::fflush(stdout);
    read_key();
    return pickmode(rate);
}

}  // namespace

int32_t chosen(int32_t item) {
    const menuitem_t& m = menu[item];
    // An empty list or a selection outside it gives -1, so callers can ask without checking the
    // list first.
    if (m.sel < 0 || size_t(m.sel) >= m.values.size()) return -1;
    return m.values[size_t(m.sel)];
}

// ---- lists ----

void queryres(uint32_t x, uint32_t y, int32_t best) {
    // Builds one entry per distinct pair of size and flags from the usable modes, then preselects
    // the size of the best mode.
    res.clear();
    menuitem_t& item = menu[ITEM_RES];
    item.values.clear();
    // Without a best mode the last candidate takes its place; with no candidates at all this stays
    // -1 and nothing is looked up below.
    if (best < 0) best = int32_t(setupmodes.size()) - 1;
    item.sel = 0;

    for (const pxm_mode& m : setupmodes) {
        // A mode with neither a frame buffer nor a window can never be set.
        if (!usable(m)) continue;
        const vbe_ModeInfoBlock& info = m.modeinfo;
        res_t e = {info.XResolution, info.YResolution, 0, m.flags & PXM_MODE_MEMMODEL};
        // Any other size is the result of doubling or of letterboxing, and the label tells the
        // user which.
        if (e.x == x && e.y == y)
            e.flags = RES_REQUESTED;
        else
            e.flags = (m.flags & PXM_MODE_DOUBLED) ? RES_DOUBLED : RES_LETTERBOX;
        if (m.flags & PXM_MODE_CUSTOMRES) e.flags |= RES_CUSTOM;
        // This mark later lets rescanflags offer 60 Hz on a mode that is not a standard VGA one.
        if (m.vesa() && !(m.flags & (0x2 | PXM_MODE_NOTVGA))) e.flags |= RES_VGAREGS;
        if (vga_mode(m)) e.flags |= RES_VGA;
        const bool known = std::any_of(res.begin(), res.end(), [&](const res_t& r) {
            return r.x == e.x && r.y == e.y && r.flags == e.flags;
        });
        // The memory model is not part of the comparison, so the entry keeps that of the first
        // mode found, and rescanflags bases its choices on it.
        if (!known) res.push_back(e);
    }
    // Puts the VGA entries on top and keeps the order within both groups.
    std::stable_partition(res.begin(), res.end(), vga_entry);

    const pxm_mode* b = best >= 0 && size_t(best) < setupmodes.size() ? &setupmodes[size_t(best)] : nullptr;
    for (size_t i = 0; i < res.size(); ++i) {
        item.values.push_back(int32_t(i));
        // The search runs to the end, so the last entry of the best mode's size wins: where a VGA
        // and a VESA entry share the size, the VESA one is selected.
        if (b && res[i].x == b->modeinfo.XResolution && res[i].y == b->modeinfo.YResolution) item.sel = int32_t(i);
    }
}

void rescanbpp(int32_t ressel) {
    menuitem_t& item = menu[ITEM_BPP];
    item.values.clear();
    if (ressel < 0 || size_t(ressel) >= res.size()) return;
    const res_t& e = res[size_t(ressel)];
    for (const pxm_mode& m : setupmodes) {
        const vbe_ModeInfoBlock& info = m.modeinfo;
        if (info.XResolution != e.x || info.YResolution != e.y || !usable(m)) continue;
        // A VGA entry collects depths from VGA modes and any other entry from VESA modes, even
        // where both have the same size.
        if (vga_entry(e) ? !vga_mode(m) : !m.vesa()) continue;
        if (offers(item, info.BitsPerPixel)) continue;
        item.values.push_back(info.BitsPerPixel);
        // Fake depths are shown through 8-bit modes by repeating lines, hence the height limits.
        // For a 320x200 VGA entry with an 8 bpp mode, a 32 bpp request lists 18, 12 and 8; a 16
        // bpp request lists 12 and 8.
        if (vga_entry(e) && usermode.bpp != 8) {
            if (e.y <= 240) item.values.push_back(12);
            if (e.y == 200 && usermode.bpp > 16) item.values.push_back(18);
        }
    }
    std::sort(item.values.begin(), item.values.end(), [](int32_t a, int32_t b) { return a > b; });
}

void rescanflags(uint32_t& rate) {
    for (int32_t i = ITEM_VSYNC; i < ITEMS; ++i) {
        menu[i].values.clear();
        menu[i].sel = 0;
    }
    const int32_t ressel = chosen(ITEM_RES);
    if (ressel < 0 || size_t(ressel) >= res.size()) return;
    const res_t& e = res[size_t(ressel)];
    const int32_t b = chosen(ITEM_BPP);
    const bool vga = vga_entry(e);
    const bool fifteen_or_sixteen = b == 15 || b == 16;

    // The defaults are therefore vsync on and a single buffer.
    menu[ITEM_VSYNC].values = {1, 0};
    menu[ITEM_BUFFER].values = {0, 1};

    menuitem_t& r = menu[ITEM_RATE];
    r.values = {RATE_DEFAULT};
    // Takes 320 columns and heights that are multiples of 200, such as 200 and 400, where the mode
    // is a VGA one or marked RES_VGAREGS.
    const bool sixty = (e.flags & (RES_VGAREGS | RES_VGA)) && e.x == 320 && e.y % 200 == 0;
    if (sixty) r.values.push_back(RATE_60);
    if (vbe_version() >= 0x300 && !vga) r.values.push_back(RATE_CUSTOM);
    if (sixty && rate == 60) r.sel = 1;

    menuitem_t& mm = menu[ITEM_MEMMODEL];
    // For a VGA entry, linear needs memory model 0 and true 8 bpp; the fake depths get planar
    // alone. VESA entries choose between linear and banked when their model is 0 and are banked
    // otherwise.
    if (vga)
        mm.values = e.memmodel == 0 && b == 8 ? std::vector<int32_t>{MEM_LINEAR, MEM_PLANAR}
                                              : std::vector<int32_t>{MEM_PLANAR};
    else
        mm.values = e.memmodel == 0 ? std::vector<int32_t>{MEM_LINEAR, MEM_BANKED} : std::vector<int32_t>{MEM_BANKED};

    // With MMX present "on" comes first and is the default; without it "off" is the one choice.
    if (has_mmx()) menu[ITEM_MMXBLT].values.push_back(1);
    menu[ITEM_MMXBLT].values.push_back(0);

    if (has_mmx() && fifteen_or_sixteen) menu[ITEM_DITHER].values.push_back(1);
    menu[ITEM_DITHER].values.push_back(0);
    // Dithering is shown when a request above 16 bpp is to be displayed in 15 or 16 bpp.
    menu[ITEM_DITHER].visible = usermode.bpp > 16 && fifteen_or_sixteen;

    // Bit 0 of the VBE capabilities says that the DAC can be switched to 8 bits per colour.
    if ((pxm_device.vbeinfo.Capabilities & 0x1) && pxm_device.type == PXM_DEVICE_VBE && !vga)
        menu[ITEM_WIDEPAL].values.push_back(1);
    menu[ITEM_WIDEPAL].values.push_back(0);
    menu[ITEM_WIDEPAL].visible = b == 8;
}

void rescanall(uint32_t& rate) {
    // A new resolution changes the depths on offer, so that list is rebuilt and set to its deepest
    // entry. After a new depth the options alone need rebuilding.
    if (cur.item == ITEM_RES) {
        pxm_logf(" current bpp sel - %d\n", selbuf[ITEM_BPP]);
        rescanbpp(menu[ITEM_RES].sel);
        menu[ITEM_BPP].sel = 0;
    }
    rescanflags(rate);
}

void savesel() {
    for (int32_t i = 0; i < ITEMS; ++i) selbuf[i] = chosen(i);
}

// Fills everything the dialog and the autotest work on. The order matters: the request is stored
// first because the depth and option lists read it, and each list depends on the selection made in
// the one before.
void initlists(uint32_t x, uint32_t y, uint32_t bpp, int32_t best, uint32_t& rate) {
    usermode = {x, y, bpp};
    queryres(x, y, best);
    std::fill(std::begin(selbuf), std::end(selbuf), 0);
    cur = {ITEM_RES, menu[ITEM_RES].sel};
    menu[ITEM_BPP].sel = 0;
    rescanbpp(menu[ITEM_RES].sel);
    rescanflags(rate);
    savesel();
    // rescanflags preselects no rate but 60. Here a request for 75 selects the custom line if it
    // is offered and labels it "75 hz"; if it is not offered, the default line stays selected.
    if (rate) {
        const int32_t v = rate == 60 ? RATE_60 : RATE_CUSTOM;
        const int32_t at = index_of(menu[ITEM_RATE], v);
        if (at >= 0) menu[ITEM_RATE].sel = at;
        if (v == RATE_CUSTOM) rate_label(rate);
    }
}

// Turns the selections into an index into setupmodes and writes the chosen options into that mode.
// It returns -1, with no mode changed, when nothing matches.
int32_t pickmode(uint32_t& rate) {
    const int32_t ressel = chosen(ITEM_RES);
    if (ressel < 0 || size_t(ressel) >= res.size()) return -1;
    const res_t& e = res[size_t(ressel)];
    const int32_t b = chosen(ITEM_BPP);
    // The fake depths run on an 8 bpp mode, so the search uses 8 in their place.
    const int32_t b8 = b == 12 || b == 18 ? 8 : b;
    const int32_t mm = std::max(chosen(ITEM_MEMMODEL), 0);

    int32_t k = -1;
    for (size_t i = 0; i < setupmodes.size(); ++i) {
        const pxm_mode& m = setupmodes[i];
        const vbe_ModeInfoBlock& info = m.modeinfo;
        if (info.XResolution != e.x || info.YResolution != e.y || info.BitsPerPixel != b8 || !usable(m)) continue;
        // A VGA mode must already have the chosen memory model, whose value times 8 is its
        // position in the flags. A VESA mode matches with any model, as the chosen one is written
        // into it below.
        const bool vga_match = vga_entry(e) && vga_mode(m) && (m.flags & PXM_MODE_MEMMODEL) == uint32_t(mm) * 8;
        const bool vbe_match = !vga_entry(e) && m.vesa();
        // Without a break here, the last matching candidate is taken.
        if (vga_match || vbe_match) k = int32_t(i);
    }
    if (k < 0) return -1;

    pxm_mode& m = setupmodes[size_t(k)];
    // Tests the depth the user chose, not the mode's own, since 8, 12 and 18 all lead to an 8 bpp
    // mode.
    switch (b) {
    case 8: m.convflags = usermode.bpp != 8 ? PXM_CONV_GRAY : 0; break;
    case 12:
        m.convflags = PXM_CONV_FAKE12;
        // Each picture line takes two screen lines here, and three for the 18-bit variant.
        m.ymul = 2;
        break;
    case 15:
    case 16: m.convflags = chosen(ITEM_DITHER) == 1 ? PXM_CONV_DITHER : 0; break;
    case 18:
        m.convflags = PXM_CONV_FAKE18;
        m.ymul = 3;
        m.modeinfo.NumberOfImagePages = 0;
        break;
    default: m.convflags = 0; break;
    }

    // Clears the old model before the new one goes in; ORing alone would mix the two values.
    m.flags = (m.flags & ~PXM_MODE_MEMMODEL) | uint32_t(mm) * 8;
    if (chosen(ITEM_WIDEPAL) == 1) m.flags |= PXM_MODE_DAC8;
    m.flags = chosen(ITEM_VSYNC) == 0 ? m.flags | PXM_MODE_NOVSYNC : m.flags & ~PXM_MODE_NOVSYNC;
    m.flags = chosen(ITEM_MMXBLT) == 1 ? m.flags | PXM_MODE_MMX : m.flags & ~PXM_MODE_MMX;

    // A single buffer is expressed as zero additional image pages.
    if (chosen(ITEM_BUFFER) == 0) m.modeinfo.NumberOfImagePages = 0;

    switch (chosen(ITEM_RATE)) {
    case RATE_60: rate = 60; break;
    case RATE_DEFAULT: rate = (m.flags & PXM_MODE_CUSTOMRES) ? 60 : 0; break;
    // The custom line leaves the rate as it is: the one typed in read_rate or the one requested.
    default: break;
    }
    return k;
}

// ---- text screen ----

void clearect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t attr) {
    // An empty rectangle returns before cells() is asked to map zero bytes; drawstring does the
    // same for an empty text.
    if (!w) return;
    for (uint32_t row = y; row < y + h; ++row) {
        uint8_t* p = cells(x, row, w);
        for (uint32_t c = 0; c < w; ++c) {
            p[2 * c] = ' ';
            p[2 * c + 1] = attr;
        }
    }
}

void drawstring(const char* text, uint32_t x, uint32_t y, uint8_t attr) {
    const uint32_t n = uint32_t(std::strlen(text));
    if (!n) return;
    uint8_t* p = cells(x, y, n);
    for (uint32_t c = 0; c < n; ++c) {
        p[2 * c] = uint8_t(text[c]);
        p[2 * c + 1] = attr;
    }
}

void drawastring(const char* text, uint32_t x, uint32_t y) {
    uint8_t attr = ATTR_NORMAL;
    for (const uint8_t* t = reinterpret_cast<const uint8_t*>(text); *t; ++t) {
        if (*t == ATTR_ESCAPE) {
            // An escape with no attribute behind it ends the text; skipping over it would step
            // past the terminator.
            if (!t[1]) break;
            attr = *++t;
            continue;
        }
        uint8_t* p = cells(x++, y, 1);
        p[0] = *t;
        p[1] = attr;
    }
}

void printdec(uint32_t x, uint32_t y, uint8_t attr, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    drawstring(text, x, y, attr);
}

// Reads a number of up to maxidx + 1 digits, editing it directly in the text buffer. Enter returns
// the number, which is 0 if nothing was typed; Esc or Space returns INPUT_CANCELLED. The field is
// then blanked and the cursor put back where it was.
uint32_t inputdec(uint32_t x, uint32_t y, uint8_t attr, uint32_t maxidx) {
    const position_t saved = get_cursor();
    set_cursor(x, y);
    clearect(x, y, maxidx + 4, 1, attr);
    uint32_t value = 0, p = x, result = 0;
    for (;;) {
        const int key = read_key();
        if (key >= '0' && key <= '9') {
            // A leading zero adds nothing to the number, so it takes no place either: the
            // digits counted are the digits shown.
            if (p - x > maxidx || (value == 0 && key == '0')) continue;
            // p - x is the number of digits held. With maxidx 2 a fourth digit finds 3 held and is
            // ignored, so the value stays at 999 or below.
            value = value * 10 + uint32_t(key - '0');
            ++p;
            printdec(x, y, attr, int32_t(value));
            set_cursor(p, y);
        } else if (key == KEY_BACKSPACE) {
            if (p == x) continue;
            // The old digits are wiped first because the shorter number would leave the last one
            // standing: 75 becomes 7, and a value of 0 leaves the field blank.
            clearect(x, y, p - x, 1, attr);
            value /= 10;
            --p;
            if (value) printdec(x, y, attr, int32_t(value));
            set_cursor(p, y);
        } else if (key == KEY_ENTER) {
            result = value;
            break;
        } else if (key == KEY_ESC || key == KEY_SPACE) {
            result = INPUT_CANCELLED;
            break;
        }
    }
    clearect(x, y, maxidx + 4, 1, ATTR_NORMAL);
    set_cursor(saved.column, saved.row);
    return result;
}

void drawitem(int32_t i) {
    menuitem_t& item = menu[i];
    uint32_t lines = lines_of(i), first = 0;
    if (i == ITEM_RES) {
        // Must run before the lines are measured, as it decides which resolutions are shown.
        scroll_res();
        first = res_top;
        lines = std::min(lines - first, res_lines ? res_lines : lines);
    }
    char buf[48];
    uint32_t widest = 0;
    // A first pass measures the labels, so that the rectangle cleared below covers this drawing
    // and the widest earlier one. The 2 added is for the marker column to the left of the text.
    for (uint32_t k = first; k < first + lines; ++k) {
        const int32_t value = i == ITEM_RES ? int32_t(k) : item.values[k];
        widest = std::max(widest, uint32_t(std::strlen(label(i, value, buf, sizeof buf))));
    }
    reach[i] = std::max({reach[i], item.width, widest + 2});

    const uint32_t top = start_y + item.y;
    clearect(item.x - 2, top, reach[i], item.height + 1, ATTR_NORMAL);
    drawstring(item.name, item.x, top, ATTR_NAME);
    for (uint32_t k = first; k < first + lines; ++k) {
        const uint32_t line = top + 1 + (k - first);
        const int32_t value = i == ITEM_RES ? int32_t(k) : item.values[k];
        // The highlighted line is the cursor, while the marker shows the selection; the two differ
        // until Space is pressed.
        const bool at_cursor = cur.item == i && cur.row == int32_t(k);
        drawstring(label(i, value, buf, sizeof buf), item.x, line, at_cursor ? ATTR_CURSOR : ATTR_NORMAL);
        const char marker[2] = {char(int32_t(k) == item.sel ? CHAR_MARKER : ' '), 0};
        drawstring(marker, item.x - 2, line, ATTR_MARKER);
    }
    if (i == ITEM_RES && res_lines && res.size() > res_lines) {
        // Arrows at the left edge show that the list goes on above or below.
        const char above[2] = {char(res_top > 0 ? CHAR_MORE_ABOVE : ' '), 0};
        // A blank is drawn when there is nothing more to show, because the clearing above starts
        // at column 1 and does not reach these arrows.
        const char below[2] = {char(res_top + res_lines < res.size() ? CHAR_MORE_BELOW : ' '), 0};
        drawstring(above, 0, top + 1, ATTR_MARKER);
        drawstring(below, 0, top + res_lines, ATTR_MARKER);
    }
}

void redraw(bool wait) {
    if (wait) wait_retrace();
    for (int32_t i = 0; i < ITEMS; ++i)
        if (menu[i].visible) drawitem(i);
    // Drawing either of these two items also wipes what the other left in their shared place. With
    // both hidden nobody does that, so it is done here.
    if (!menu[ITEM_DITHER].visible && !menu[ITEM_WIDEPAL].visible) {
        const menuitem_t& w = menu[ITEM_WIDEPAL];
        clearect(w.x - 2, start_y + w.y, w.width + 2, w.height, ATTR_NORMAL);
    }
}

// Draws the fixed parts, help line and separator, once per dialog; redraw then refreshes the items
// alone. It passes false since the retrace has just been awaited.
void predraw() {
    wait_retrace();
    drawastring(kbdhelp, 2, start_y + ui_height - 1);
    const char separator[2] = {char(CHAR_SEPARATOR), 0};
    for (uint32_t j = 0; j < sep_len; ++j) drawstring(separator, sep_x, start_y + sep_y + j, ATTR_NORMAL);
    redraw(false);
}

}  // namespace __pxm_setup

using namespace __pxm_setup;

// Keeps the pointer itself, so the data must live as long as it may be used. Null disables the T
// and X keys.
void pxm_setup_set_autotest_data(const pxm_setup_autotest_data_t* data) { autotest_data = data; }

int32_t pxm_setup_autotest(uint32_t& rate) {
    if (!autotest_data) return -1;
    try {
        return apply_autotest(rate);
    } catch (pxm_exception& e) {
        return autotest_failed(e.what());
    } catch (std::exception& e) {
        pxm_report(e.what());
        return -1;
    }
}

// Runs the dialog until a key ends it. Enter returns the picked index or -1 if no mode matches,
// Esc returns -3, and @ returns the caller's best unchanged. The set-up order is fixed: the
// printed head moves the cursor, the lists determine the height, and the height determines the
// place on the screen.
int32_t pxm_setup(uint32_t x, uint32_t y, uint32_t bpp, int32_t best, uint32_t& rate) {
    print_request(x, y, bpp, rate);
    background_intensity();
    // A new dialog may sit on other rows, so widths drawn by an earlier one no longer apply.
    std::fill(std::begin(reach), std::end(reach), 0);
    const uint32_t last = last_row();
    initlists(x, y, bpp, best, rate);
    fit_dialog(last);
    place_dialog(last);
    predraw();

    for (;;) {
        const int key = read_key();
        int32_t result = 0;
        bool done = false;
        switch (key) {
        case KEY_ENTER:
            result = pickmode(rate);
            done = true;
            break;
        case KEY_ESC:
            result = -3;
            done = true;
            break;
        case '@':
            result = best;
            done = true;
            break;
        case KEY_SPACE:
            // Space turns the cursor line into the selection. Enter goes by the selections alone,
            // so a line that is merely highlighted does not count.
            menu[cur.item].sel = cur.row;
            savesel();
            if (cur.item == ITEM_RES || cur.item == ITEM_BPP) rescanall(rate);
            if (cur.item == ITEM_RATE && chosen(ITEM_RATE) == RATE_CUSTOM) read_rate(rate);
            break;
        case KEY_UP:
        case 'Q':
        case 'q':
            cur.row = std::max(cur.row - 1, 0);
            clamp_row();
            break;
        case KEY_DOWN:
        case 'A':
        case 'a':
            ++cur.row;
            clamp_row();
            break;
        case KEY_LEFT:
        case 'O':
        case 'o':
            previous_item();
            // The new column may be shorter than the old one, so the row is brought back into its
            // range.
            clamp_row();
            break;
        case KEY_RIGHT:
        case 'P':
        case 'p':
            next_item();
            clamp_row();
            break;
        case 'T':
        case 't':
            if (autotest_data) return pxm_setup_autotest(rate);
            break;
        case 'X':
        case 'x':
            if (autotest_data) {
                pxm_report("autotest panic!!!!!\n");
                std::exit(1);
            }
            break;
        default: break;
        }
        // Runs before the return as well, so the final selections remain visible on the screen.
        redraw(true);
        if (done) return result;
    }
}
