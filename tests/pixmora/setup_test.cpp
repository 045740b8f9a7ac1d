// The setup screen's lists and picking: the resolutions, depths and option values that a
// request's candidates allow, what a change of resolution resets, the candidate that the
// choices pick and what they write into it, the scripted selection and its errors; and
// the text operations that draw the dialog into the colour text buffer.
#include <algorithm>
#include <string>
#include <vector>

#include "setup_fixture.h"

using namespace __pxm_setup;
using __pxm_mode::setupmodes;

namespace {

std::vector<int32_t> values(int32_t item) { return menu[item].values; }

// The VGA list, then VBE candidates as a VBE 3.0 card with an 8-bit DAC lists them for a
// 320x200 request, sorted, with one custom resolution in front as the custom-mode step
// puts it. setupmodes then holds:
//   0 0x1C0 320x240x8 custom   1 VGA 320x200 chained   2 VGA 320x200 planar
//   3 VGA 320x240 planar       4 0x130 320x200x8       5 0x136 320x240x16 banked
//   6 0x100 640x400x8 doubled  7 0x101 640x480x8 doubled  8 0x199 the same, unusable
//   9 0x111 640x480x16 doubled 10 0x112 the same, not VGA compatible
// and the resolution entries are
//   0 VGA 320x200  1 VGA 320x240  2 320x240 custom  3 320x200  4 320x240  5 640x400
//   6 640x480  7 640x480 (not VGA compatible)
void vbe_candidates() {
    SetupTest::vbe_device(0x300, 0x1);
    SetupTest::vga_candidates();
    const uint32_t D = PXM_MODE_DOUBLED;
    for (const pxm_mode& m : {SetupTest::vbe_mode(640, 400, 8, D, 0x100), SetupTest::vbe_mode(640, 480, 8, D, 0x101),
                              SetupTest::vbe_mode(640, 480, 8, D | PXM_MODE_UNUSABLE, 0x199),
                              SetupTest::vbe_mode(640, 480, 16, D, 0x111),
                              SetupTest::vbe_mode(640, 480, 16, D | PXM_MODE_NOTVGA | PXM_MODE_NOVSYNC | PXM_MODE_MMX,
                                                  0x112),
                              SetupTest::vbe_mode(320, 200, 8, 0, 0x130),
                              SetupTest::vbe_mode(320, 240, 16, PXM_MODE_BANKED, 0x136)})
        setupmodes.push_back(m);
    SetupTest::sort_candidates();
    setupmodes.insert(setupmodes.begin(), SetupTest::vbe_mode(320, 240, 8, PXM_MODE_CUSTOMRES, 0x1C0));
}

// Chooses as the dialog would: a resolution entry, then a depth, then option values (-1
// keeps an item's first value).
struct choice_t {
    int32_t entry, bpp;
    int32_t vsync, buffer, rate, memmodel, mmxblt, dither, widepal;
};

void choose(const choice_t& c, uint32_t& rate) {
    menu[ITEM_RES].sel = c.entry;
    rescanbpp(c.entry);
    const auto at = std::find(menu[ITEM_BPP].values.begin(), menu[ITEM_BPP].values.end(), c.bpp);
    ASSERT_NE(at, menu[ITEM_BPP].values.end()) << "depth " << c.bpp;
    menu[ITEM_BPP].sel = int32_t(at - menu[ITEM_BPP].values.begin());
    rescanflags(rate);
    const int32_t options[] = {c.vsync, c.buffer, c.rate, c.memmodel, c.mmxblt, c.dither, c.widepal};
    for (int32_t k = 0; k < 7; ++k) {
        if (options[k] < 0) continue;
        menuitem_t& item = menu[ITEM_VSYNC + k];
        const auto v = std::find(item.values.begin(), item.values.end(), options[k]);
        ASSERT_NE(v, item.values.end()) << item.name << " " << options[k];
        item.sel = int32_t(v - item.values.begin());
    }
}

}  // namespace

// ---- what the lists offer ------------------------------------------------------------

// The program's request on a plain VGA card.
TEST_F(SetupTest, ProgramRequestOnVgaOnly) {
    vga_candidates();
    uint32_t rate = 60;
    initlists(320, 200, 8, 1, rate);  // 1: the planar 320x200 the automatic search takes
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].x, 320u);
    EXPECT_EQ(res[0].y, 200u);
    EXPECT_EQ(res[0].flags, RES_VGA | RES_REQUESTED);
    EXPECT_EQ(res[0].memmodel, 0u);  // the chained mode 13h came first
    EXPECT_EQ(res[1].y, 240u);
    EXPECT_EQ(res[1].flags, RES_VGA | RES_LETTERBOX);
    EXPECT_EQ(res[1].memmodel, PXM_MODE_PLANAR);
    EXPECT_EQ(values(ITEM_RES), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(menu[ITEM_RES].sel, 0);
    EXPECT_EQ(cur.item, ITEM_RES);
    EXPECT_EQ(cur.row, 0);

    EXPECT_EQ(values(ITEM_BPP), (std::vector<int32_t>{8}));
    EXPECT_EQ(values(ITEM_VSYNC), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(values(ITEM_BUFFER), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(values(ITEM_RATE), (std::vector<int32_t>{RATE_DEFAULT, RATE_60}));  // no custom rate
    EXPECT_EQ(chosen(ITEM_RATE), RATE_60);
    EXPECT_EQ(values(ITEM_MEMMODEL), (std::vector<int32_t>{MEM_LINEAR, MEM_PLANAR}));
    EXPECT_EQ(values(ITEM_MMXBLT), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(values(ITEM_WIDEPAL), (std::vector<int32_t>{0}));  // no "on" on VGA
    EXPECT_TRUE(menu[ITEM_WIDEPAL].visible);
    EXPECT_FALSE(menu[ITEM_DITHER].visible);
    const int32_t saved[ITEMS] = {0, 8, 1, 0, RATE_60, MEM_LINEAR, 1, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(saved), std::end(saved), selbuf));

    // The 240-line entry: only planar memory, no 60 Hz tweak.
    menu[ITEM_RES].sel = 1;
    rescanbpp(1);
    rescanflags(rate);
    EXPECT_EQ(values(ITEM_BPP), (std::vector<int32_t>{8}));
    EXPECT_EQ(values(ITEM_RATE), (std::vector<int32_t>{RATE_DEFAULT}));
    EXPECT_EQ(values(ITEM_MEMMODEL), (std::vector<int32_t>{MEM_PLANAR}));
}

// Without an automatic choice the last candidate's resolution is preselected.
TEST_F(SetupTest, NoAutomaticChoicePreselectsTheLastCandidate) {
    vga_candidates();
    uint32_t rate = 0;
    initlists(320, 200, 8, -1, rate);
    EXPECT_EQ(menu[ITEM_RES].sel, 1);
    EXPECT_EQ(cur.row, 1);
    EXPECT_EQ(chosen(ITEM_RATE), RATE_DEFAULT);
}

TEST_F(SetupTest, DepthsOfTheVgaEntries) {
    struct {
        uint32_t request;
        int32_t entry;
        std::vector<int32_t> depths;
    } cases[] = {
        {32, 0, {18, 12, 8}}, {24, 0, {18, 12, 8}}, {32, 1, {12, 8}}, {16, 0, {12, 8}},
        {15, 1, {12, 8}},     {8, 0, {8}},          {8, 1, {8}},
    };
    vga_candidates();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + " bpp, entry " + std::to_string(c.entry));
        uint32_t rate = 0;
        initlists(320, 200, c.request, 1, rate);
        rescanbpp(c.entry);
        EXPECT_EQ(values(ITEM_BPP), c.depths);
    }
}

TEST_F(SetupTest, ResolutionEntriesOfVgaAndVbeCandidates) {
    vbe_candidates();
    uint32_t rate = 60;
    initlists(320, 200, 32, 7, rate);  // 7: 0x101, 640x480
    struct {
        uint32_t x, y, flags, memmodel;
    } want[] = {
        {320, 200, RES_VGA | RES_REQUESTED, 0},
        {320, 240, RES_VGA | RES_LETTERBOX, PXM_MODE_PLANAR},
        {320, 240, RES_CUSTOM | RES_VGAREGS | RES_LETTERBOX, 0},
        {320, 200, RES_VGAREGS | RES_REQUESTED, 0},
        {320, 240, RES_VGAREGS | RES_LETTERBOX, PXM_MODE_BANKED},
        {640, 400, RES_VGAREGS | RES_DOUBLED, 0},
        {640, 480, RES_VGAREGS | RES_DOUBLED, 0},  // the unusable 0x199 and 0x111 add nothing
        {640, 480, RES_DOUBLED, 0},                // 0x112 is not VGA compatible
    };
    ASSERT_EQ(res.size(), std::size(want));
    for (size_t i = 0; i < res.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(res[i].x, want[i].x);
        EXPECT_EQ(res[i].y, want[i].y);
        EXPECT_EQ(res[i].flags, want[i].flags);
        EXPECT_EQ(res[i].memmodel, want[i].memmodel);
    }
    // Both 640x480 entries match the automatic choice's size: the last one is preselected.
    EXPECT_EQ(menu[ITEM_RES].sel, 7);

    // A VGA automatic choice preselects the VBE entry of the same size.
    initlists(320, 200, 32, 2, rate);
    EXPECT_EQ(menu[ITEM_RES].sel, 3);
}

TEST_F(SetupTest, OptionValuesOfVbeEntries) {
    struct {
        int32_t entry, bpp;
        uint32_t request, rate;
        bool mmx;
        std::vector<int32_t> depths, rates, memmodels, dither, widepal;
        int32_t rate_sel;
        bool dither_visible, widepal_visible;
    } cases[] = {
        // 320x200 on VBE: 60 Hz tweak and the custom rate; an 8-bit DAC.
        {3, 8, 32, 60, true, {8}, {0, 1, 2}, {0, 1}, {0}, {1, 0}, 1, false, true},
        {3, 8, 32, 75, true, {8}, {0, 1, 2}, {0, 1}, {0}, {1, 0}, 0, false, true},
        // A banked-only entry offers banked alone.
        {4, 16, 32, 60, true, {16, 8}, {0, 2}, {1}, {1, 0}, {1, 0}, 0, true, false},
        {4, 16, 32, 60, false, {16, 8}, {0, 2}, {1}, {0}, {1, 0}, 0, true, false},
        // Dithering only for a truecolour request.
        {6, 16, 16, 0, true, {16, 8}, {0, 2}, {0, 1}, {1, 0}, {1, 0}, 0, false, false},
        {5, 8, 8, 0, true, {8}, {0, 2}, {0, 1}, {0}, {1, 0}, 0, false, true},
        {7, 16, 32, 0, true, {16, 8}, {0, 2}, {0, 1}, {1, 0}, {1, 0}, 0, true, false},
        // The VGA entry on the same card: no custom rate, no 8-bit DAC.
        {0, 8, 32, 60, true, {18, 12, 8}, {0, 1}, {0, 2}, {0}, {0}, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + ", " + std::to_string(c.bpp) + " of " +
                     std::to_string(c.request) + " bpp, " + std::to_string(c.rate) + " Hz" + (c.mmx ? "" : ", no MMX"));
        setupmodes.clear();
        vbe_candidates();
        cpuid.features_edx = c.mmx ? CPUID_EDX_MMX : 0;
        uint32_t rate = c.rate;
        initlists(320, 200, c.request, 1, rate);
        choose({c.entry, c.bpp, -1, -1, -1, -1, -1, -1, -1}, rate);
        EXPECT_EQ(values(ITEM_BPP), c.depths);
        EXPECT_EQ(values(ITEM_RATE), c.rates);
        EXPECT_EQ(menu[ITEM_RATE].sel, c.rate_sel);
        EXPECT_EQ(values(ITEM_MEMMODEL), c.memmodels);
        EXPECT_EQ(values(ITEM_MMXBLT), c.mmx ? (std::vector<int32_t>{1, 0}) : (std::vector<int32_t>{0}));
        EXPECT_EQ(values(ITEM_DITHER), c.dither);
        EXPECT_EQ(values(ITEM_WIDEPAL), c.widepal);
        EXPECT_EQ(menu[ITEM_DITHER].visible, c.dither_visible);
        EXPECT_EQ(menu[ITEM_WIDEPAL].visible, c.widepal_visible);
        EXPECT_TRUE(menu[ITEM_VSYNC].visible && menu[ITEM_MMXBLT].visible && menu[ITEM_RATE].visible);
    }
}

// Below VBE 3.0 (or capped below it) there is no custom rate.
TEST_F(SetupTest, CustomRateNeedsVbe3) {
    vbe_candidates();
    pxm_device.vbeinfo.VbeVersion = 0x200;
    uint32_t rate = 0;
    initlists(320, 200, 8, 4, rate);
    EXPECT_EQ(menu[ITEM_RES].sel, 3);
    EXPECT_EQ(values(ITEM_RATE), (std::vector<int32_t>{RATE_DEFAULT, RATE_60}));
}

// A new resolution resets the depth to its largest and the options to their first
// values, except 60 Hz when the request asks for it; a new depth resets the options.
TEST_F(SetupTest, ChoosingResetsWhatDependsOnIt) {
    vga_candidates();
    set_pixmora("log:px.log");
    pxm_getenv();
    uint32_t rate = 60;
    initlists(320, 200, 32, 1, rate);
    menu[ITEM_BPP].sel = 2;  // 8 gray
    rescanflags(rate);
    menu[ITEM_MEMMODEL].sel = 1;  // planar
    menu[ITEM_BUFFER].sel = 1;
    menu[ITEM_VSYNC].sel = 1;

    // The depth chosen anew, with the cursor on it.
    cur = {ITEM_BPP, 1};
    menu[ITEM_BPP].sel = 1;  // 12 fake
    savesel();
    rescanall(rate);
    EXPECT_EQ(chosen(ITEM_BPP), 12);
    EXPECT_EQ(chosen(ITEM_BUFFER), 0);
    EXPECT_EQ(chosen(ITEM_VSYNC), 1);
    EXPECT_EQ(chosen(ITEM_RATE), RATE_60);
    EXPECT_EQ(values(ITEM_MEMMODEL), (std::vector<int32_t>{MEM_PLANAR}));

    // Then the 240-line resolution.
    cur = {ITEM_RES, 1};
    menu[ITEM_RES].sel = 1;
    savesel();
    rescanall(rate);
    EXPECT_EQ(values(ITEM_BPP), (std::vector<int32_t>{12, 8}));
    EXPECT_EQ(menu[ITEM_BPP].sel, 0);
    EXPECT_EQ(chosen(ITEM_RATE), RATE_DEFAULT);  // 60 Hz is not offered there
    EXPECT_EQ(selbuf[ITEM_BPP], 12);

    // Back on 320x200: 60 Hz again, and the largest depth.
    menu[ITEM_RES].sel = 0;
    cur.row = 0;
    savesel();
    rescanall(rate);
    EXPECT_EQ(chosen(ITEM_BPP), 18);
    EXPECT_EQ(chosen(ITEM_RATE), RATE_60);
    if (pxm_log) std::fclose(pxm_log);
    pxm_log = nullptr;
    const std::string log = read_file("px.log");
    EXPECT_EQ(log, " current bpp sel - 12\n current bpp sel - 12\n");
}

// ---- picking the candidate -----------------------------------------------------------

TEST_F(SetupTest, PickmodeTable) {
    struct {
        const char* name;
        bool vbe;
        uint32_t request;
        choice_t choice;
        uint32_t rate_in;
        uint32_t vbenum;     // the candidate picked
        uint32_t index;
        uint32_t convflags;
        uint32_t ymul;
        uint32_t pages;      // NumberOfImagePages afterwards
        uint32_t flags;
        uint32_t rate_out;
    } cases[] = {
        {"vga defaults: mode 13h, one page", false, 8, {0, 8, 1, 0, 1, 0, 1, -1, -1}, 60, 0x13, 0, 0, 1, 0,
         PXM_MODE_MMX, 60},
        {"vga planar, double buffer, no vsync, no mmx", false, 8, {0, 8, 0, 1, 0, 2, 0, -1, -1}, 60, 0x13, 1, 0, 1,
         3, PXM_MODE_PLANAR | PXM_MODE_NOVSYNC, 0},
        {"fake 18: three lines, one page even double buffered", false, 32, {0, 18, 1, 1, 1, 2, 1, -1, -1}, 60, 0x13, 1,
         PXM_CONV_FAKE18, 3, 0, PXM_MODE_PLANAR | PXM_MODE_MMX, 60},
        {"fake 12 on 240 lines", false, 32, {1, 12, 1, 1, 0, 2, 1, -1, -1}, 0, 0x13, 2, PXM_CONV_FAKE12, 2, 2,
         PXM_MODE_PLANAR | PXM_MODE_MMX, 0},
        {"gray", false, 32, {0, 8, 1, 0, 1, 0, 1, -1, -1}, 60, 0x13, 0, PXM_CONV_GRAY, 1, 0, PXM_MODE_MMX, 60},
        // The last VBE candidate of the size and depth, whichever entry; the hidden
        // widepal item's first value (on) still counts.
        {"vbe 16 dithered, banked", true, 32, {6, 16, 1, 1, 0, 1, 0, 1, -1}, 0, 0x112, 10, PXM_CONV_DITHER, 1, 3,
         PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_NOTVGA | PXM_MODE_BANKED | PXM_MODE_DAC8, 0},
        {"vbe 16 without dither", true, 32, {6, 16, 0, 0, 0, 0, 1, 0, -1}, 0, 0x112, 10, 0, 1, 0,
         PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_NOTVGA | PXM_MODE_NOVSYNC | PXM_MODE_MMX | PXM_MODE_DAC8, 0},
        {"vbe custom rate kept, 8-bit DAC", true, 8, {5, 8, 1, 1, 2, 0, 1, -1, 1}, 75, 0x100, 6, 0, 1, 3,
         PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_DAC8 | PXM_MODE_MMX, 75},
        {"vbe 6-bit DAC chosen", true, 8, {5, 8, 1, 1, 2, 0, 1, -1, 0}, 75, 0x100, 6, 0, 1, 3,
         PXM_MODE_VESA | PXM_MODE_DOUBLED | PXM_MODE_MMX, 75},
        {"custom resolution at the default rate runs at 60", true, 32, {2, 8, 1, 1, 0, 0, 1, -1, -1}, 0, 0x1C0, 0,
         PXM_CONV_GRAY, 1, 3, PXM_MODE_VESA | PXM_MODE_CUSTOMRES | PXM_MODE_DAC8 | PXM_MODE_MMX, 60},
        {"vbe 320x200 at 60 hz", true, 8, {3, 8, 1, 0, 1, 0, 1, -1, 0}, 0, 0x130, 4, 0, 1, 0,
         PXM_MODE_VESA | PXM_MODE_MMX, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setupmodes.clear();
        pxm_device = pxm_device_t{};
        if (c.vbe)
            vbe_candidates();
        else
            vga_candidates();
        uint32_t rate = c.rate_in;
        initlists(320, 200, c.request, 1, rate);
        choose(c.choice, rate);
        const std::vector<pxm_mode> before = setupmodes;
        const int32_t k = pickmode(rate);
        ASSERT_EQ(k, int32_t(c.index));
        const pxm_mode& m = setupmodes[size_t(k)];
        EXPECT_EQ(m.vbenum, c.vbenum);
        EXPECT_EQ(m.convflags, c.convflags);
        EXPECT_EQ(m.ymul, c.ymul);
        EXPECT_EQ(m.modeinfo.NumberOfImagePages, c.pages);
        EXPECT_EQ(m.flags, c.flags);
        EXPECT_EQ(rate, c.rate_out);
        for (size_t i = 0; i < setupmodes.size(); ++i) {
            if (i == size_t(k)) continue;
            EXPECT_EQ(setupmodes[i].flags, before[i].flags) << "candidate " << i << " changed";
        }
    }
}

// A depth without a candidate picks nothing and changes nothing.
TEST_F(SetupTest, PickmodeWithoutMatchingCandidate) {
    vbe_candidates();
    uint32_t rate = 60;
    initlists(320, 200, 8, 4, rate);
    menu[ITEM_BPP].values = {24};
    menu[ITEM_BPP].sel = 0;
    const std::vector<pxm_mode> before = setupmodes;
    EXPECT_EQ(pickmode(rate), -1);
    EXPECT_EQ(rate, 60u);
    for (size_t i = 0; i < setupmodes.size(); ++i) {
        EXPECT_EQ(setupmodes[i].flags, before[i].flags);
        EXPECT_EQ(setupmodes[i].convflags, before[i].convflags);
    }
    setupmodes.clear();
    initlists(320, 200, 8, -1, rate);
    EXPECT_TRUE(res.empty());
    EXPECT_EQ(pickmode(rate), -1);
}

// A resolution whose only candidates can never be set is not offered.
TEST_F(SetupTest, UnusableCandidatesAreNotOffered) {
    vbe_device(0x200, 0);
    setupmodes = {vbe_mode(640, 480, 8, PXM_MODE_DOUBLED | PXM_MODE_UNUSABLE, 0x101),
                  vbe_mode(640, 400, 8, PXM_MODE_DOUBLED, 0x100),
                  vbe_mode(640, 400, 16, PXM_MODE_DOUBLED | PXM_MODE_UNUSABLE, 0x110)};
    uint32_t rate = 0;
    initlists(320, 200, 32, 1, rate);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].y, 400u);
    EXPECT_EQ(values(ITEM_BPP), (std::vector<int32_t>{8}));
    EXPECT_EQ(pickmode(rate), 1);
}

// ---- the scripted selection ----------------------------------------------------------

TEST_F(SetupTest, AutotestChoosesAndWaitsForAKey) {
    vga_candidates();
    set_pixmora("log:px.log");
    pxm_getenv();
    uint32_t rate = 60;
    initlists(320, 200, 8, 1, rate);
    // dither is hidden for this request, so its scripted value is not looked for.
    const pxm_setup_autotest_data_t data = {{320, 200, RES_VGA, 0}, 8, 1, 1, 1, MEM_PLANAR, 0, 5, 0};
    pxm_setup_set_autotest_data(&data);
    keys({'k', 'z'});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t k = pxm_setup_autotest(rate);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(k, 1);
    EXPECT_EQ(rate, 60u);
    EXPECT_EQ(setupmodes[1].flags, PXM_MODE_PLANAR);
    EXPECT_EQ(setupmodes[1].modeinfo.NumberOfImagePages, 3);
    const char* message =
        "\nautotest asserted: 320x200 8bpp VGA\n"
        "vsync=on   buffer=double  rate   =60 hz  memmodel=planar\n"
        "mmx  =off  dither=5       widepal=off\n";
    EXPECT_EQ(err, message);
    EXPECT_EQ(out, "press a key...\n");
    EXPECT_EQ(getch(), 'z');  // one key was taken
    if (pxm_log) std::fclose(pxm_log);
    pxm_log = nullptr;
    EXPECT_EQ(read_file("px.log"), message);
}

TEST_F(SetupTest, AutotestErrors) {
    struct {
        const char* name;
        pxm_setup_autotest_data_t data;
        const char* error;
    } cases[] = {
        {"flags differ", {{320, 200, 0, 0}, 8, 1, 0, 1, 0, 1, 0, 0}, "error: res not found!\n"},
        {"no such size", {{320, 400, RES_VGA, 0}, 8, 1, 0, 1, 0, 1, 0, 0}, "error: res not found!\n"},
        {"depth", {{320, 200, RES_VGA, 0}, 16, 1, 0, 1, 0, 1, 0, 0}, "error: bpp not found!\n"},
        {"vsync", {{320, 200, RES_VGA, 0}, 8, 2, 0, 1, 0, 1, 0, 0}, "error: vsync not found!\n"},
        {"banked on vga", {{320, 200, RES_VGA, 0}, 8, 1, 0, 1, MEM_BANKED, 1, 0, 0}, "error: memmodel not found!\n"},
        {"custom rate on vga", {{320, 200, RES_VGA, 0}, 8, 1, 0, 2, 0, 1, 0, 0}, "error: rate not found!\n"},
        {"8-bit dac on vga", {{320, 200, RES_VGA, 0}, 8, 1, 0, 1, 0, 1, 0, 1}, "error: widepal not found!\n"},
    };
    vga_candidates();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t rate = 60;
        initlists(320, 200, 8, 1, rate);
        pxm_setup_set_autotest_data(&c.data);
        keys({' '});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(pxm_setup_autotest(rate), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(err.substr(err.find("widepal=") + 8), std::string(c.data.widepal ? "on" : "off") + "\n" + c.error);
        EXPECT_EQ(out, "press a key...\n");
        EXPECT_FALSE(keys_left());
    }
    // The custom rate's label is the custom rate value's own.
    const pxm_setup_autotest_data_t custom = {{320, 200, RES_VGA, 0}, 8, 1, 0, 2, 0, 1, 0, 0};
    pxm_setup_set_autotest_data(&custom);
    std::strcpy(rate_custr, "75 hz");
    keys({' '});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint32_t rate = 75;
    pxm_setup_autotest(rate);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rate   =75 hz  "), std::string::npos);
    testing::internal::GetCapturedStdout();

    // Without a script nothing happens and no key is taken.
    pxm_setup_set_autotest_data(nullptr);
    keys({'k'});
    EXPECT_EQ(pxm_setup_autotest(rate), -1);
    EXPECT_TRUE(keys_left());
}

// ---- text operations -----------------------------------------------------------------

TEST_F(SetupTest, HelpLineAttributes) {
    // Key names in light cyan, the rest in light green.
    const struct {
        const char* text;
        uint8_t attr;
    } segments[] = {
        {"return", ATTR_KEY}, {": start,", ATTR_HELP},        {" esc", ATTR_KEY},   {": quit, ", ATTR_HELP},
        {"\x18", ATTR_KEY},   {"/", ATTR_HELP},               {"\x19", ATTR_KEY},   {": select value, ", ATTR_HELP},
        {"\x1B", ATTR_KEY},   {"/", ATTR_HELP},               {"\x1A", ATTR_KEY},   {": select parm, ", ATTR_HELP},
        {"space", ATTR_KEY},  {": choose", ATTR_HELP},
    };
    fill_screen('#', 0x4E);
    drawastring(kbdhelp, 2, 9);
    uint32_t c = 2;
    for (const auto& s : segments) {
        const uint32_t n = uint32_t(std::strlen(s.text));
        EXPECT_EQ(text(c, 9, n), s.text);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(attr(c + i, 9), s.attr) << "column " << c + i;
        c += n;
    }
    EXPECT_EQ(c, 78u);
    EXPECT_EQ(text(0, 9, 2), "##");
    EXPECT_EQ(text(78, 9, 2), "##");
}

TEST_F(SetupTest, TextOperations) {
    fill_screen('#', 0x4E);
    drawastring("ab\xFF\x1F" "cd\xFF", 10, 3);  // a dangling escape ends the text
    EXPECT_EQ(text(10, 3, 5), "abcd#");
    EXPECT_EQ(attr(11, 3), ATTR_NORMAL);
    EXPECT_EQ(attr(12, 3), 0x1F);
    EXPECT_EQ(attr(13, 3), 0x1F);
    clearect(78, 4, 4, 2, 0x70);  // runs on into the next row, as the buffer does
    EXPECT_EQ(text(78, 4, 2), "  ");
    EXPECT_EQ(text(0, 5, 3), "  #");
    EXPECT_EQ(text(78, 5, 2), "  ");
    EXPECT_EQ(attr(1, 6), 0x70);
    EXPECT_EQ(text(0, 7, 1), "#");
    printdec(5, 20, 0x8F, -42);
    EXPECT_EQ(text(4, 20, 5), "#-42#");
    EXPECT_EQ(attr(7, 20), 0x8F);
    drawstring("", 0, 0, 0x07);
    EXPECT_EQ(text(0, 0, 1), "#");
}

// The depth column of a truecolour request: labels, the cursor's value, the marker.
TEST_F(SetupTest, DrawitemLabelsMarkerAndCursor) {
    fill_screen('#', 0x4E);
    vga_candidates();
    uint32_t rate = 60;
    initlists(320, 200, 32, 1, rate);
    start_y = 3;
    cur = {ITEM_BPP, 2};
    drawitem(ITEM_BPP);
    EXPECT_EQ(text(26, 3, 9), "  bpp    ");
    EXPECT_EQ(attr(28, 3), ATTR_NAME);
    EXPECT_EQ(text(26, 4, 9), "\x1A 18 fake");
    EXPECT_EQ(text(26, 5, 9), "  12 fake");
    EXPECT_EQ(text(26, 6, 9), "  8  gray");
    EXPECT_EQ(text(26, 7, 9), "         ");
    EXPECT_EQ(text(25, 4, 1), "#");
    EXPECT_EQ(attr(26, 4), ATTR_MARKER);
    EXPECT_EQ(attr(26, 5), ATTR_MARKER);
    EXPECT_EQ(attr(28, 4), ATTR_NORMAL);
    EXPECT_EQ(attr(28, 6), ATTR_CURSOR);
    EXPECT_EQ(attr(34, 6), ATTR_CURSOR);
    // The column is cleared down to its last line, sep_len below the name.
    EXPECT_EQ(text(26, 10, 7), "       ");
    EXPECT_EQ(text(26, 11, 1), "#");

    // Fewer depths on the 240-line entry: the gone line leaves nothing behind, even
    // where its label ran past the column's width.
    menu[ITEM_RES].sel = 1;
    rescanbpp(1);
    drawitem(ITEM_BPP);
    EXPECT_EQ(text(26, 5, 9), "  8  gray");
    EXPECT_EQ(text(26, 6, 9), "         ");

    // The resolution column.
    cur = {ITEM_RES, 1};
    drawitem(ITEM_RES);
    EXPECT_EQ(text(1, 4, 24), "   320x200 VGA          ");
    EXPECT_EQ(text(1, 5, 24), "\x1A  320x240 VGA letterbox");
    EXPECT_EQ(attr(3, 5), ATTR_CURSOR);
    EXPECT_EQ(attr(3, 4), ATTR_NORMAL);
    EXPECT_EQ(text(4, 3, 10), "resolution");
}

// Labels of the option columns and of VBE entries.
TEST_F(SetupTest, DrawitemOptionLabels) {
    vbe_candidates();
    uint32_t rate = 72;
    initlists(320, 200, 32, 4, rate);
    start_y = 10;
    cur = {ITEM_RATE, 0};
    fill_screen(' ', 0x07);
    redraw(false);
    struct {
        uint32_t x, y;
        const char* text;
    } want[] = {
        {1, 11, "   320x200 VGA"},
        // Too long for its column: the depth column, drawn after it, begins at 26.
        {1, 13, "   320x240 letterbox cust  "},
        {1, 14, "\x1A  320x200"},
        {1, 16, "   640x400 doubled"},
        {26, 11, "\x1A 8  gray"},
        {39, 10, "  vsync"},
        {39, 11, "\x1A on"},
        {39, 12, "  off"},
        {47, 11, "\x1A single"},
        {47, 12, "  double"},
        {57, 11, "  default"},
        {57, 12, "  60 hz"},
        {57, 13, "\x1A 72 hz"},  // the requested rate, on the custom line
        {68, 10, "  memmodel"},
        {68, 11, "\x1A linear"},
        {68, 12, "  banked"},
        {39, 14, "  mmxblt"},
        {47, 14, "  widepal"},
        {47, 15, "\x1A on"},
    };
    for (const auto& w : want) EXPECT_EQ(text(w.x, w.y, uint32_t(std::strlen(w.text))), w.text) << w.text;
    EXPECT_EQ(attr(59, 11), ATTR_CURSOR);

    // Neither dither nor widepal shown: their place is cleared.
    menu[ITEM_WIDEPAL].visible = false;
    redraw(false);
    EXPECT_EQ(text(47, 14, 9), "         ");
    EXPECT_EQ(text(47, 15, 9), "         ");
}

// The rate field: digits up to three, Backspace, Enter, and Esc or Space to cancel.
TEST_F(SetupTest, InputdecTable) {
    struct {
        std::vector<int> keys;
        uint32_t result;
    } cases[] = {
        {{'7', '5', 13}, 75},
        {{'1', '2', '3', '4', 13}, 123},  // a fourth digit is ignored
        {{'9', '8', 8, '7', 13}, 97},
        {{8, '5', 13}, 5},                // Backspace on an empty field does nothing
        {{'4', 8, 8, 13}, 0},
        {{13}, 0},
        {{27}, 0xFFFFFFFF},
        {{'6', '0', ' '}, 0xFFFFFFFF},
        {{'0', '0', '0', '1', '2', '0', 13}, 120},  // leading zeros take no place
        {{0x3100, '4', 'x', 13}, 4},      // an extended key (Alt+N, scan code '1') is not a digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        fill_screen('#', 0x4E);
        for (int k : c.keys) keys({k});
        EXPECT_EQ(inputdec(59, 12, ATTR_CURSOR, 2), c.result);
        EXPECT_FALSE(keys_left());
        // The field is cleared again in the normal attribute.
        EXPECT_EQ(text(58, 12, 8), "#      #");
        EXPECT_EQ(attr(59, 12), ATTR_NORMAL);
        EXPECT_EQ(attr(64, 12), ATTR_NORMAL);
    }
}
