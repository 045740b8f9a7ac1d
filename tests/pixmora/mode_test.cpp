// Mode records and the search: the VGA candidates the library describes itself, the sort
// order, the best-mode choice on made-up candidate lists, and registration of a request on
// a VGA-only machine, with the log rows it writes.
#include <algorithm>
#include <string>
#include <vector>

#include "board/board.h"
#include "pixmora/mode.h"
#include "pixmora_fixture.h"

using namespace __pxm_mode;

namespace {

// Every search and choice in these tests goes through the global setupmodes list. The fixture
// empties it after the base set-up and again before the base tear-down, so one test's candidates
// cannot be counted or chosen in the next.
class ModeTest : public PixmoraTest {
protected:
    void SetUp() override {
        PixmoraTest::SetUp();
        setupmodes.clear();
    }
    void TearDown() override {
        setupmodes.clear();
        PixmoraTest::TearDown();
    }
};

// One height range and the candidates it must give. The three vectors run in parallel, one entry
// per candidate, so they must have equal lengths.
struct vga_case {
    uint32_t ymin, ymax;
    std::vector<uint32_t> heights;  // of the candidates, in order
    std::vector<uint32_t> pages;    // NumberOfImagePages + 1
    std::vector<bool> planar;
};

// Both ends of a range count: 400..400 still finds the 400-line mode, and 201..239 falls between
// two heights and finds none. Height 200 gives two entries, chained first and then planar. Page
// counts follow from the memory within reach: planar 320x240 takes 76800 bytes, so 256 KiB holds 3
// whole pages, while a chained 320x200 page of 64000 bytes fits once in 64 KiB.
const vga_case VGA_CASES[] = {
    {200, 240, {200, 200, 240}, {1, 4, 3}, {false, true, true}},
    {200, 480, {200, 200, 240, 400, 480}, {1, 4, 3, 2, 1}, {false, true, true, true, true}},
    {240, 480, {240, 400, 480}, {3, 2, 1}, {true, true, true}},
    {201, 239, {}, {}, {}},
    {400, 400, {400}, {2}, {true}},
};

}  // namespace

TEST_F(ModeTest, VgaCandidatesOfA320WideSearch) {
    for (const vga_case& c : VGA_CASES) {
        SCOPED_TRACE(std::to_string(c.ymin) + ".." + std::to_string(c.ymax));
        setupmodes.clear();
        // The limits are the lowest and highest width, height and depth, in that order.
        EXPECT_EQ(findvgamodes({320, 320, c.ymin, c.ymax, 8, 8}, 0, 0), 0);
        // This has to be an ASSERT, because the loop below uses the list's size to index the
        // expected vectors.
        ASSERT_EQ(setupmodes.size(), c.heights.size());
        for (size_t i = 0; i < setupmodes.size(); ++i) {
            const pxm_mode& m = setupmodes[i];
            const vbe_ModeInfoBlock& info = m.modeinfo;
            EXPECT_EQ(info.YResolution, c.heights[i]);
            EXPECT_EQ(info.XResolution, 320);
            EXPECT_EQ(info.BytesPerScanLine, 320);
            EXPECT_EQ(info.BitsPerPixel, 8);
            // In VBE terms 0x19 is bits 0, 3 and 4: supported, colour and graphics.
            EXPECT_EQ(info.ModeAttributes, 0x19);
            EXPECT_EQ(info.PhysBasePtr, 0xA0000u);
            EXPECT_EQ(info.NumberOfImagePages + 1u, c.pages[i]);
            // VBE memory model 4 is packed pixel and 5 is the unchained 256-colour layout, which
            // spreads the pixels over four planes.
            EXPECT_EQ(info.MemoryModel, c.planar[i] ? 5 : 4);
            EXPECT_EQ(info.NumberOfPlanes, c.planar[i] ? 4 : 1);
            EXPECT_EQ(m.vbenum, 0x13u);
            EXPECT_EQ(m.ymul, 1u);
            // TotalMemory counts 64 KiB blocks, so 4 means 256 KiB. The unary plus hands the macro
            // a promoted copy instead of binding its reference parameter to the struct member.
            EXPECT_EQ(+m.vbeinfo.TotalMemory, 4);
            EXPECT_EQ((m.flags & PXM_MODE_PLANAR) != 0, c.planar[i]);
            EXPECT_EQ((m.flags & PXM_MODE_PORTRAIT) != 0, c.heights[i] > 320);
            EXPECT_FALSE(m.vesa());
            // 16.16 width over height, doubled for a portrait mode: 320x480 shows as 4:3.
            const uint32_t h = c.heights[i];
            // Shifting by 17 instead of 16 does the doubling before the division, so no precision
            // is lost. For 320x480 this is 41943040 / 480 = 87381, and for 320x200 it is 20971520
            // / 200 = 104857.
            const uint32_t aspect = h > 320 ? (320u << 17) / h : (320u << 16) / h;
            EXPECT_EQ(m.aspect, aspect);
            if (h == 480) {
                EXPECT_EQ(m.aspect, 87381u);
            }
        }
    }
}

TEST_F(ModeTest, VgaSearchAcceptsOnly320WideRequests) {
    try {
        findvgamodes({640, 640, 200, 480, 8, 8}, 0, 0);
        // FAIL() also returns from the test, so the checks after the handler run only when the
        // exception was thrown.
        FAIL() << "a 640-wide VGA search went through";
    } catch (pxm_exception& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_STREQ(e.what(), "error: findvgamodes() accepts only 320-wide modes");
    }
    // The refused search must not leave a partial list behind.
    EXPECT_TRUE(setupmodes.empty());
    // A width range of 320..640 goes through, unlike 640..640 above. The two results are the
    // chained and the planar 320x200.
    EXPECT_EQ(findvgamodes({320, 640, 200, 200, 8, 8}, 0, PXM_MODE_DOUBLED), 0);
    ASSERT_EQ(setupmodes.size(), 2u);
    EXPECT_NE(setupmodes[0].flags & PXM_MODE_DOUBLED, 0u);  // the extra flags go along
}

// ---- sort order -----------------------------------------------------------------------

namespace {

// Builds a record with just the fields set that tell these candidates apart. The height must not
// be zero, since the aspect divides by it, and the width must stay below 32768 for the 17-bit
// shift to fit in 32 bits.
pxm_mode candidate(bool vbe, uint32_t x, uint32_t y, uint32_t bpp, uint32_t tag, uint32_t flags = 0) {
    pxm_mode m;
    m.flags = (vbe ? PXM_MODE_VESA : 0) | flags;
    m.modeinfo.XResolution = uint16_t(x);
    m.modeinfo.YResolution = uint16_t(y);
    m.modeinfo.BitsPerPixel = uint8_t(bpp);
    m.vbenum = tag;  // identifies the entry
    m.aspect = y > x ? (x << 17) / y : (x << 16) / y;
    m.ymul = 1;
    return m;
}

// Sorts by the least important key first. Each later pass keeps the order of equal entries, so the
// last one, by device, weighs most and depth only decides between modes of the same device, width
// and height. Changing the order of the passes changes the result.
void sort_as_addmode(std::vector<pxm_mode>& list) {
    for (mode_order_t order : {bpp_sort, y_sort, x_sort, dev_sort}) sortmodes(list, order);
}

}  // namespace

TEST_F(ModeTest, SortPutsVgaFirstThenWidthHeightDepthAndKeepsTies) {
    std::vector<pxm_mode> list = {
        candidate(true, 640, 480, 16, 1),  candidate(true, 640, 480, 8, 2), candidate(false, 320, 240, 8, 3),
        candidate(true, 320, 200, 32, 4),  candidate(true, 640, 400, 8, 5), candidate(false, 320, 200, 8, 6),
        candidate(true, 640, 480, 8, 7),   candidate(false, 320, 200, 8, 8), candidate(true, 800, 600, 8, 9),
        candidate(true, 320, 200, 15, 10),
    };
    sort_as_addmode(list);
    std::vector<uint32_t> order;
    for (const pxm_mode& m : list) order.push_back(m.vbenum);
    // VGA by height (equal ones in discovery order), then VBE by width, height, depth;
    // the two equal 640x480x8 keep their order.
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 8, 3, 10, 4, 5, 2, 7, 1, 9}));

    // The same order checked pairwise against the rule itself.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        const pxm_mode &a = list[i], &b = list[i + 1];
        // Tuples compare from left to right and false is below true, so VGA entries come before
        // all VBE ones. The check is "less or equal" because the list holds two pairs with equal
        // keys: tags 6 and 8, and tags 2 and 7.
        const auto key = [](const pxm_mode& m) {
            return std::make_tuple(m.vesa(), m.modeinfo.XResolution, m.modeinfo.YResolution, m.modeinfo.BitsPerPixel);
        };
        EXPECT_LE(key(a), key(b)) << i;
    }
}

// An empty list and a single entry have no neighbours to compare and must come through unchanged.
TEST_F(ModeTest, SortOfShortLists) {
    std::vector<pxm_mode> none;
    sortmodes(none, x_sort);
    EXPECT_TRUE(none.empty());
    std::vector<pxm_mode> one = {candidate(true, 640, 480, 8, 1)};
    sortmodes(one, dev_sort);
    EXPECT_EQ(one[0].vbenum, 1u);
}

// ---- best-mode choice -----------------------------------------------------------------

namespace {

struct best_case {
    const char* name;
    std::vector<pxm_mode> candidates;  // already in sort order
    uint32_t x, y, bpp, flags;
    // Index into candidates, not a mode number; -1 when no candidate may be used.
    int32_t best;
};

// 4/3 in 16.16 fixed point: 65536 * 4 / 3 = 87381.33, cut to 87381, which the log shows as
// 0x15555.
constexpr uint32_t ASPECT_4_3 = 87381;

// The "doubled vbe only" row shows aspect outweighing size: halved, 640x400 is exactly the wanted
// 320x200, but its aspect is 104857, so 640x480 with 87381 wins despite being 40 lines off.
std::vector<best_case> best_cases() {
    return {
        // Chained and planar 320x200 tie in every distance: the later one wins.
        {"vga only",
         {candidate(false, 320, 200, 8, 0x13), candidate(false, 320, 200, 8, 0x13, PXM_MODE_PLANAR),
          candidate(false, 320, 240, 8, 0x13, PXM_MODE_PLANAR)},
         320, 200, 8, 0, 1},
        {"vga before doubled vbe",
         {candidate(false, 320, 200, 8, 0x13), candidate(false, 320, 200, 8, 0x13, PXM_MODE_PLANAR),
          candidate(true, 640, 400, 8, 0x100, PXM_MODE_DOUBLED), candidate(true, 640, 480, 8, 0x101, PXM_MODE_DOUBLED)},
         320, 200, 8, 0, 1},
        // Without VGA modes the doubled 640x480 is the one of the wanted 4:3 aspect.
        {"doubled vbe only",
         {candidate(true, 640, 400, 8, 0x100, PXM_MODE_DOUBLED), candidate(true, 640, 480, 8, 0x101, PXM_MODE_DOUBLED)},
         320, 200, 8, 0, 1},
        // Any aspect: a best's own (doubled) width is compared unhalved, so the later
        // doubled candidate wins even though it is further from the request.
        {"any aspect",
         {candidate(true, 640, 400, 8, 0x100, PXM_MODE_DOUBLED), candidate(true, 640, 480, 8, 0x101, PXM_MODE_DOUBLED)},
         320, 200, 8, 0x300, 1},
        {"unusable never",
         {candidate(true, 640, 480, 8, 0x101, PXM_MODE_UNUSABLE)}, 640, 480, 8, 0, -1},
        {"unusable skipped",
         {candidate(true, 640, 480, 8, 0x101), candidate(true, 640, 480, 8, 0x111, PXM_MODE_UNUSABLE)}, 640, 480, 8,
         0, 0},
        // A smaller depth distance decides between equal sizes.
        {"depth",
         {candidate(true, 640, 480, 8, 0x101), candidate(true, 640, 480, 16, 0x111), candidate(true, 640, 480, 32, 0x112)},
         640, 480, 16, 0, 1},
        {"exact size",
         {candidate(true, 640, 480, 8, 0x101), candidate(true, 800, 600, 8, 0x103)}, 800, 600, 8, 0, 1},
        {"nothing", {}, 320, 200, 8, 0, -1},
    };
}

}  // namespace

TEST_F(ModeTest, BestModeTable) {
    for (const best_case& c : best_cases()) {
        SCOPED_TRACE(c.name);
        // findbestmode() takes no list; it searches setupmodes, and the index it returns refers to
        // that list.
        setupmodes = c.candidates;
        // Both bits of 0x300 must be set for the aspect to be ignored, which is passed on as zero.
        const uint32_t aspect = (c.flags & 0x300) == 0x300 ? 0 : ASPECT_4_3;
        EXPECT_EQ(findbestmode(c.x, c.y, c.bpp, c.flags, aspect), c.best);
    }
}

// ---- registration on a VGA-only machine ------------------------------------------------

TEST_F(ModeTest, ProgramRequestOnVgaPicksPlanarWithFourPages) {
    // The options must be in the environment before init(), which starts the library with them.
    // The log name is relative, so the file lands in the test's temporary folder.
    set_pixmora("novbe log:px.log");
    init(0);
    const int32_t index = pxm_addmode(320, 200, 8, 60, 0x41000400);
    // Zero is the index of the first registered mode here, and the calls below look the record up
    // by it.
    ASSERT_EQ(index, 0);
    const pxm_mode* m = pxm_getmodestruct(index);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pxm_getmodestruct(1), nullptr);
    EXPECT_EQ(pxm_getmodestruct(-1), nullptr);
    // Adding a mode does not set it, so there is no current mode yet.
    EXPECT_EQ(pxm_getcurrentmodestruct(), nullptr);
    EXPECT_FALSE(m->vesa());
    // Compared as a whole, so no other flag may be set. PLANAR comes from the tie between the two
    // 320x200 candidates, which the later one wins; MMX comes from the virtual CPU, as the options
    // do not switch it off.
    EXPECT_EQ(m->flags, PXM_MODE_PLANAR | PXM_MODE_MMX);
    EXPECT_EQ(+m->modeinfo.YResolution, 200);
    EXPECT_EQ(m->pages, 4u);
    EXPECT_EQ(m->rate, 60u);
    EXPECT_EQ(m->width, 320u);
    EXPECT_EQ(m->height, 200u);
    EXPECT_EQ(m->bpp, 8u);
    EXPECT_EQ(m->xpad, 0u);
    EXPECT_EQ(m->ypad, 0u);
    EXPECT_EQ(m->convflags, 0u);
    EXPECT_EQ(setupmodes.size(), 3u);  // kept for the setup screen
    // Stops the library before the log is read. It also clears the fixture's started flag, so the
    // tear-down does not stop it a second time.
    done();
    const std::string log = read_file("px.log");
    // Each piece must appear in the log exactly, but the order of the pieces is not checked. The
    // 40 in the row for i = 2 is the height distance 240 - 200. "mode 1" is the index in the
    // candidate list, while the registered mode got index 0.
    const char* rows[] = {
        "\npxm_addmode(): ---------start--------\n"
        "  x = 320, y = 200, bpp = 8, rate = 60, flags = 0x41000400\n"
        "\nfindvgamodes(): ---------start--------\n"
        "  limits: x in [320, 320], y in [200, 240], bpp in [8, 8], flags = 0x0\n"
        "\n  finding modes...\n"
        "   n | vbenum |   x  |   y  | bpp |   flags    |\n"
        "  ---+--------+------+------+-----+------------+\n"
        "   0 |  0x013 |  320 |  200 |   8 | 0x00000000 |\n"
        "   1 |  0x013 |  320 |  200 |   8 | 0x00000010 |\n"
        "   2 |  0x013 |  320 |  240 |   8 | 0x00000010 |\n"
        "  ---+--------+------+------+-----+------------+\n"
        "\nfindvgamodes(): ----------end---------\n"
        "  full list of found modes:\n",
        "  find best matching mode:\n  aspect = 0x15555, ignore aspect - 1\n",
        "  bests: 0 -> 0x0 0bpp\n  i = 0, dists: 0, 0, 0, 320, 200, 8, 0x19999\n",
        "  i = 2, dists: 0, 40, 0, 0, 0, 0, 0x15555\n",
        " mode 1 -> 320x200 8bpp  60hz, padding: 0, 0\n  selected mode: 0x1\n\npxm_addmode(): ----------end---------\n",
    };
    for (const char* row : rows) EXPECT_NE(log.find(row), std::string::npos) << row << "\nin\n" << log;
}

TEST_F(ModeTest, RequestErrors) {
    set_pixmora("novbe log:px.log");
    init(0);
    // Capturing starts after init(), so the text compared below holds only what the three requests
    // print.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pxm_addmode(320, 200, 8, 60, 0x20), 1);
    EXPECT_EQ(pxm_addmode(640, 480, 8, 0, 0), -12);  // no VBE: nothing that wide
    EXPECT_EQ(pxm_addmode(320, 250, 8, 0, 0), -12);  // between the VGA heights
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "error: don't even try to request non-VGA mode ;)\n"
              "mode 640x480 8bpp adding error: can't find suitable mode\n"
              "mode 320x250 8bpp adding error: can't find suitable mode\n");
    // None of the refused requests may leave a record, so even index 0 is still free.
    EXPECT_EQ(pxm_getmodestruct(0), nullptr);
    done();
    const std::string log = read_file("px.log");
    // The closing row is written on the error path too, right after the message.
    EXPECT_NE(log.find("error: don't even try to request non-VGA mode ;)\n\npxm_addmode(): ----------end---------\n"),
              std::string::npos);
}

TEST_F(ModeTest, DepthLimitsOfTheSearch) {
    struct {
        uint32_t bpp;
        const char* limits;
    } cases[] = {{24, "bpp in [8, 32]"}, {15, "bpp in [8, 16]"}, {16, "bpp in [8, 16]"}, {8, "bpp in [8, 8]"}};
    set_pixmora("novbe log:px.log");
    init(0);
    // The returned indexes do not matter here; only the limits each search logs are checked. The
    // lower limit stays 8 for every depth, and a 15-bit request searches up to 16, a 24-bit one up
    // to 32.
    for (auto c : cases) pxm_addmode(320, 200, c.bpp, 0, 0);
    done();
    const std::string log = read_file("px.log");
    for (auto c : cases) EXPECT_NE(log.find(c.limits), std::string::npos) << c.bpp;
}

// A truecolour request on an 8-bit VGA mode is shown in grey.
TEST_F(ModeTest, AutomaticConversionChoice) {
    struct {
        uint32_t bpp;
        uint32_t convflags;
    } cases[] = {{8, 0}, {32, PXM_CONV_GRAY}, {16, PXM_CONV_GRAY}};
    set_pixmora("novbe nommx");
    init(0);
    for (auto c : cases) {
        const int32_t i = pxm_addmode(320, 200, c.bpp, 0, 0x400);
        ASSERT_GE(i, 0);
        EXPECT_EQ(pxm_getmodestruct(i)->convflags, c.convflags) << c.bpp;
        EXPECT_EQ(pxm_getmodestruct(i)->flags & PXM_MODE_MMX, 0u);  // NOMMX
        // The record keeps the depth the program asked for, not the 8 bits of the VGA mode beneath
        // it; convflags covers the difference.
        EXPECT_EQ(pxm_getmodestruct(i)->bpp, c.bpp);
    }
    // A requested rate of 0 stays 0 and is not replaced by the mode's real refresh rate.
    EXPECT_EQ(pxm_getmodestruct(0)->rate, 0u);
}

// NOAUTOFIND leaves the choice to the setup screen, where "@" takes the automatic choice:
// there is none, so the request has no mode.
TEST_F(ModeTest, NoautofindAsksTheSetupScreen) {
    set_pixmora("novbe noautofind log:px.log");
    init(0);
    // The key has to be queued before the request, because the setup screen runs inside
    // pxm_addmode() and reads it there.
    kbd_push(&machine_board()->keyboard, '@');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The code is -11, not the -12 that RequestErrors gets when the automatic search finds
    // nothing.
    EXPECT_EQ(pxm_addmode(320, 200, 8, 60, 0), -11);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    done();
    const std::string log = read_file("px.log");
    // The search's heading must be missing, which shows that the automatic choice was never tried.
    EXPECT_EQ(log.find("find best matching mode"), std::string::npos);
    EXPECT_NE(log.find(" automode = -1\n"), std::string::npos);
}

// Registered modes stay where they are while more are added, so the current mode's
// record and every index stay valid.
TEST_F(ModeTest, RegisteredModesStayInPlace) {
    set_pixmora("novbe");
    init(0);
    ASSERT_EQ(pxm_addmode(320, 200, 8, 0, 0), 0);
    const pxm_mode* first = pxm_getmodestruct(0);
    // Equal requests are not merged: each of the 99 gets a new record and the next index.
    for (int i = 1; i < 100; ++i) ASSERT_EQ(pxm_addmode(320, 240, 8, 0, 0), i);
    // Compares addresses, not contents: a container that moved its elements while growing would
    // fail here.
    EXPECT_EQ(pxm_getmodestruct(0), first);
    init(0);  // a new start empties the list
    EXPECT_EQ(pxm_getmodestruct(0), nullptr);
}
