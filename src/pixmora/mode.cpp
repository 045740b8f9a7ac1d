// Mode records, candidate discovery (the 320-wide VGA modes the library describes itself
// and the modes the VESA BIOS lists), their order, the best-mode search and registration.
#include "pixmora/mode.h"

#include <cstdlib>
#include <exception>

#include "pixmora/cpuid.h"
#include "pixmora/cvt.h"
#include "pixmora/device.h"
#include "pixmora/pixmora.h"
#include "pixmora/setup.h"

namespace __pxm_mode {

// A deque, because push_back leaves existing elements where they are: curmode and the pointers
// handed out by pxm_getmodestruct point into it, and a vector would move the records as it grows.
std::deque<pxm_mode> modes;
// Positions in this list change with each sort and when custom modes are put in front, so an index
// into it holds only until the next such step.
std::vector<pxm_mode> setupmodes;
// Points into modes and owns nothing. setmode sets it once the BIOS mode is set, and pxm_donemode
// clears it.
pxm_mode* curmode = nullptr;

namespace {

const char TABLE_HEADER[] = "   n | vbenum |   x  |   y  | bpp |   flags    |";
const char TABLE_SEPARATOR[] = "  ---+--------+------+------+-----+------------+";

// Must stay in ascending order: findvgamodes stops at the first height above its limit.
constexpr uint32_t VGA_HEIGHTS[] = {200, 240, 400, 480};
constexpr uint32_t VGA_MEMORY_64K = 4;  // 256 KiB in four planes
constexpr uint32_t VGA_PLANE_BYTES = 262144;

constexpr uint32_t MODEATTR_SUPPORTED = 0x1;
constexpr uint32_t MODEATTR_NOTVGA = 0x20;
constexpr uint32_t MODEATTR_NOWINDOW = 0x40;
constexpr uint32_t MODEATTR_LFB = 0x80;
constexpr uint32_t CAP_NOTVGA = 0x2;

constexpr uint32_t MEMMODEL_PACKED = 4;
constexpr uint32_t MEMMODEL_UNCHAINED = 5;

// Display aspects, 16.16: 4:3, 16:9, 16:10; "any" compares equal to nothing.
constexpr uint32_t ASPECT_4_3 = 87381;
// Indexed by (flags & PXM_REQ_ASPECT) >> 8, so 0x200 picks entry 2. The values are truncated just
// as aspect_of truncates, because the search compares them for equality: 640x480 gives exactly
// 87381, while 1366x768 gives 116565 and does not count as 16:9.
constexpr uint32_t ASPECTS[] = {ASPECT_4_3, 116508, 104857, 0};

// A size taller than wide is measured as if its height were halved, so 320x480 gives (320 << 17) /
// 480 = 87381 and counts as 4:3. The shift is done in 64 bits because << 17 would overflow 32 bits
// from a width of 32768.
uint32_t aspect_of(uint32_t x, uint32_t y) {
    if (!y) return 0;
    return y > x ? uint32_t((uint64_t(x) << 17) / y) : uint32_t((uint64_t(x) << 16) / y);
}

// The operands are unsigned, so the smaller is always subtracted from the larger; a plain a - b
// would wrap to a huge distance.
uint32_t dist(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

void log_limits(const lim_t& lim, uint32_t attributes) {
    pxm_logf("  limits: x in [%d, %d], y in [%d, %d], bpp in [%d, %d], flags = 0x%X\n", lim.xmin, lim.xmax,
             lim.ymin, lim.ymax, lim.bppmin, lim.bppmax, attributes);
}

void log_list(const std::vector<pxm_mode>& list) {
    log_header();
    log_separator();
    for (size_t i = 0; i < list.size(); ++i) log_row(int32_t(i), list[i], "");
}

bool within(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

}  // namespace

void log_header() { pxm_logf("%s\n", TABLE_HEADER); }
void log_separator() { pxm_logf("%s\n", TABLE_SEPARATOR); }

void log_row(int32_t index, const pxm_mode& m, const char* suffix) {
    pxm_logf("  %2d |  0x%03X | %4d | %4d | %3d | 0x%08X |%s\n", index, m.vbenum, m.modeinfo.XResolution,
             m.modeinfo.YResolution, m.modeinfo.BitsPerPixel, m.flags, suffix);
}

// Builds the records without asking the BIOS. Height 200 yields two candidates, packed and planar,
// and the other heights a planar one each: limits of 200 to 240 lines give three records.
// `attributes` is only logged here.
int32_t findvgamodes(const lim_t& lim, uint32_t attributes, uint32_t extra_flags) {
    pxm_logf("\nfindvgamodes(): ---------start--------\n");
    log_limits(lim, attributes);
    if (lim.xmin != 320 && lim.xmax != 320) throw pxm_exception(1, "findvgamodes() accepts only 320-wide modes");
    pxm_logf("%s\n", "\n  finding modes...");
    log_header();
    log_separator();
    const uint32_t width = lim.xmin;
    for (uint32_t h : VGA_HEIGHTS) {
        if (h < lim.ymin) continue;
        if (h > lim.ymax) break;
        pxm_mode m;
        m.ymul = 1;
        // Every height starts from BIOS mode 0x13. The record's height, planar flag and rate later
        // tell tweak_vga_registers how to reprogram the VGA after that mode is set.
        m.vbenum = 0x13;
        m.vbeinfo.TotalMemory = VGA_MEMORY_64K;
        m.modeinfo.ModeAttributes = 0x19;
        m.modeinfo.XResolution = uint16_t(width);
        m.modeinfo.BytesPerScanLine = uint16_t(width);
        m.modeinfo.YResolution = uint16_t(h);
        m.modeinfo.BitsPerPixel = 8;
        m.modeinfo.PhysBasePtr = 0xA0000;
        m.flags = extra_flags | (h > width ? PXM_MODE_PORTRAIT : 0);
        m.aspect = aspect_of(width, h);
        // At 200 lines a frame takes 320 * 200 = 64000 bytes and fits the 64 KiB window, so the
        // packed layout is offered as well. The record is pushed as a copy, and m is then turned
        // into the planar variant below.
        if (h == 200) {
            m.modeinfo.MemoryModel = MEMMODEL_PACKED;
            m.modeinfo.NumberOfPlanes = 1;
            m.modeinfo.NumberOfImagePages = 0;
            setupmodes.push_back(m);
            log_row(int32_t(setupmodes.size() - 1), m, "");
        }
        m.flags |= PXM_MODE_PLANAR;
        m.modeinfo.MemoryModel = MEMMODEL_UNCHAINED;
        m.modeinfo.NumberOfPlanes = 4;
        // The field holds the page count less one. 320x200 gives 262144 / 64000 = 4, stored as 3;
        // 320x480 gives 1, stored as 0.
        m.modeinfo.NumberOfImagePages = uint8_t(VGA_PLANE_BYTES / (width * h) - 1);
        setupmodes.push_back(m);
        log_row(int32_t(setupmodes.size() - 1), m, "");
    }
    log_separator();
    pxm_logf("\nfindvgamodes(): ----------end---------\n");
    return 0;
}

// Adds nothing on a device that is not VBE, which leaves the request to the VGA candidates.
// Otherwise each mode number the BIOS lists is queried, filtered by the limits and attributes, and
// stored with flags that say how its memory and registers can be reached.
int32_t findvesamodes(const lim_t& lim, uint32_t attributes, uint32_t extra_flags) {
    if (pxm_device.type != PXM_DEVICE_VBE) return 0;
    pxm_logf("\nfindvesamodes(): ---------start--------\n");
    log_limits(lim, attributes);
    pxm_logf("%s\n", "\n  finding modes...");
    log_header();
    log_separator();
    // A mode has to carry all of these bits, so the supported bit is demanded even when the caller
    // passes 0.
    const uint32_t required = attributes | MODEATTR_SUPPORTED;
    const bool controller_notvga = pxm_device.vbeinfo.Capabilities & CAP_NOTVGA;
    for (uint16_t number : vbe_modelist(pxm_device.vbeinfo)) {
        pxm_mode m;
        m.ymul = 1;
        if (!vbe_ModeInfo(number, &m.modeinfo)) continue;
        vbe_ModeInfoBlock& info = m.modeinfo;
        // The true depth comes from the colour masks: a mode reported as 16 bits with 5:5:5 masks
        // becomes 15. This has to happen before the depth filter and before choose_conversion
        // reads the depth.
        if (info.BitsPerPixel == 15 || info.BitsPerPixel == 16)
            info.BitsPerPixel = uint8_t(info.RedMaskSize + info.GreenMaskSize + info.BlueMaskSize);
        if (!within(info.XResolution, lim.xmin, lim.xmax) || !within(info.YResolution, lim.ymin, lim.ymax) ||
            !within(info.BitsPerPixel, lim.bppmin, lim.bppmax) || (info.ModeAttributes & required) != required)
            continue;
        m.flags = PXM_MODE_VESA | extra_flags;
        if (info.YResolution > info.XResolution) m.flags |= PXM_MODE_PORTRAIT;
        // Either the mode or the whole controller can declare itself not VGA compatible;
        // PXM_FLAG_VGACOMPAT overrides both.
        if (((info.ModeAttributes & MODEATTR_NOTVGA) || controller_notvga) && !(pxm_flags & PXM_FLAG_VGACOMPAT))
            m.flags |= PXM_MODE_NOTVGA;
        const bool linear = (info.ModeAttributes & MODEATTR_LFB) && !(pxm_flags & PXM_FLAG_NOLFB);
        // Without a linear frame buffer the mode needs the window. One that has neither stays in
        // the list and in the log, but findbestmode passes over it.
        if (!linear) m.flags |= (info.ModeAttributes & MODEATTR_NOWINDOW) ? PXM_MODE_UNUSABLE : PXM_MODE_BANKED;
        m.vbenum = number;
        m.aspect = aspect_of(info.XResolution, info.YResolution);
        // The controller data travels with the mode because setmode takes the amount of video
        // memory from the record.
        m.vbeinfo = pxm_device.vbeinfo;
        setupmodes.push_back(m);
        log_row(int32_t(setupmodes.size() - 1), m, "");
    }
    log_separator();
    pxm_logf("\nfindvesamodes(): ----------end---------\n");
    return 0;
}

// `before` returns true when its first argument has to move behind the second. It must be false
// for equal entries, or they would trade places and the order left by an earlier sort would be
// lost.
void sortmodes(std::vector<pxm_mode>& list, mode_order_t before) {
    const size_t n = list.size();
    // Written as i + 1 < n because n - 1 would wrap for an empty list. After each pass the largest
    // remaining entry is in its final place, which is why the inner loop gets shorter.
    for (size_t i = 0; i + 1 < n; ++i) {
        bool swapped = false;
        for (size_t j = 0; j + 1 < n - i; ++j) {
            if (before(list[j], list[j + 1])) {
                std::swap(list[j], list[j + 1]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

// True when the first has more bits than the second, so the list ends up with the fewest bits
// first. y_sort and x_sort work the same way.
bool bpp_sort(const pxm_mode& a, const pxm_mode& b) { return b.modeinfo.BitsPerPixel < a.modeinfo.BitsPerPixel; }
bool y_sort(const pxm_mode& a, const pxm_mode& b) { return b.modeinfo.YResolution < a.modeinfo.YResolution; }
bool x_sort(const pxm_mode& a, const pxm_mode& b) { return b.modeinfo.XResolution < a.modeinfo.XResolution; }
// Moves VBE modes behind the VGA ones and leaves the order within each device alone.
bool dev_sort(const pxm_mode& a, const pxm_mode& b) { return a.vesa() && !b.vesa(); }

// Keeps two running picks in one pass over setupmodes: one that respects the aspect and one that
// does not, used only when the first stays empty. Both start at size 0x0, so the first distances
// to beat are the requested width, height and depth themselves.
int32_t findbestmode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t flags, uint32_t aspect) {
    struct pick_t {
        int32_t index = 0;
        uint32_t x = 0, y = 0, bpp = 0;
        bool found = false;
        void take(int32_t i, const pxm_mode& m) {
            index = i;
            this->x = m.modeinfo.XResolution;
            this->y = m.modeinfo.YResolution;
            this->bpp = m.modeinfo.BitsPerPixel;
            found = true;
        }
    } best, best_ignore_aspect;

    // Without a VBE candidate of the wanted aspect the aspect is not insisted on.
    bool ignore = true;
    // The aspect is insisted on once a VBE candidate of that aspect has the requested width, or
    // twice that width if it is a doubled one. After a VBE candidate of the exact size has been
    // seen, doubled ones no longer count at twice the width.
    if (x <= 320) {
        bool exact = false;
        for (const pxm_mode& c : setupmodes) {
            if (!c.vesa()) continue;
            if (c.modeinfo.XResolution == x && c.modeinfo.YResolution == y) exact = true;
            if (c.aspect != aspect) continue;
            const bool doubled = (c.flags & PXM_MODE_DOUBLED) && !exact;
            if (c.modeinfo.XResolution == (doubled ? 2 * x : x)) {
                ignore = false;
                break;
            }
        }
    } else {
        ignore = false;
    }

    pxm_logf("%s\n", "  find best matching mode:");
    pxm_logf("  aspect = 0x%X, ignore aspect - %d\n", aspect, ignore ? 1 : 0);
    log_header();
    log_separator();
    for (size_t n = 0; n < setupmodes.size(); ++n) {
        const int32_t i = int32_t(n);
        const pxm_mode& c = setupmodes[n];
        // Before anything is picked, index 0 makes entry 0 the reference for the device tests
        // below. With VGA modes sorted first, the search therefore starts out on the VGA side
        // whenever there are such candidates.
        const pxm_mode& b = setupmodes[size_t(best.index)];
        const vbe_ModeInfoBlock& info = c.modeinfo;
        // A doubled candidate is compared with twice the requested width, so 640 is at distance 0
        // from a request for 320. Its height is compared as it stands.
        const uint32_t dx = dist(info.XResolution, x * ((c.flags & PXM_MODE_DOUBLED) ? 2 : 1));
        const uint32_t dy = dist(info.YResolution, y);
        const uint32_t db = dist(info.BitsPerPixel, bpp);
        const uint32_t bdx = dist(best.x, x), bdy = dist(best.y, y), bdb = dist(best.bpp, bpp);
        const uint32_t idx = dist(best_ignore_aspect.x, x), idy = dist(best_ignore_aspect.y, y),
                       idb = dist(best_ignore_aspect.bpp, bpp);
        // The last case only matters together with same_dev: if the current best is a VGA mode,
        // the candidate must be one too, so VGA modes are not held to the aspect.
        const bool aspect_ok = (flags & PXM_REQ_ASPECT) == PXM_REQ_ASPECT || c.aspect == aspect || !b.vesa();
        const bool same_dev = (c.flags & PXM_MODE_DEVICE) == (b.flags & PXM_MODE_DEVICE);
        const bool usable = !(c.flags & PXM_MODE_UNUSABLE);
        pxm_logf("  bests: %d -> %dx%d %dbpp\n", best.index, best.x, best.y, best.bpp);
        pxm_logf("  i = %d, dists: %d, %d, %d, %d, %d, %d, 0x%X\n", i, dx, dy, db, bdx, bdy, bdb, c.aspect);
        // At equal distance in size a candidate wins if its depth is no worse, so ties go to the
        // later entry. Otherwise being closer on one axis is enough, within the same device. For
        // 320x200x8 with only the three VGA candidates, packed 320x200 is taken, planar 320x200
        // replaces it on the tie, and 320x240 loses with dy = 40.
        if (usable && ((dx == bdx && dy == bdy && db <= bdb) ||
                       ((dx < bdx || dy < bdy) && (aspect_ok || ignore) && same_dev))) {
            best.take(i, c);
            log_row(i, c, "");
        }
        // Stricter than the test above: a different size must be closer on both axes at once.
        if (usable && ((dx == idx && dy == idy && db <= idb) || (dx < idx && dy < idy && same_dev))) {
            best_ignore_aspect.take(i, c);
            log_row(i, c, " (ignoring aspect)");
        }
    }
    log_separator();
    if (best.found) return best.index;
    if (best_ignore_aspect.found) return best_ignore_aspect.index;
    return -1;
}

namespace {

const uint32_t WIDE_WIDTHS[] = {640, 800, 1024, 1280, 1680, 1920, 2560};
const uint32_t WIDE_HEIGHTS[] = {480, 600, 768, 1024, 1080, 1200, 1440};

// The steps must ascend. A value beyond the last step gives 0xFFFFFFFF, which works as no upper
// limit.
template <size_t N>
uint32_t first_at_least(const uint32_t (&steps)[N], uint32_t v) {
    for (uint32_t s : steps)
        if (s >= v) return s;
    return 0xFFFFFFFF;
}

// Custom CRTC timings, and with them a chosen refresh rate or resolution, need VBE 3.0 or later.
bool vbe3() { return pxm_device.type == PXM_DEVICE_VBE && pxm_device.vbeinfo.VbeVersion >= 0x300; }

// Gathers the candidates of a request into setupmodes.
void discover(uint32_t x, uint32_t y, lim_t lim) {
    if (x == 320) {
        const uint32_t ymax_doubled = uint32_t((uint64_t(320) << 17) / ASPECT_4_3);
        if (y < 320) {
            // Both axes are doubled here: for 320x200 this looks for modes 640 wide and 400 to 480
            // lines high.
            findvesamodes({640, 640, 2 * y, ymax_doubled, lim.bppmin, lim.bppmax}, 0, PXM_MODE_DOUBLED);
            lim.xmin = lim.xmax = 320;
            lim.ymin = y;
            lim.ymax = uint32_t((uint64_t(320) << 16) / ASPECT_4_3);
        } else {
            // At 320 lines or more only the width is doubled, so the height limit starts at y
            // itself: 320x480 can be shown in 640x480.
            findvesamodes({640, 640, y, 480, lim.bppmin, lim.bppmax}, 0, PXM_MODE_DOUBLED);
            lim.xmin = lim.xmax = 320;
            lim.ymin = y;
            lim.ymax = 480;
        }
        // The limits were narrowed to a width of 320 just before, which findvgamodes insists on.
        // They also serve the search for undoubled VBE modes below.
        if (!(pxm_flags & PXM_FLAG_NOVGA)) findvgamodes(lim, 0, 0);
    } else if (x <= 640) {
        // Narrower than 320: the same window as up to 640, shown with a border.
        lim.xmin = x;
        lim.xmax = 640;
        lim.ymin = y;
        lim.ymax = 480;
    } else {
        // Rounds the request up to the next common size: a width of 900 gives xmax 1024, whose 4:3
        // height is 768, and so ymax 768.
        lim.xmax = first_at_least(WIDE_WIDTHS, x);
        lim.ymax = lim.xmax == 0xFFFFFFFF
                       ? 0xFFFFFFFF
                       : first_at_least(WIDE_HEIGHTS, uint32_t((uint64_t(lim.xmax) << 16) / ASPECT_4_3));
        lim.xmin = x;
        lim.ymin = y;
    }
    findvesamodes(lim, 0, 0);
}

void log_found(const char* title) {
    pxm_logf("%s\n", title);
    log_list(setupmodes);
    pxm_logf("%s\n\n", TABLE_SEPARATOR);
}

// Custom VBE 3.0 resolutions of the requested width, made from the VBE candidates of the
// best one's size, put in front of the candidates.
void add_custom_modes(uint32_t x, uint32_t y, uint32_t aspect, int32_t best) {
    pxm_logf("%s\n", "\n  VBE 3.0+, best.width != width -> try to make custom mode...");
    pxm_logf("%s\n", "   n | vbenum | orig_x | orig_y | bpp | new_x | new_y |");
    pxm_logf("%s\n", "  ---+--------+--------+--------+-----+-------+-------+");
    const uint32_t bx = setupmodes[size_t(best)].modeinfo.XResolution;
    const uint32_t by = setupmodes[size_t(best)].modeinfo.YResolution;
    // Collected separately so that the loop does not run over its own additions.
    std::vector<pxm_mode> custom;
    for (size_t i = 0; i < setupmodes.size(); ++i) {
        const pxm_mode& src = setupmodes[i];
        if (!src.vesa() || src.modeinfo.XResolution != bx || src.modeinfo.YResolution != by) continue;
        // A custom resolution is made by rewriting the CRT controller, which a mode that is
        // not VGA compatible does not let us reach.
        if (src.flags & PXM_MODE_NOTVGA) continue;
        pxm_mode m = src;
        // The custom mode has the requested width itself: it is not a doubled one.
        m.flags = (m.flags | PXM_MODE_CUSTOMRES) & ~PXM_MODE_DOUBLED;
        if (pxm_flags & PXM_FLAG_MULTISCAN) m.flags |= PXM_MODE_MULTISCAN;
        m.modeinfo.XResolution = uint16_t(x);
        // The height follows from the aspect and replaces the requested one: 320 wide at 16:9
        // gives 20971520 / 116508 = 180 lines. Only with "any" aspect is y kept.
        m.modeinfo.YResolution =
            aspect ? uint16_t((uint64_t(x) << (16 + (x < y ? 1 : 0))) / aspect) : uint16_t(y);
        // The record now describes the new size, whose aspect is the one asked for.
        m.aspect = aspect_of(m.modeinfo.XResolution, m.modeinfo.YResolution);
        custom.push_back(m);
        pxm_logf("  %2d |  0x%03X |  %4d  |  %4d  | %3d | %4d  | %4d  |\n", int32_t(i), src.vbenum, bx, by,
                 src.modeinfo.BitsPerPixel, m.modeinfo.XResolution, m.modeinfo.YResolution);
    }
    pxm_logf("%s\n", "  full list of custom modes:");
    log_list(custom);
    log_separator();
    // This shifts all earlier entries, so the index found before no longer fits and addmode has to
    // search again. If any custom mode was made, entry 0 is now a VBE mode and that search starts
    // from it.
    setupmodes.insert(setupmodes.begin(), custom.begin(), custom.end());
    log_found("  full list of found modes:");
    pxm_logf("%s\n", "  ---+--------+--------+--------+----------+-------+-------+");
    pxm_logf("%s\n", "  let's find best mode once more! :)");
}

// Used only when the setup screen was not shown. An 8-bit mode shows deeper surfaces in grey, a
// 15- or 16-bit mode dithers 24- and 32-bit ones, and deeper modes need no method.
void choose_conversion(pxm_mode& m, uint32_t bpp) {
    const uint32_t depth = m.modeinfo.BitsPerPixel;
    if (depth == 8)
        m.convflags = bpp != 8 ? PXM_CONV_GRAY : 0;
    else if (depth == 15 || depth == 16)
        m.convflags = bpp > 16 ? PXM_CONV_DITHER : m.convflags;
    else
        m.convflags = 0;
    if (cpuid.features_edx & CPUID_EDX_MMX) m.flags |= PXM_MODE_MMX;
}

// Conversion doubling, depth, rate, pages, padding and timings of the chosen candidate.
void settle(pxm_mode& m, int32_t best, uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate, uint32_t flags) {
    const vbe_ModeInfoBlock& info = m.modeinfo;
    const bool portrait = m.flags & PXM_MODE_PORTRAIT;
    if (m.flags & PXM_MODE_DOUBLED) {
        m.convflags |= PXM_CONV_X2;
        // Lines are doubled only for a landscape picture on a landscape mode: 320x200 on 640x400
        // doubles both axes, 320x480 on 640x480 only the width.
        if (!portrait && y < x) {
            m.convflags |= PXM_CONV_Y2;
            // Doubling is otherwise left to the CRT controller in modehack_steps, which is out of
            // reach in a mode without VGA registers.
            if ((m.convflags & PXM_CONV_DITHER) || (m.flags & PXM_MODE_NOTVGA)) m.convflags |= PXM_CONV_SOFTY2;
        }
    }
    m.bpp = bpp;
    // Before VBE 3.0 the rate of a VBE mode cannot be chosen, so 0 leaves it to the BIOS. The
    // exception is a VGA-compatible mode 320 wide, whose timing tweak_vga_registers can still
    // change.
    m.rate = (!vbe3() && m.vesa() && ((m.flags & PXM_MODE_NOTVGA) || info.XResolution != 320)) ? 0 : rate;
    // A custom resolution is made from CRTC timings, so it always has a refresh rate.
    if ((m.flags & PXM_MODE_CUSTOMRES) && !m.rate) m.rate = 60;
    // The BIOS field is the page count less one. setmode later lowers the number to what fits in
    // video memory.
    m.pages = (flags & PXM_REQ_ALLPAGES) ? info.NumberOfImagePages + 1u : 1u;
    if (vbe3() && m.vesa() && m.rate) m.flags |= PXM_MODE_CUSTOMCRTC;
    if (!portrait && y > x) {
        m.width = 2 * x;
        m.height = y;
    } else {
        m.width = (m.convflags & PXM_CONV_X2) ? 2 * x : x;
        m.height = (m.convflags & PXM_CONV_Y2) ? 2 * y : y;
    }
    // The paddings below are unsigned differences and would wrap if the picture were larger than
    // the mode.
    if (m.width > info.XResolution || m.height > info.YResolution)
        throw pxm_exception::request(-11, best, x, y, bpp, "can't find suitable mode");
    m.xpad = (info.XResolution - m.width) / 2;
    const bool crtc_y2 = (m.convflags & PXM_CONV_Y2) && !(m.convflags & PXM_CONV_SOFTY2);
    // When the CRT controller doubles lines, each padding line is shown twice too, so half as many
    // are needed: 320x200 in 640x480 gives (480 - 400) / 4 = 20 lines, seen as 40.
    m.ypad = (info.YResolution - m.height) / (crtc_y2 ? 4 : 2);
    pxm_logf(" mode %d -> %dx%d %dbpp  %dhz, padding: %d, %d\n", best, m.width, m.height, m.bpp, m.rate, m.xpad,
             m.ypad);
    if (m.flags & PXM_MODE_CUSTOMCRTC) {
        // Low resolutions are scanned more than once per line: 240 lines become 480. The multiscan
        // case below shows 180 lines four times each, for 720.
        m.vmul = info.YResolution <= 384 ? 2 : 1;
        uint32_t lines = info.YResolution * m.vmul;
        if ((m.flags & PXM_MODE_MULTISCAN) && info.YResolution == 180) {
            m.convflags |= PXM_CONV_MULTISCAN;
            m.vmul = 720 / 180;
            lines = 720;
        }
        if (pxm_cvt_timings(&m.crtc, m.vbenum, info.XResolution, lines, float(m.rate),
                            info.YResolution <= 384 ? PXM_CVT_DOUBLESCAN : 0, false, false))
            throw pxm_exception::request(-11, best, x, y, bpp, "can't calculate CVT timings for target mode");
    }
}

// Collects candidates, sorts them, searches, perhaps adds custom modes and searches again, then
// settles the winner and registers a copy. Every failure leaves as an exception before the push,
// so a failed request registers nothing.
int32_t addmode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate, uint32_t flags) {
    pxm_logf("  x = %d, y = %d, bpp = %d, rate = %d, flags = 0x%X\n", x, y, bpp, rate, flags);
    int32_t best = -1;
    const uint32_t aspect = ASPECTS[(flags & PXM_REQ_ASPECT) >> 8];
    if (flags & PXM_REQ_REFUSED) throw pxm_exception(1, "don't even try to request non-VGA mode ;)");

    setupmodes.clear();
    // Depths from 8 bits up to the request are accepted. A request for 24 also admits 32-bit
    // modes, and one for 15 admits 16-bit ones.
    lim_t lim = {0, 0, 0, 0, 8, bpp == 24 ? 32u : bpp == 15 ? 16u : bpp};
    discover(x, y, lim);
    if (setupmodes.empty())
        throw pxm_exception::request(-12, -1, x, y, bpp, "can't find suitable mode");

    // The sort is stable, so the last key weighs most: the result is ordered by device, then
    // width, height and depth. findbestmode relies on it for its starting device and for ties.
    for (mode_order_t order : {bpp_sort, y_sort, x_sort, dev_sort}) sortmodes(setupmodes, order);
    log_found("  full list of found modes:");

    const bool autofind = !(pxm_flags & PXM_FLAG_NOAUTOFIND);
    // With the automatic search off, best stays -1, which skips the custom modes and leads to the
    // setup screen.
    if (autofind) best = findbestmode(x, y, bpp, flags, aspect);

    if (!(pxm_flags & PXM_FLAG_NOCUSTOM) && vbe3() && best != -1 &&
        ((pxm_flags & (PXM_FLAG_FORCECUSTOM | PXM_FLAG_MULTISCAN)) ||
         setupmodes[size_t(best)].modeinfo.XResolution != x)) {
        add_custom_modes(x, y, aspect, best);
        if (autofind) best = findbestmode(x, y, bpp, flags, aspect);
    }

    if ((flags & PXM_REQ_SETUP) || (pxm_flags & PXM_FLAG_MANUAL) || best == -1) {
        pxm_logf(" automode = %d\n", best);
        best = pxm_setup(x, y, bpp, best, rate);
    } else {
        choose_conversion(setupmodes[size_t(best)], bpp);
    }

    if (best < 0) {
        if (best == -3) {
            pxm_exception e(-21, "user break");
            e.secondary_code = -3;
            throw e;
        }
        throw pxm_exception::request(-11, best, x, y, bpp, "can't find suitable mode");
    }
    // The index may come from the setup screen, so it is checked before it is used on the list.
    if (size_t(best) >= setupmodes.size())
        throw pxm_exception::request(-11, best, x, y, bpp, "can't find suitable mode");

    // settle changes the candidate in place; the registered mode is a copy and survives the
    // clearing of setupmodes by the next request.
    pxm_mode& m = setupmodes[size_t(best)];
    settle(m, best, x, y, bpp, rate, flags);
    modes.push_back(m);
    pxm_logf("  selected mode: 0x%X\n", best);
    return int32_t(modes.size() - 1);
}

}  // namespace

}  // namespace __pxm_mode

using namespace __pxm_mode;

// The pointer stays good while further modes are registered, since modes only grows at its end.
pxm_mode* pxm_getmodestruct(int32_t index) {
    if (index < 0 || size_t(index) >= modes.size()) return nullptr;
    return &modes[size_t(index)];
}

pxm_mode* pxm_getcurrentmodestruct() { return curmode; }

// No exception gets past this function: a pxm_exception becomes its own code and any other
// standard exception -8, each with its message reported.
int32_t pxm_addmode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate, uint32_t flags) {
    pxm_logf("\npxm_addmode(): ---------start--------\n");
    try {
        const int32_t index = addmode(x, y, bpp, rate, flags);
        pxm_logf("\npxm_addmode(): ----------end---------\n");
        return index;
    } catch (pxm_exception& e) {
        pxm_report(e.what());
        pxm_logf("\npxm_addmode(): ----------end---------\n");
        return e.code;
    } catch (std::exception& e) {
        pxm_report(e.what());
        pxm_logf("pxm_addmode(): ----------end---------\n");
        return -8;
    }
}

int32_t pxm_addmode(const char*, uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate, uint32_t flags) {
    return pxm_addmode(x, y, bpp, rate, flags);
}
