// Surfaces and palettes of Pixmora: every drawing target of the program is a pxm_surface
// whose pixel (x, y) lies at data + y * pitch + x * (bpp / 8); an 8-bit indexed surface
// refers to a pxm_palette of argb32 entries. Foreground only: no interrupt handler touches
// a surface or a palette.
#pragma once

#include <cstdint>

// One palette entry, bytes in memory order b, g, r, a: read as a little-endian word it is
// 0xAARRGGBB. The library ignores a.
struct argb32 {
    uint8_t b, g, r, a;
};
static_assert(sizeof(argb32) == 4, "a palette entry is one 32-bit word");

// A table of colours for indexed surfaces. The scenes build and fade their palettes in
// place (render/palerp) and hand them to the presentation calls.
class pxm_palette {
public:
    argb32* data;    // the entries, owned; none for an empty palette
    uint32_t bits;   // bits per entry: 32 for every palette the library makes
    uint32_t count;  // number of entries
    uint32_t rmask, gmask, bmask;

    // Empty: no entries.
    pxm_palette();
    // `count` zeroed entries with the masks 0xFF0000 / 0xFF00 / 0xFF. When the entries
    // cannot be allocated, `data` is none and `count` 0.
    pxm_palette(uint32_t count, uint32_t bits);
    pxm_palette(uint32_t count, uint32_t bits, uint32_t rmask, uint32_t gmask, uint32_t bmask);
    ~pxm_palette();

    pxm_palette(const pxm_palette&) = delete;
    pxm_palette& operator=(const pxm_palette&) = delete;
};

// Surface flags.
constexpr uint32_t PXM_SURF_BANKED = 0x1;         // frame buffer of a banked mode
constexpr uint32_t PXM_SURF_PLANAR = 0x2;         // frame buffer of a 4-plane VGA mode
constexpr uint32_t PXM_SURF_DIRECTCOLOR = 0x4;    // frame buffer of a direct-colour VBE mode
constexpr uint32_t PXM_SURF_FOREIGN = 0x8;        // storage is not the surface's: never freed
constexpr uint32_t PXM_SURF_OWNPALETTE = 0x40;    // the destructor also destroys `palette`
constexpr uint32_t PXM_SURF_ALLOCATOR = 0x80;     // storage comes from and goes back to `allocator`
constexpr uint32_t PXM_SURF_SUBS = 0x100;         // build and own sub-surfaces (creation request)
constexpr uint32_t PXM_SURF_INPARENT = 0x200;     // storage lies inside the parent's rows
constexpr uint32_t PXM_SURF_LOCKED = 0x80000000;  // set by lock, cleared by unlock

// Pixel format codes given at creation; each fixes bpp and the channel masks.
constexpr uint32_t PXM_FORMAT_INDEX8 = 1;  // also gets a 256-entry palette
constexpr uint32_t PXM_FORMAT_RAW8 = 2;
constexpr uint32_t PXM_FORMAT_RGB332 = 3;
constexpr uint32_t PXM_FORMAT_RGB444 = 4;
constexpr uint32_t PXM_FORMAT_ARGB4444 = 5;
constexpr uint32_t PXM_FORMAT_RGB555 = 6;
constexpr uint32_t PXM_FORMAT_ARGB1555 = 7;
constexpr uint32_t PXM_FORMAT_RGB565 = 8;
constexpr uint32_t PXM_FORMAT_RGB888 = 9;
constexpr uint32_t PXM_FORMAT_BGR888 = 10;
constexpr uint32_t PXM_FORMAT_XRGB8888 = 11;
constexpr uint32_t PXM_FORMAT_ARGB8888 = 12;
constexpr uint32_t PXM_FORMAT_XBGR8888 = 13;
constexpr uint32_t PXM_FORMAT_ABGR8888 = 14;
constexpr uint32_t PXM_FORMAT_R8 = 15;
constexpr uint32_t PXM_FORMAT_A16 = 16;
constexpr uint32_t PXM_FORMAT_A32 = 17;
constexpr uint32_t PXM_FORMAT_A8 = 18;

// Results of create / attach / getRequestedFormat besides 0.
constexpr uint32_t PXM_SURF_ERR_WIDTH = 0x4001;   // width not a multiple of 8
constexpr uint32_t PXM_SURF_ERR_FORMAT = 0x4002;  // unknown format, or pitch too small
constexpr uint32_t PXM_SURF_ERR_SUBSURFACE = 2;   // a sub-surface object could not be made
constexpr uint32_t PXM_SURF_ERR_STORAGE = 3;      // the pixel storage could not be allocated

// One entry of a sub-surface request list (20 bytes); a list ends at an entry whose
// width is 0. A pitch of 0 means width * bytes per pixel and is written back.
struct pxm_surface_request {
    uint32_t width, height, pitch, format, flags;
};
static_assert(sizeof(pxm_surface_request) == 20, "a request entry is five words");

// Where a caller's surface storage comes from when it is not the ordinary heap (the
// library uses the second and third operations).
class MemoryAllocator {
public:
    virtual ~MemoryAllocator() = default;
    virtual void* allocate(uint32_t size, uint32_t hint) = 0;
    virtual void release(void* block) = 0;
};

// A rectangle of pixels in memory. Applications create their drawing surfaces with
// `create` in text mode (scene init) and destroy them at their `done`; the library
// describes the display's frame buffer with the same record, filling the fields itself.
// A copy describes the same storage; only copy surfaces that own nothing (FOREIGN ones
// such as the frame buffer), since a copy's destructor acts on the same flags.
class pxm_surface {
public:
    uint8_t* data;  // first byte of page 0
    uint32_t width, height;
    uint32_t bpp;    // 8, 16, 24 or 32
    uint32_t flags;  // PXM_SURF_*
    uint32_t banks;
    uint32_t banklen;
    uint32_t pages;
    uint32_t pitch;    // bytes from one line to the next
    uint32_t pagelen;  // bytes from one page to the next
    uint32_t rmask, gmask, bmask, amask;
    uint32_t rect_x, rect_y, rect_w, rect_h;  // the active rectangle pxm_update copies
    uint32_t cur_bank, cur_page;
    pxm_palette* palette;
    MemoryAllocator* allocator;
    uint32_t nsubs;
    pxm_surface** subs;  // nsubs owned sub-surfaces

    // Empty: no storage, flags 0, no palette.
    pxm_surface();

    // Sets PXM_SURF_LOCKED; returns the first byte of page cur_page.
    virtual uint8_t* lock();
    // The lock result plus the offset of the active rectangle's top-left pixel.
    virtual uint8_t* lockrect();
    // Clears PXM_SURF_LOCKED; returns 0.
    virtual uint32_t unlock();
    // Sets the active rectangle, without any test; returns 0.
    virtual uint32_t rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

    // Frees what the surface owns: its storage (unless FOREIGN or INPARENT), its
    // sub-surfaces, the palette `attach` made for it, and `palette` under OWNPALETTE.
    virtual ~pxm_surface();

    // Allocates and zeroes pitch * height * pages bytes (pitch 0 = packed) and describes
    // them; with PXM_SURF_SUBS also builds the sub-surfaces of `requests`. `hint` goes to
    // the allocator. Returns 0 or a PXM_SURF_ERR_* code; on failure the caller destroys
    // the surface.
    uint32_t create(uint32_t width, uint32_t height, uint32_t pitch, uint32_t format,
                    uint32_t pages, uint32_t flags, uint32_t hint, MemoryAllocator* allocator,
                    pxm_surface_request* requests);

    // Bytes per pixel of a format code (1 to 4), or PXM_SURF_ERR_FORMAT.
    static uint32_t getRequestedFormat(uint32_t format);

    // Describes storage that the caller has put in `data` (`size` bytes); format 1 also
    // gets a zeroed 256-entry palette. Returns 0 or PXM_SURF_ERR_FORMAT.
    uint32_t attach(uint32_t width, uint32_t height, uint32_t pitch, uint32_t format,
                    uint32_t flags, uint32_t pages, uint32_t size);

private:
    // The palette attach made, destroyed with the surface; a copy does not take it over.
    struct made_palette_t {
        pxm_palette* p = nullptr;
        made_palette_t() = default;
        made_palette_t(const made_palette_t&) {}
        made_palette_t& operator=(const made_palette_t&) { return *this; }
    };
    made_palette_t made_palette_;
};

// C-style calls for the scenes and resource loaders (text mode, before graphics).
// Packed pitch.
uint32_t pxm_surface_create(pxm_surface* s, uint32_t width, uint32_t height, uint32_t format,
                            uint32_t pages, uint32_t flags);
uint32_t pxm_surface_create(pxm_surface* s, uint32_t width, uint32_t height, uint32_t pitch,
                            uint32_t format, uint32_t pages, uint32_t flags);
uint8_t* pxm_surface_lock(pxm_surface* s);
uint8_t* pxm_surface_lockrect(pxm_surface* s);
uint32_t pxm_surface_unlock(pxm_surface* s);
uint32_t pxm_surface_rect(pxm_surface* s, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Selects page and bank and returns their first byte; none for a banked or planar
// surface or a page or bank it does not have.
uint8_t* pxm_surface_setbank(pxm_surface* s, uint32_t page, uint32_t bank);
