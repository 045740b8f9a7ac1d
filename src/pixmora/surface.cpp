// Surfaces and palettes: storage, geometry, the format table and sub-surfaces.
#include "pixmora/surface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pixmora/convert.h"

namespace {

// One row of the format table: pixel size in bits and the bit mask of each channel. A zero mask
// means the format does not have that channel, so formats with no masks at all, such as INDEX8,
// are told apart by their code and not by this record.
struct format_t {
    uint32_t bpp, amask, rmask, gmask, bmask;
};

// Indexed by format code; code 0 is not a format.
constexpr format_t FORMATS[] = {
    {0, 0, 0, 0, 0},
    {8, 0, 0, 0, 0},                                 // INDEX8
    {8, 0, 0, 0, 0},                                 // RAW8
    {8, 0, 0xE0, 0x1C, 0x03},                        // RGB332
    {16, 0, 0xF00, 0xF0, 0xF},                       // RGB444
    {16, 0xF000, 0xF00, 0xF0, 0xF},                  // ARGB4444
    {16, 0, 0x7C00, 0x3E0, 0x1F},                    // RGB555
    {16, 0x8000, 0x7C00, 0x3E0, 0x1F},               // ARGB1555
    {16, 0, 0xF800, 0x7E0, 0x1F},                    // RGB565
    {24, 0, 0xFF0000, 0xFF00, 0xFF},                 // RGB888
    {24, 0, 0xFF, 0xFF00, 0xFF0000},                 // BGR888
    {32, 0, 0xFF0000, 0xFF00, 0xFF},                 // XRGB8888
    {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},        // ARGB8888
    {32, 0, 0xFF, 0xFF00, 0xFF0000},                 // XBGR8888
    {32, 0xFF000000, 0xFF, 0xFF00, 0xFF0000},        // ABGR8888
    {8, 0, 0xFF, 0, 0},                              // R8
    {16, 0xFFFF, 0, 0, 0},                           // A16
    {32, 0xFFFFFFFF, 0, 0, 0},                       // A32
    {8, 0xFF, 0, 0, 0},                              // A8
};
// Taken from the table, so a new row extends the accepted range by itself. With the 19 rows here,
// codes 1 to 18 pass format_known, which must be asked before FORMATS is indexed.
constexpr uint32_t FORMAT_COUNT = sizeof(FORMATS) / sizeof(FORMATS[0]);

bool format_known(uint32_t format) { return format >= 1 && format < FORMAT_COUNT; }

}  // namespace

// ---- pxm_palette ----

pxm_palette::pxm_palette() : data(nullptr), bits(0), count(0), rmask(0xFF0000), gmask(0xFF00), bmask(0xFF) {}

pxm_palette::pxm_palette(uint32_t count_, uint32_t bits_)
    : pxm_palette(count_, bits_, 0xFF0000, 0xFF00, 0xFF) {}

// A failed allocation leaves data null and count 0 instead of throwing, so callers test data. The
// count initialiser reads data, which therefore has to be declared before count in the class.
pxm_palette::pxm_palette(uint32_t count_, uint32_t bits_, uint32_t rmask_, uint32_t gmask_,
                         uint32_t bmask_)
    : data(new (std::nothrow) argb32[count_]()), bits(bits_), count(data ? count_ : 0),
      rmask(rmask_), gmask(gmask_), bmask(bmask_) {}

pxm_palette::~pxm_palette() { delete[] data; }

// ---- pxm_surface ----

pxm_surface::pxm_surface()
    : data(nullptr), width(0), height(0), bpp(0), flags(0), banks(0), banklen(0), pages(0),
      pitch(0), pagelen(0), rmask(0), gmask(0), bmask(0), amask(0), rect_x(0), rect_y(0),
      rect_w(0), rect_h(0), cur_bank(0), cur_page(0), palette(nullptr), allocator(nullptr),
      nsubs(0), subs(nullptr) {}

// Locking is a single flag and not a counter: one unlock ends any number of locks. The pointer is
// the start of the page last chosen with pxm_surface_setbank; cur_bank plays no part in it.
uint8_t* pxm_surface::lock() {
    flags |= PXM_SURF_LOCKED;
    return data + static_cast<size_t>(pagelen) * cur_page;
}

// Also leaves the surface locked. With 16 bits per pixel, a pitch of 640 and a rectangle at (10,
// 2), the result is 2 * 640 + 10 * 2 = 1300 bytes into the current page.
uint8_t* pxm_surface::lockrect() {
    return lock() + static_cast<size_t>(pitch) * rect_y + static_cast<size_t>(bpp / 8) * rect_x;
}

uint32_t pxm_surface::unlock() {
    flags &= ~PXM_SURF_LOCKED;
    return 0;
}

// Stored as given, without clipping to the surface; lockrect relies on the caller for a position
// inside it.
uint32_t pxm_surface::rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    rect_x = x;
    rect_y = y;
    rect_w = w;
    rect_h = h;
    return 0;
}

// Memory is given back the way create obtained it. Data marked as in the parent or foreign belongs
// to someone else and is left alone, which is why a parent may release its own data before
// deleting sub-surfaces that point into it.
pxm_surface::~pxm_surface() {
    if (data && !(flags & (PXM_SURF_INPARENT | PXM_SURF_FOREIGN))) {
        if ((flags & PXM_SURF_ALLOCATOR) && allocator)
            allocator->release(data);
        else
            std::free(data);
    }
    // nsubs counts only the sub-surfaces really made, so a list abandoned halfway through create
    // is deleted correctly.
    if (flags & PXM_SURF_SUBS) {
        for (uint32_t i = 0; i < nsubs; ++i) delete subs[i];
        delete[] subs;
    }
    // palette may point to the palette made by attach, which is deleted on its own below; the
    // comparison prevents deleting it twice.
    if ((flags & PXM_SURF_OWNPALETTE) && palette && palette != made_palette_.p) delete palette;
    delete made_palette_.p;
}

uint32_t pxm_surface::getRequestedFormat(uint32_t format) {
    return format_known(format) ? FORMATS[format].bpp / 8 : PXM_SURF_ERR_FORMAT;
}

// Describes storage without touching data, which the caller sets. The whole size becomes one bank
// and one page, so a caller with several pages must shorten pagelen afterwards. Flags are stored
// before the format check, so the destructor finds them even after a failure.
uint32_t pxm_surface::attach(uint32_t width_, uint32_t height_, uint32_t pitch_,
                             uint32_t format, uint32_t flags_, uint32_t pages_, uint32_t size) {
    width = width_;
    height = height_;
    rect(0, 0, width_, height_);
    banks = 1;
    banklen = size;
    pagelen = size;
    pages = pages_;
    pitch = pitch_;
    flags = flags_;
    cur_bank = 0;
    cur_page = 0;
    if (!format_known(format)) return PXM_SURF_ERR_FORMAT;
    const format_t& f = FORMATS[format];
    bpp = f.bpp;
    amask = f.amask;
    rmask = f.rmask;
    gmask = f.gmask;
    bmask = f.bmask;
    // The made palette stays owned through made_palette_, without PXM_SURF_OWNPALETTE. If memory
    // runs out, palette is null and attach still returns 0.
    if (format == PXM_FORMAT_INDEX8) {
        delete made_palette_.p;
        made_palette_.p = new (std::nothrow) pxm_palette(256, 32);
        if (made_palette_.p && !made_palette_.p->data) {
            delete made_palette_.p;
            made_palette_.p = nullptr;
        }
        palette = made_palette_.p;
    }
    return 0;
}

uint32_t pxm_surface::create(uint32_t width_, uint32_t height_, uint32_t pitch_, uint32_t format,
                             uint32_t pages_, uint32_t flags_, uint32_t hint,
                             MemoryAllocator* allocator_, pxm_surface_request* requests) {
    if (width_ % 8) return PXM_SURF_ERR_WIDTH;
    const uint32_t b = getRequestedFormat(format);
    if (b == PXM_SURF_ERR_FORMAT) return PXM_SURF_ERR_FORMAT;
    // Pitch 0 asks for rows without padding. Should this 32-bit product wrap, the 64-bit
    // comparison below finds the pitch too small and refuses it.
    if (pitch_ == 0) pitch_ = width_ * b;
    if (static_cast<uint64_t>(width_) * b > pitch_) return PXM_SURF_ERR_FORMAT;

    // A size beyond 32 bits cannot be described: refuse it like a failed allocation.
    const uint64_t size64 = static_cast<uint64_t>(pitch_) * height_ * pages_;
    if (size64 > 0xFFFFFFFFu) return PXM_SURF_ERR_STORAGE;
    const uint32_t size = static_cast<uint32_t>(size64);

    // The flags are stored before the storage exists, so a failed creation destroys
    // exactly what it made.
    flags = flags_;
    // The allocator is used only when both the flag and the pointer are given; the destructor
    // repeats this test on the members to choose the matching release.
    if ((flags_ & PXM_SURF_ALLOCATOR) && allocator_) {
        allocator = allocator_;
        data = static_cast<uint8_t*>(allocator_->allocate(size, hint));
    } else {
        // malloc(0) may return null, which would look like a failed allocation, so at least one
        // byte is requested.
        data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    }
    if (!data) return PXM_SURF_ERR_STORAGE;
    pxm_memset(data, 0, size);
    // Clears the last size % 4 bytes: for a size of 10, bytes 8 and 9.
    std::memset(data + (size & ~3u), 0, size & 3);

    const uint32_t err = attach(width_, height_, pitch_, format, flags_, pages_, size);
    if (err) return err;
    // Every page but the first would lie outside a page as long as the whole storage.
    if (pages_ > 1) pagelen = pitch_ * height_;

    nsubs = 0;
    if (!(flags_ & PXM_SURF_SUBS)) return 0;

    uint32_t n = 0;
    // The request array ends at the first entry with width 0; a null array gives an empty list.
    if (requests)
        while (requests[n].width) ++n;
    subs = new (std::nothrow) pxm_surface*[n ? n : 1];
    if (!subs) return PXM_SURF_ERR_SUBSURFACE;

    // Sub-surfaces that fit share the parent's spare bytes at the right end of its rows,
    // each to the left of the one before, so two of them never overlap.
    uint32_t spare = pitch - (bpp / 8) * width;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        pxm_surface_request& r = requests[i];
        pxm_surface* sub = new (std::nothrow) pxm_surface;
        if (!sub) return PXM_SURF_ERR_SUBSURFACE;
        // Entered in the list before anything else can fail, so every error return below leaves it
        // to the parent's destructor.
        subs[nsubs++] = sub;
        const uint32_t rb = getRequestedFormat(r.format);
        if (rb == PXM_SURF_ERR_FORMAT) return PXM_SURF_ERR_FORMAT;
        // The computed pitch is written back into the caller's request.
        if (r.pitch == 0) r.pitch = r.width * rb;
        // Only rows that exist in the parent's first page and pixels that fit the given
        // pitch may be placed there; anything else gets storage of its own.
        if (spare < r.pitch || r.height > height || pages == 0 ||
            static_cast<uint64_t>(r.width) * rb > r.pitch) {
            // Dropping PXM_SURF_SUBS keeps nesting to one level.
            const uint32_t e = sub->create(r.width, r.height, r.pitch, r.format, 1,
                                           r.flags & ~PXM_SURF_SUBS, 0, allocator_, nullptr);
            if (e) return e;
        } else {
            // With a parent pitch of 1024 and 640 bytes of pixels per row, 384 are spare: two
            // requests of pitch 128 start at bytes 896 and 768 of the first row.
            sub->data = data + pitch - used - r.pitch;
            spare -= r.pitch;
            used += r.pitch;
            // Rows are stepped with the parent's pitch, since they lie inside the parent's rows.
            // The sub-surface must not be used after the parent is gone.
            const uint32_t e = sub->attach(r.width, r.height, pitch, r.format,
                                           (r.flags & ~(PXM_SURF_SUBS | PXM_SURF_INPARENT)) |
                                               PXM_SURF_INPARENT,
                                           1, r.pitch * r.height);
            if (e) return e;
        }
    }
    return 0;
}

// ---- C-style calls ----

uint32_t pxm_surface_create(pxm_surface* s, uint32_t width, uint32_t height, uint32_t format,
                            uint32_t pages, uint32_t flags) {
    return s->create(width, height, 0, format, pages, flags, 0, nullptr, nullptr);
}

uint32_t pxm_surface_create(pxm_surface* s, uint32_t width, uint32_t height, uint32_t pitch,
                            uint32_t format, uint32_t pages, uint32_t flags) {
    return s->create(width, height, pitch, format, pages, flags, 0, nullptr, nullptr);
}

uint8_t* pxm_surface_lock(pxm_surface* s) { return s->lock(); }
uint8_t* pxm_surface_lockrect(pxm_surface* s) { return s->lockrect(); }
uint32_t pxm_surface_unlock(pxm_surface* s) { return s->unlock(); }
uint32_t pxm_surface_rect(pxm_surface* s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return s->rect(x, y, w, h);
}

// A refused call returns null and keeps the current page and bank. An accepted one also moves
// later lock calls to the chosen page, but does not itself mark the surface as locked.
uint8_t* pxm_surface_setbank(pxm_surface* s, uint32_t page, uint32_t bank) {
    if ((s->flags & (PXM_SURF_BANKED | PXM_SURF_PLANAR)) || page >= s->pages || bank >= s->banks)
        return nullptr;
    s->cur_page = page;
    s->cur_bank = bank;
    return s->data + static_cast<size_t>(page) * s->pagelen + static_cast<size_t>(bank) * s->banklen;
}
