// Surfaces and palettes: the format table, creation and its refusals, the lock and
// rectangle arithmetic, page selection, allocators, and sub-surfaces in the parent's
// spare bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixmora/surface.h"

namespace {

// ---- format table --------------------------------------------------------------------

struct format_case {
    // The last column does two jobs: it is the value getRequestedFormat must return for the code,
    // and the factor that turns a width into a packed pitch.
    uint32_t code, bpp, amask, rmask, gmask, bmask, bytes;
};

// Masks are bits of the pixel value, so the BGR and XBGR rows swap rmask and bmask of their RGB
// twins. Where amask is 0 although bits are left over, as in RGB555 or XRGB8888, the spare bits
// belong to no channel. INDEX8 and RAW8 have no masks at all and differ only in the palette.
const format_case FORMAT_CASES[] = {
    {PXM_FORMAT_INDEX8, 8, 0, 0, 0, 0, 1},
    {PXM_FORMAT_RAW8, 8, 0, 0, 0, 0, 1},
    {PXM_FORMAT_RGB332, 8, 0, 0xE0, 0x1C, 0x03, 1},
    {PXM_FORMAT_RGB444, 16, 0, 0xF00, 0xF0, 0xF, 2},
    {PXM_FORMAT_ARGB4444, 16, 0xF000, 0xF00, 0xF0, 0xF, 2},
    {PXM_FORMAT_RGB555, 16, 0, 0x7C00, 0x3E0, 0x1F, 2},
    {PXM_FORMAT_ARGB1555, 16, 0x8000, 0x7C00, 0x3E0, 0x1F, 2},
    {PXM_FORMAT_RGB565, 16, 0, 0xF800, 0x7E0, 0x1F, 2},
    {PXM_FORMAT_RGB888, 24, 0, 0xFF0000, 0xFF00, 0xFF, 3},
    {PXM_FORMAT_BGR888, 24, 0, 0xFF, 0xFF00, 0xFF0000, 3},
    {PXM_FORMAT_XRGB8888, 32, 0, 0xFF0000, 0xFF00, 0xFF, 4},
    {PXM_FORMAT_ARGB8888, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 4},
    {PXM_FORMAT_XBGR8888, 32, 0, 0xFF, 0xFF00, 0xFF0000, 4},
    {PXM_FORMAT_ABGR8888, 32, 0xFF000000, 0xFF, 0xFF00, 0xFF0000, 4},
    {PXM_FORMAT_R8, 8, 0, 0xFF, 0, 0, 1},
    {PXM_FORMAT_A16, 16, 0xFFFF, 0, 0, 0, 2},
    {PXM_FORMAT_A32, 32, 0xFFFFFFFF, 0, 0, 0, 4},
    {PXM_FORMAT_A8, 8, 0xFF, 0, 0, 0, 1},
};

TEST(SurfaceFormat, EveryCodeFixesDepthMasksAndPackedPitch) {
    for (const format_case& c : FORMAT_CASES) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(pxm_surface::getRequestedFormat(c.code), c.bytes);
        pxm_surface s;
        // A pitch of 0 asks create for packed rows. For RGB888 that gives 16 * 3 = 48 bytes a row
        // and 144 for the 3 rows of the page.
        ASSERT_EQ(s.create(16, 3, 0, c.code, 1, 0, 0, nullptr, nullptr), 0u);
        EXPECT_EQ(s.bpp, c.bpp);
        EXPECT_EQ(s.amask, c.amask);
        EXPECT_EQ(s.rmask, c.rmask);
        EXPECT_EQ(s.gmask, c.gmask);
        EXPECT_EQ(s.bmask, c.bmask);
        EXPECT_EQ(s.pitch, 16 * c.bytes);
        EXPECT_EQ(s.pagelen, 16 * c.bytes * 3);
        // Only the indexed format gets a palette.
        EXPECT_EQ(s.palette != nullptr, c.code == PXM_FORMAT_INDEX8);
    }
}

TEST(SurfaceFormat, CodesOutsideTheTableAreRefused) {
    for (uint32_t code : {0u, 19u, 0x100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        // The size and the refusal share one return value. Sizes in the table end at 4, so 0x4002
        // cannot be mistaken for one.
        EXPECT_EQ(pxm_surface::getRequestedFormat(code), 0x4002u);
        pxm_surface s;
        EXPECT_EQ(s.create(16, 2, 0, code, 1, 0, 0, nullptr, nullptr), 0x4002u);
    }
}

// ---- create --------------------------------------------------------------------------

TEST(SurfaceCreate, MenuSurfaceIsZeroedWithAZeroedPalette) {
    pxm_surface s;
    // The pitch is wider than the 320 pixels, so lengths must follow the pitch: 384 * 200 = 76800,
    // not 64000. With one page banklen equals pagelen, and the rectangle starts out as the whole
    // surface.
    ASSERT_EQ(s.create(320, 200, 384, PXM_FORMAT_INDEX8, 1, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.height, 200u);
    EXPECT_EQ(s.bpp, 8u);
    EXPECT_EQ(s.pitch, 384u);
    EXPECT_EQ(s.pagelen, 76800u);
    EXPECT_EQ(s.banklen, 76800u);
    EXPECT_EQ(s.banks, 1u);
    EXPECT_EQ(s.pages, 1u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.cur_page, 0u);
    EXPECT_EQ(s.cur_bank, 0u);
    EXPECT_EQ(s.nsubs, 0u);
    EXPECT_EQ(s.rect_x, 0u);
    EXPECT_EQ(s.rect_y, 0u);
    EXPECT_EQ(s.rect_w, 320u);
    EXPECT_EQ(s.rect_h, 200u);
    ASSERT_NE(s.data, nullptr);
    // The comparison runs over the full 76800 bytes, so the 64 spare bytes at the end of each row
    // must be zero as well as the pixels.
    std::vector<uint8_t> zero(76800, 0);
    EXPECT_EQ(std::memcmp(s.data, zero.data(), zero.size()), 0);

    ASSERT_NE(s.palette, nullptr);
    EXPECT_EQ(s.palette->count, 256u);
    EXPECT_EQ(s.palette->bits, 32u);
    EXPECT_EQ(s.palette->rmask, 0xFF0000u);
    EXPECT_EQ(s.palette->gmask, 0xFF00u);
    EXPECT_EQ(s.palette->bmask, 0xFFu);
    for (uint32_t i = 0; i < 256; ++i) {
        const argb32 e = s.palette->data[i];
        // The four bytes are joined with OR, so one comparison fails if any of them is not zero.
        EXPECT_EQ(e.b | e.g | e.r | e.a, 0) << i;
    }
}

TEST(SurfaceCreate, StorageWhoseSizeIsNoWordMultipleIsZeroedWhole) {
    // 8 pixels of 3 bytes in a 27-byte pitch: 27 bytes, three of them beyond the last word.
    pxm_surface s;
    ASSERT_EQ(s.create(8, 1, 27, PXM_FORMAT_RGB888, 1, 0, 0, nullptr, nullptr), 0u);
    // The 8 pixels take bytes 0 to 23; bytes 24 to 26 are row padding, and they must be cleared
    // too.
    for (int i = 0; i < 27; ++i) EXPECT_EQ(s.data[i], 0) << i;
}

struct refusal_case {
    const char* what;
    uint32_t width, height, pitch, format, expect;
};

// Each row breaks one rule. 320 one-byte pixels do not fit a pitch of 300, and 16 four-byte pixels
// need 64 bytes, not 60. 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and pass for a
// tiny surface. A short pitch gives the same code as an unknown format, so 0x4002 alone does not
// tell the two apart.
const refusal_case REFUSALS[] = {
    {"width not a multiple of 8", 100, 10, 0, PXM_FORMAT_INDEX8, 0x4001},
    {"width 4", 4, 1, 0, PXM_FORMAT_ARGB8888, 0x4001},
    {"format 19", 320, 200, 0, 19, 0x4002},
    {"pitch below the pixels", 320, 200, 300, PXM_FORMAT_INDEX8, 0x4002},
    {"pitch one word short", 16, 2, 60, PXM_FORMAT_ARGB8888, 0x4002},
    {"size beyond 32 bits", 65536, 65536, 0, PXM_FORMAT_INDEX8, 3},
};

TEST(SurfaceCreate, RefusalsGiveTheirCodes) {
    for (const refusal_case& c : REFUSALS) {
        SCOPED_TRACE(c.what);
        pxm_surface s;
        EXPECT_EQ(s.create(c.width, c.height, c.pitch, c.format, 1, 0, 0, nullptr, nullptr), c.expect);
    }
}

TEST(SurfaceCreate, CStyleCallsPackOrKeepThePitch) {
    pxm_surface packed, wide;
    // The two overloads differ by the pitch argument alone: here 16, 4 is followed directly by the
    // format, and the rows come out packed.
    ASSERT_EQ(pxm_surface_create(&packed, 16, 4, PXM_FORMAT_INDEX8, 1, 0), 0u);
    EXPECT_EQ(packed.pitch, 16u);
    ASSERT_EQ(pxm_surface_create(&wide, 320, 200, 512, PXM_FORMAT_INDEX8, 1, 0), 0u);
    EXPECT_EQ(wide.pitch, 512u);
    EXPECT_EQ(wide.pagelen, 512u * 200);
}

TEST(SurfaceCreate, EveryPageLiesInsideTheStorage) {
    pxm_surface s;
    // A page is 32 * 4 = 128 bytes, and banklen spans all three pages, 384 bytes.
    ASSERT_EQ(s.create(16, 4, 32, PXM_FORMAT_INDEX8, 3, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(s.pagelen, 32u * 4);
    EXPECT_EQ(s.banklen, 32u * 4 * 3);
    // The last byte of the last page is writable (ASan checks the storage's bounds).
    uint8_t* last = pxm_surface_setbank(&s, 2, 0);
    ASSERT_EQ(last, s.data + 2 * 128);
    // This is byte 2 * 128 + 127 = 383, the last of the 384. Storage sized for a single page would
    // be overrun here.
    last[127] = 0x5A;
    EXPECT_EQ(s.cur_page, 2u);
}

// ---- lock, rectangle, pages -----------------------------------------------------------

TEST(SurfaceLock, LockRectAddsTheRectangleOffset) {
    pxm_surface s;
    ASSERT_EQ(s.create(320, 16, 1280, PXM_FORMAT_ARGB8888, 1, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(pxm_surface_rect(&s, 16, 2, 32, 8), 0u);
    EXPECT_EQ(s.rect_w, 32u);
    EXPECT_EQ(s.rect_h, 8u);
    // The offset is y * pitch plus x * bytes per pixel: 2 * 1280 + 16 * 4 = 2624 bytes.
    EXPECT_EQ(pxm_surface_lockrect(&s), s.data + 2 * 1280 + 64);
    EXPECT_TRUE(s.flags & PXM_SURF_LOCKED);
    EXPECT_EQ(pxm_surface_unlock(&s), 0u);
    EXPECT_FALSE(s.flags & PXM_SURF_LOCKED);
    // The rectangle at (16, 2) is still set, yet the plain lock ignores it and gives the start of
    // the page.
    EXPECT_EQ(pxm_surface_lock(&s), s.data);
    EXPECT_TRUE(s.flags & PXM_SURF_LOCKED);
}

TEST(SurfaceLock, LockGivesTheSelectedPage) {
    pxm_surface s;
    ASSERT_EQ(s.create(8, 2, 0, PXM_FORMAT_INDEX8, 2, 0, 0, nullptr, nullptr), 0u);
    ASSERT_NE(pxm_surface_setbank(&s, 1, 0), nullptr);
    // Page 1 starts after one page of 8 * 2 = 16 bytes. The selection made by setbank is kept in
    // the surface and applies to later locks.
    EXPECT_EQ(s.lock(), s.data + 16);
}

struct setbank_case {
    const char* what;
    uint32_t pages, extra_flags, page, bank;
    bool refused;
};

// Page and bank numbers count from 0, so number 1 is already out of range when there is one. The
// last two rows ask for page 0, which exists, so only the extra flag can cause the refusal.
const setbank_case SETBANK_CASES[] = {
    {"page 1 of one", 1, 0, 1, 0, true},
    {"bank 1 of one", 1, 0, 0, 1, true},
    {"page 0 of one", 1, 0, 0, 0, false},
    {"page 1 of two", 2, 0, 1, 0, false},
    {"banked frame buffer", 2, PXM_SURF_BANKED, 0, 0, true},
    {"planar frame buffer", 2, PXM_SURF_PLANAR, 0, 0, true},
};

TEST(SurfaceLock, SetBankRefusesWhatTheSurfaceDoesNotHave) {
    for (const setbank_case& c : SETBANK_CASES) {
        SCOPED_TRACE(c.what);
        pxm_surface s;
        ASSERT_EQ(s.create(8, 2, 0, PXM_FORMAT_INDEX8, c.pages, 0, 0, nullptr, nullptr), 0u);
        // The flag is added after create, so the storage is made in the ordinary way and only
        // setbank meets the banked or planar surface.
        s.flags |= c.extra_flags;
        uint8_t* p = pxm_surface_setbank(&s, c.page, c.bank);
        if (c.refused) {
            EXPECT_EQ(p, nullptr);
            // A refused call must leave the selection as it was; otherwise the next lock would
            // point at a page that is not there.
            EXPECT_EQ(s.cur_page, 0u);
        } else {
            EXPECT_EQ(p, s.data + c.page * s.pagelen + c.bank * s.banklen);
            EXPECT_EQ(s.cur_page, c.page);
            EXPECT_EQ(s.cur_bank, c.bank);
        }
    }
}

// ---- storage ownership ----------------------------------------------------------------

// Hands out heap blocks and records every call.
class RecordingAllocator : public MemoryAllocator {
public:
    // For a release only the block is known, so size and hint are recorded as 0.
    struct call_t {
        bool release;
        uint32_t size, hint;
        void* block;
    };
    std::vector<call_t> calls;
    void* allocate(uint32_t size, uint32_t hint) override {
        // The block is not cleared, and failure throws instead of returning null. It must be
        // paired with the global operator delete in release.
        void* p = ::operator new(size);
        calls.push_back({false, size, hint, p});
        return p;
    }
    void release(void* block) override {
        calls.push_back({true, 0, 0, block});
        ::operator delete(block);
    }
};

TEST(SurfaceStorage, AllocatorGivesAndTakesBackTheStorage) {
    // The allocator is declared outside the inner scope because the surface hands its storage back
    // on destruction, and the calls are read after that.
    RecordingAllocator a;
    {
        pxm_surface s;
        // Both pages come from one request: 16 pixels * 2 bytes * 4 rows * 2 pages = 256 bytes.
        // The 7 must reach the allocator unchanged as the hint.
        ASSERT_EQ(s.create(16, 4, 0, PXM_FORMAT_RGB565, 2, PXM_SURF_ALLOCATOR, 7, &a, nullptr), 0u);
        ASSERT_EQ(a.calls.size(), 1u);
        EXPECT_EQ(a.calls[0].size, 16u * 2 * 4 * 2);
        EXPECT_EQ(a.calls[0].hint, 7u);
        EXPECT_EQ(a.calls[0].block, s.data);
        EXPECT_EQ(s.allocator, &a);
    }
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_TRUE(a.calls[1].release);
    EXPECT_EQ(a.calls[1].block, a.calls[0].block);
}

TEST(SurfaceStorage, AllocatorIsUnusedWithoutItsFlag) {
    RecordingAllocator a;
    {
        pxm_surface s;
        // The allocator is passed but the flags are 0. The flag decides, so the pointer is not
        // even stored.
        ASSERT_EQ(s.create(16, 4, 0, PXM_FORMAT_INDEX8, 1, 0, 0, &a, nullptr), 0u);
        EXPECT_EQ(s.allocator, nullptr);
    }
    EXPECT_TRUE(a.calls.empty());
}

TEST(SurfaceStorage, AttachedForeignStorageIsNotFreed) {
    uint8_t pixels[8 * 4 * 4];
    std::memset(pixels, 0x33, sizeof pixels);
    {
        pxm_surface s;
        // attach takes no pointer, so data has to be set before the call. The array lives on the
        // stack, and PXM_SURF_FOREIGN keeps the destructor from freeing it.
        s.data = pixels;
        EXPECT_EQ(s.attach(8, 4, 32, PXM_FORMAT_ARGB8888, PXM_SURF_FOREIGN, 1, sizeof pixels), 0u);
        EXPECT_EQ(s.bpp, 32u);
        EXPECT_EQ(s.pagelen, sizeof pixels);
        EXPECT_EQ(s.rect_w, 8u);
    }
    EXPECT_EQ(pixels[0], 0x33);  // attach describes, it never clears
}

TEST(SurfaceStorage, AttachWithAnUnknownFormatKeepsTheCommonFields) {
    uint8_t pixels[64];
    pxm_surface s;
    s.data = pixels;
    // The size fields are filled in although the format is refused, while bpp stays 0. A caller
    // must therefore go by the return code, not by a plausible width or pitch.
    EXPECT_EQ(s.attach(8, 2, 32, 0, PXM_SURF_FOREIGN, 1, 64), 0x4002u);
    EXPECT_EQ(s.width, 8u);
    EXPECT_EQ(s.pitch, 32u);
    EXPECT_EQ(s.pagelen, 64u);
    EXPECT_EQ(s.bpp, 0u);
}

TEST(SurfaceStorage, OwnPaletteIsDestroyedWithTheSurface) {
    // Leak and double-free checking of the sanitizer build covers both palettes.
    pxm_surface s;
    ASSERT_EQ(s.create(8, 1, 0, PXM_FORMAT_INDEX8, 1, PXM_SURF_OWNPALETTE, 0, nullptr, nullptr), 0u);
    // The values differ from the 256 entries and 0xFF0000 red mask that create gives an indexed
    // surface, so the checks below show that this palette is the one in place.
    s.palette = new pxm_palette(16, 32, 0xF800, 0x7E0, 0x1F);
    EXPECT_EQ(s.palette->rmask, 0xF800u);
    EXPECT_EQ(s.palette->count, 16u);
}

TEST(SurfaceStorage, EmptyPaletteHasNoEntries) {
    pxm_palette p;
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.count, 0u);
}

// ---- sub-surfaces ---------------------------------------------------------------------

TEST(SurfaceSubs, RequestsThatFitShareTheParentsSpareBytes) {
    RecordingAllocator a;
    {
        // 320 pixels in a 384-byte pitch: 64 spare bytes at the end of every row.
        pxm_surface_request req[] = {
            {16, 200, 0, PXM_FORMAT_INDEX8, 0},                 // 16 bytes: fits
            {8, 100, 0, PXM_FORMAT_ARGB8888, PXM_SURF_SUBS},  // 32 bytes: fits beside it
            {8, 10, 0, PXM_FORMAT_RGB888, 0},                  // 24 bytes: only 16 left
            {0, 0, 0, 0, 0},
        };
        pxm_surface s;
        // PXM_SURF_SUBS makes create read the request list, which ends at the all-zero entry.
        // Spare bytes are handed out in list order, from the right end of the row towards the
        // pixels.
        ASSERT_EQ(s.create(320, 200, 384, PXM_FORMAT_INDEX8, 1, PXM_SURF_SUBS | PXM_SURF_ALLOCATOR, 0,
                           &a, req),
                  0u);
        ASSERT_EQ(s.nsubs, 3u);
        EXPECT_EQ(req[0].pitch, 16u);  // packed pitches are written back
        EXPECT_EQ(req[1].pitch, 32u);
        EXPECT_EQ(req[2].pitch, 24u);

        const pxm_surface* a0 = s.subs[0];
        EXPECT_EQ(a0->data, s.data + 384 - 16);
        // Rows of a shared sub-surface lie one parent row apart, so its pitch is 384 although it
        // owns only 16 bytes of each row. Its pagelen still counts just those bytes, 16 * 200 =
        // 3200, and is not the distance it spans in memory.
        EXPECT_EQ(a0->pitch, 384u);
        EXPECT_EQ(a0->pagelen, 16u * 200);
        EXPECT_EQ(a0->flags, PXM_SURF_INPARENT);
        EXPECT_NE(a0->palette, nullptr);

        const pxm_surface* a1 = s.subs[1];
        // The second sub-surface starts at byte 336 of the row, left of the first at 368. That
        // leaves bytes 320 to 335, 16 in all, too few for the 24 of the third.
        EXPECT_EQ(a1->data, s.data + 384 - 16 - 32);
        EXPECT_EQ(a1->bpp, 32u);
        EXPECT_EQ(a1->flags, PXM_SURF_INPARENT);  // the creation request bit is dropped

        // The third one has storage of its own from the same allocator.
        const pxm_surface* a2 = s.subs[2];
        EXPECT_EQ(a2->pitch, 24u);
        EXPECT_EQ(a2->flags & PXM_SURF_INPARENT, 0u);
        ASSERT_EQ(a.calls.size(), 1u);  // the parent's storage only: the sub lacks the flag
        EXPECT_TRUE(a2->data < s.data || a2->data >= s.data + 384 * 200);

        // The parent's pixels and the shared bytes do not overlap.
        EXPECT_GE(a1->data, s.data + 320);
    }
    // The parent's storage went back once; the shared bytes were not freed again.
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_TRUE(a.calls[1].release);
}

TEST(SurfaceSubs, RequestTallerThanTheParentGetsItsOwnStorage) {
    pxm_surface_request req[] = {{8, 50, 8, PXM_FORMAT_INDEX8, 0}, {0, 0, 0, 0, 0}};
    pxm_surface s;
    // The rows have 64 - 16 = 48 spare bytes, plenty for 8, so only the height of 50 against 10
    // rules out sharing.
    ASSERT_EQ(s.create(16, 10, 64, PXM_FORMAT_INDEX8, 1, PXM_SURF_SUBS, 0, nullptr, req), 0u);
    ASSERT_EQ(s.nsubs, 1u);
    EXPECT_EQ(s.subs[0]->flags & PXM_SURF_INPARENT, 0u);
    EXPECT_EQ(s.subs[0]->pitch, 8u);
    s.subs[0]->data[8 * 50 - 1] = 1;  // its whole storage is its own
}

TEST(SurfaceSubs, ParentWithoutPagesHasNoRowsToShare) {
    pxm_surface_request req[] = {{8, 2, 0, PXM_FORMAT_INDEX8, 0}, {0, 0, 0, 0, 0}};
    pxm_surface s;
    // Each row would have 48 spare bytes, but with 0 pages there is no row behind them. create
    // still succeeds, and the sub-surface needs 8 * 2 = 16 bytes of its own, the last of which is
    // written below.
    ASSERT_EQ(s.create(16, 4, 64, PXM_FORMAT_INDEX8, 0, PXM_SURF_SUBS, 0, nullptr, req), 0u);
    ASSERT_EQ(s.nsubs, 1u);
    EXPECT_EQ(s.subs[0]->flags & PXM_SURF_INPARENT, 0u);
    s.subs[0]->data[15] = 1;
}

TEST(SurfaceSubs, FailingRequestReturnsItsCodeAndLeavesNothingBehind) {
    pxm_surface_request req[] = {
        {16, 4, 0, PXM_FORMAT_INDEX8, 0},
        {12, 4, 0, PXM_FORMAT_INDEX8, 0},  // too narrow for create: width not a multiple of 8
        {0, 0, 0, 0, 0},
    };
    pxm_surface s;
    // The parent's pitch equals its width, so there is nothing to share and the first request gets
    // its own storage. The code of the second one becomes the result of the whole call.
    EXPECT_EQ(s.create(16, 4, 16, PXM_FORMAT_INDEX8, 1, PXM_SURF_SUBS, 0, nullptr, req), 0x4001u);
    EXPECT_EQ(s.nsubs, 2u);  // both made so far are owned and destroyed with the parent
}

TEST(SurfaceSubs, RequestWithAnUnknownFormatIsRefused) {
    pxm_surface_request req[] = {{8, 4, 0, 42, 0}, {0, 0, 0, 0, 0}};
    pxm_surface s;
    // The parent's own format is valid, so the code can only come from the request.
    EXPECT_EQ(s.create(16, 4, 64, PXM_FORMAT_INDEX8, 1, PXM_SURF_SUBS, 0, nullptr, req), 0x4002u);
}

TEST(SurfaceSubs, EmptyRequestListMakesNoSubs) {
    pxm_surface_request req[] = {{0, 0, 0, 0, 0}};
    pxm_surface s;
    ASSERT_EQ(s.create(16, 4, 0, PXM_FORMAT_INDEX8, 1, PXM_SURF_SUBS, 0, nullptr, req), 0u);
    EXPECT_EQ(s.nsubs, 0u);
    pxm_surface t;
    // A null list with the flag set counts as an empty one.
    ASSERT_EQ(t.create(16, 4, 0, PXM_FORMAT_INDEX8, 1, PXM_SURF_SUBS, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(t.nsubs, 0u);
}

}  // namespace
