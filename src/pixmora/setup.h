// The mode setup screen of Pixmora: a text-mode dialog in which the user chooses, for one
// mode request, the resolution, the colour depth and the presentation options among the
// candidates of the request (__pxm_mode::setupmodes), drawn into the colour text buffer
// right below what the program has printed and read from the keyboard. Also a scripted
// selection (the autotest) that makes the same choices without a user. Foreground only,
// in text mode, before any graphics mode is set.
#pragma once

#include <cstdint>
#include <vector>

// Called by pxm_addmode when the setup screen is to be shown: the chosen index into
// setupmodes (its record holds the choices), -3 when the user quits, or `best` (the
// automatic choice, -1 for none) unchanged on "@". May change `rate` (Hz, 0 = default).
int32_t pxm_setup(uint32_t x, uint32_t y, uint32_t bpp, int32_t best, uint32_t& rate);

namespace __pxm_setup {

// One distinct resolution of the candidates.
struct res_t {
    uint32_t x, y;
    uint32_t flags;     // RES_* below
    uint32_t memmodel;  // PXM_MODE_BANKED/PXM_MODE_PLANAR of the first candidate of this entry
};

}  // namespace __pxm_setup

// A scripted selection: the resolution entry and depth, then the value (not the index)
// wanted in each option item.
struct pxm_setup_autotest_data_t {
    __pxm_setup::res_t res;
    uint32_t bpp;
    int8_t vsync, buffer, rate, memmodel, mmxblt, dither, widepal;
};

// Keeps `data` for the autotest (none turns it off). The program never calls it.
void pxm_setup_set_autotest_data(const pxm_setup_autotest_data_t* data);
// Applies the scripted selection to the current lists and waits for a key: the chosen
// index into setupmodes, or -1 (no script, or a value the lists do not offer).
int32_t pxm_setup_autotest(uint32_t& rate);

namespace __pxm_setup {

// res_t::flags: the kind in the low 16 bits, and where the entry comes from.
constexpr uint32_t RES_KIND = 0xFFFF;
constexpr uint32_t RES_REQUESTED = 0;  // the requested size
constexpr uint32_t RES_LETTERBOX = 1;  // another size, shown with a border
constexpr uint32_t RES_DOUBLED = 2;    // another size of a doubled candidate
constexpr uint32_t RES_VGAREGS = 0x20000000;  // a VBE mode whose VGA registers may be used
constexpr uint32_t RES_VGA = 0x40000000;
constexpr uint32_t RES_CUSTOM = 0x80000000;   // a custom VBE 3.0 resolution

// The nine columns of the dialog, by index.
enum {
    ITEM_RES,
    ITEM_BPP,
    ITEM_VSYNC,
    ITEM_BUFFER,
    ITEM_RATE,
    ITEM_MEMMODEL,
    ITEM_MMXBLT,
    ITEM_DITHER,
    ITEM_WIDEPAL,
    ITEMS
};

// Values of the rate item.
constexpr int32_t RATE_DEFAULT = 0, RATE_60 = 1, RATE_CUSTOM = 2;
// Values of the memmodel item.
constexpr int32_t MEM_LINEAR = 0, MEM_BANKED = 1, MEM_PLANAR = 2;

struct menuitem_t {
    int32_t id;
    bool visible;
    const char* name;
    uint32_t x;       // column of the value labels; the choice marker is two to the left
    uint32_t y;       // line of the name, relative to start_y
    uint32_t width;   // columns cleared from x - 2
    uint32_t height;  // value lines cleared below the name
    int32_t sel;      // index of the chosen value
    std::vector<int32_t> values;
};

struct cur_t {
    int32_t item, row;
};

struct usermode_t {
    uint32_t x, y, bpp;
};

// The dialog's state; it stays between calls (ui_height and sep_len only grow).
extern usermode_t usermode;
extern std::vector<res_t> res;
extern menuitem_t menu[ITEMS];
extern cur_t cur;
extern uint32_t start_y;    // screen row of the dialog's first line
extern uint32_t ui_height;  // lines of the dialog
extern uint32_t sep_x, sep_y, sep_len;  // the vertical separator; sep_len is also the
                                        // value lines of items 0 and 1
// The resolution entries shown: res_lines from res_top on (the list scrolls when it is
// longer than the screen has room for).
extern uint32_t res_top, res_lines;
extern int32_t selbuf[ITEMS];  // the value chosen in each item at the last change
extern char rate_custr[20];    // label of the custom rate value
extern const pxm_setup_autotest_data_t* autotest_data;

// The lists behind the dialog.
void queryres(uint32_t x, uint32_t y, int32_t best);
void rescanbpp(int32_t ressel);
void rescanflags(uint32_t& rate);
void rescanall(uint32_t& rate);
void savesel();
// The lists of a new dialog for the request, with the automatic choice `best` and the
// requested rate preselected, the cursor on the chosen resolution.
void initlists(uint32_t x, uint32_t y, uint32_t bpp, int32_t best, uint32_t& rate);
// The candidate that matches the choices, with the choices written into it, or -1.
int32_t pickmode(uint32_t& rate);
// The value chosen in item i, -1 when it has none.
int32_t chosen(int32_t item);

// The text screen: 80 columns of (character, attribute) cells at 0xB8000.
constexpr uint8_t ATTR_NORMAL = 0x07, ATTR_NAME = 0x0E, ATTR_MARKER = 0x0F, ATTR_CURSOR = 0x8F;
constexpr uint8_t ATTR_KEY = 0x0B, ATTR_HELP = 0x0A;
constexpr uint8_t ATTR_ESCAPE = 0xFF;  // in a text: the next byte is the attribute from here on
constexpr uint8_t CHAR_MARKER = 0x1A, CHAR_SEPARATOR = 0xB3, CHAR_MORE_ABOVE = 0x18, CHAR_MORE_BELOW = 0x19;
extern const char kbdhelp[];

void clearect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t attr);
void drawstring(const char* text, uint32_t x, uint32_t y, uint8_t attr);
void drawastring(const char* text, uint32_t x, uint32_t y);
void printdec(uint32_t x, uint32_t y, uint8_t attr, int32_t value);
// Reads a number of at most maxidx + 1 digits at (x, y); 0 when nothing was typed,
// 0xFFFFFFFF when Esc or Space cancelled.
uint32_t inputdec(uint32_t x, uint32_t y, uint8_t attr, uint32_t maxidx);
void drawitem(int32_t i);
void redraw(bool wait);
void predraw();

}  // namespace __pxm_setup
