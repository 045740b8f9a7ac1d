/*
 * Brings the application's surface to the screen in the mode curmode points to. pxm_update picks a
 * planar or a linear and banked path, which checks sizes, syncs and converts into page
 * fb.cur_page; pxm_flip then advances the shown and the drawn page together and programs the
 * display start. With a single page there is nothing to flip, so the retrace wait moves into the
 * update. pxm_vblank polls the VGA status port together with _pxm_force_vblank, which the music
 * interrupt sets.
 */
#include "pixmora/framebuf.h"

#include <algorithm>
#include <cstring>

#include "pixmora/cpuid.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"
#include "platform/platform.h"

volatile uint8_t _pxm_force_vblank = 0;

using __pxm_mode::curmode;

namespace {

constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9, INPUT_STATUS = 0x3DA;
constexpr uint8_t STATUS_RETRACE = 0x08;
constexpr uint32_t DAC_ENTRIES = 256;
constexpr int KEY_ESC = 27;

constexpr uint32_t NO_CONVERTER = uint32_t(-19);

bool has(uint32_t word, uint32_t bits) { return (word & bits) != 0; }

// Retrace and palette of one update: a single page is drawn while it is shown, so only
// then the update itself waits (inside the palette upload when there is one).
void update_sync(const pxm_mode& m, const pxm_surface* s, uint32_t flags) {
    const bool upload = has(flags, PXM_UPDATE_PALETTE) && s->palette;
    if (!has(m.flags, PXM_MODE_NOVSYNC) && m.pages == 1 && has(flags, PXM_UPDATE_VSYNC)) {
        if (upload)
            pxm_setpal(s->palette, 0, s->palette->count, PXM_SETPAL_VSYNC);
        else
            pxm_vblank();
    } else if (upload) {
        pxm_setpal(s->palette, 0, s->palette->count, 0);
    }
}

const uint8_t* source_start(const pxm_surface* s) {
    // Page, then row, then column: with a pitch of 640 and 16-bit pixels, rect_y 2 and rect_x 10
    // start 640 * 2 + 2 * 10 = 1300 bytes into the page.
    return s->data + size_t(s->pagelen) * s->cur_page + size_t(s->pitch) * s->rect_y +
           size_t(s->bpp / 8) * s->rect_x;
}

// The updates place pixels by the surface's rectangle alone, so a partial rectangle on the frame
// buffer is refused rather than ignored.
bool whole_rect(const pxm_surface& fb) {
    return fb.rect_x == 0 && fb.rect_y == 0 && fb.rect_w == fb.width && fb.rect_h == fb.height;
}

const uint8_t* xlat_table(const pxm_mode& m) { return has(m.convflags, PXM_CONV_XLAT) ? m.xlat : nullptr; }

uint32_t update_planar(const pxm_mode& m, pxm_surface* s, uint32_t flags) {
    const pxm_surface& fb = m.fb;
    // Refused only when both sizes differ, so a 320x240 mode accepts a 320x200 surface. Nothing
    // clips the active rectangle later; it has to lie inside the frame buffer.
    if (s->width != fb.width && s->height != fb.height) return PXM_ERR_UPDATE_SIZE;
    if (!whole_rect(fb)) return PXM_ERR_UPDATE_RECT;
    const uint32_t w = s->rect_w, h = s->rect_h;
    // Four neighbouring pixels share one address across the planes, hence the division: with 8-bit
    // pixels, pitch 320, ymul 1 and page 0, row 10 and column 8 give (3200 + 8) / 4 = 802, and so
    // do columns 9 to 11.
    uint8_t* dst = fb.data + (size_t(fb.pitch) * s->rect_y * m.ymul + size_t(fb.pagelen) * fb.cur_page +
                              size_t(fb.bpp / 8) * s->rect_x) / 4;
    const int32_t dst_skip = int32_t((fb.pitch - (fb.bpp / 8) * w) * m.ymul) / 4;
    const uint8_t* src = source_start(s);
    const int32_t src_skip = int32_t(s->pitch - (s->bpp / 8) * w);
    update_sync(m, s, flags);
    if (!m.converter) return NO_CONVERTER;
    if (const uint8_t* table = xlat_table(m)) {
        // No kernel translates straight into the planes: each line goes through the line
        // buffer and is then spread over the planes.
        for (uint32_t line = 0; line < h; ++line) {
            m.converter(src, m.linebuf, w, reinterpret_cast<uintptr_t>(table));
            // The spread hands back the advanced destination, so only the skip is added; src moves
            // by a full pitch because the kernel's progress is not used.
            dst = pxm_convert_index8_planar(m.linebuf, dst, w, h - line).dst + dst_skip;
            src += s->pitch;
        }
        return 0;
    }
    _pxm_convert(dst, src, w, h, src_skip, dst_skip, m.converter);
    return 0;
}

// The linear and banked update, with the pixel and line doubling of the doubled modes
// (xm = ym = 1 for the others).
uint32_t update_scaled(const pxm_mode& m, pxm_surface* s, uint32_t flags) {
    const pxm_surface& fb = m.fb;
    const uint32_t xm = has(m.convflags, PXM_CONV_X2) ? 2 : 1;
    // This factor serves the size test only. Lines are written twice just with SOFTY2, so the row
    // offset below depends on soft instead.
    const uint32_t ym = has(m.convflags, PXM_CONV_Y2) ? 2 : 1;
    const bool soft = has(m.convflags, PXM_CONV_SOFTY2);
    if (s->width * xm != fb.width && s->height * ym != fb.height) return PXM_ERR_UPDATE_SIZE;
    if (!whole_rect(fb)) return PXM_ERR_UPDATE_RECT;
    const uint32_t w = s->rect_w, h = s->rect_h, bytes = fb.bpp / 8;
    uint8_t* dst = fb.data + size_t(fb.pagelen) * fb.cur_page + size_t(fb.pitch) * s->rect_y * (soft ? 2 : 1) +
                   size_t(xm) * bytes * s->rect_x;
    const int32_t dst_skip = int32_t(fb.pitch - xm * bytes * w);
    const uint8_t* src = source_start(s);
    const int32_t src_skip = int32_t(s->pitch - (s->bpp / 8) * w);
    update_sync(m, s, flags);
    if (!m.converter) return NO_CONVERTER;
    const uint8_t* table = xlat_table(m);
    // The banked copy takes whole pitches instead of skips because it places each line itself.
    if (has(m.flags, PXM_MODE_BANKED)) {
        pxm_convert_banked(dst, src, w, h, table, int32_t(s->pitch), int32_t(fb.pitch), m.converter);
    } else if (has(m.flags, PXM_MODE_PLANAR)) {
        // pxm_update sends undoubled planar modes to update_planar, so this is a planar mode with
        // X2 or Y2.
        return PXM_ERR_UPDATE_MEMMODEL;
    } else if (soft) {
        if (table)
            _pxm_convert_8to32_2x(dst, src, table, w, h, src_skip, dst_skip, m.converter);
        else
            _pxm_convert_2x(dst, src, w, h, src_skip, dst_skip, m.converter);
    } else if (table) {
        _pxm_convert_8to32(dst, src, table, w, h, src_skip, dst_skip, m.converter);
    } else {
        _pxm_convert(dst, src, w, h, src_skip, dst_skip, m.converter);
    }
    return 0;
}

bool notvga(const pxm_mode& m) { return has(m.flags, PXM_MODE_NOTVGA); }

void set_window(uint32_t bank) { vbe_SetWindowPos(0, bank); }

}  // namespace

// The conversion kernels are SSE2 code on this processor and leave no MMX state behind,
// so the update calls have none to leave after an MMX kernel.
uint32_t pxm_update(pxm_surface* surface, uint32_t flags) {
    if (!curmode) return NO_CONVERTER;
    const pxm_mode& m = *curmode;
    if (!has(m.convflags, PXM_CONV_X2 | PXM_CONV_Y2) && has(m.flags, PXM_MODE_PLANAR))
        return update_planar(m, surface, flags);
    return update_scaled(m, surface, flags);
}

// Turns dst into a bank and an offset and then writes line by line, with off as the position in
// the selected bank. A mode must be set, as curmode is used unchecked. dst_pitch must not exceed
// banklen, because the window moves on by one bank at a time.
void pxm_convert_banked(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, const uint8_t* table,
                        int32_t src_pitch, int32_t dst_pitch, pxm_converter_t kernel) {
    const pxm_mode& m = *curmode;
    const pxm_surface& fb = m.fb;
    const uint32_t banklen = fb.banklen;
    uint32_t off = uint32_t(dst - m.fb_base);
    // With 65536-byte banks, offset 70000 is bank 1, offset 4464.
    uint32_t bank = off / banklen;
    off %= banklen;
    set_window(bank);
    const uint32_t x2 = has(m.convflags, PXM_CONV_X2) ? 2 : 1;
    const uint32_t repeats = has(m.convflags, PXM_CONV_SOFTY2) ? 2 : 1;
    const uint32_t line_bytes = w * (fb.bpp / 8) * x2;
    const uint32_t lines = h * repeats;
    for (uint32_t line = 0; line < lines; ++line) {
        // The window moves on only when a line is about to be written, so a last line
        // that ends exactly on a bank border selects no bank beyond it.
        if (off >= banklen) {
            off -= banklen;
            set_window(++bank);
        }
        const uintptr_t param = table ? reinterpret_cast<uintptr_t>(table) : uintptr_t(h - line / repeats);
        if (off + line_bytes <= banklen) {
            kernel(src, m.fb_base + off, w, param);
            off += uint32_t(dst_pitch);
        } else {
            kernel(src, m.linebuf, w, param);
            // With off 65000, 1280 bytes per line and the same pitch, 536 bytes end this bank and
            // 744 open the next; the following line then starts at 1280 - 536 = 744.
            const uint32_t first = banklen - off;
            std::memcpy(m.fb_base + off, m.linebuf, first);
            set_window(++bank);
            std::memcpy(m.fb_base, m.linebuf + first, line_bytes - first);
            off = uint32_t(dst_pitch) - first;
        }
        if ((line + 1) % repeats == 0) src += src_pitch;
    }
}

uint32_t pxm_flip(uint32_t flags) {
    if (!curmode || curmode->pages == 0) return PXM_ERR_FLIP_PAGES;
    pxm_mode& m = *curmode;
    pxm_surface& fb = m.fb;
    // Both indices step together and wrap, which keeps their distance: with two pages, 0 and 1
    // become 1 and 0.
    m.front_page = (m.front_page + 1) % m.pages;
    fb.cur_page = (fb.cur_page + 1) % m.pages;
    const bool wait = has(flags, PXM_FLIP_VSYNC) && !has(m.flags, PXM_MODE_NOVSYNC);
    if (m.pages == 1) return 0;
    switch (m.flags & PXM_MODE_DEVICE) {
    case 0: {
        // Counted in planar addresses, as in update_planar: page 1 of a 320x240 mode with pitch
        // 320, no padding and ymul 1 starts at 76800 / 4 = 19200, or 0x4B00.
        const uint32_t start = ((fb.height + m.ypad) * fb.pitch * m.ymul * m.front_page) / 4;
        // A word write carries the register index in its low byte and the data in its high byte:
        // here 0x4B0C, then 0x000D.
        outpw(CRTC_INDEX, uint16_t(0x0C | (start & 0xFF00)));
        outpw(CRTC_INDEX, uint16_t(0x0D | (start & 0xFF) << 8));
        if (wait) pxm_vblank();
        return 0;
    }
    case PXM_MODE_VESA:
        // Remembered because pxm_vblank sets the same start again, just for its wait, on a
        // controller that is not VGA compatible.
        m.lastdisplaystart = {0, (fb.height + m.ypad) * m.front_page};
        if (notvga(m)) {
            vbe_SetDisplayStart(0, m.lastdisplaystart.y, wait ? VBE_WAIT_RETRACE : 0);
        } else {
            vbe_SetDisplayStart(0, m.lastdisplaystart.y, 0);
            if (wait) pxm_vblank();
        }
        return 0;
    default: return PXM_ERR_FLIP_DEVICE;
    }
}

uint32_t pxm_vblank() {
    if (curmode && notvga(*curmode)) {
        vbe_SetDisplayStart(curmode->lastdisplaystart.x, curmode->lastdisplaystart.y, VBE_WAIT_RETRACE);
        return 0;
    }
    // The flag counts from the end of a retrace in progress, so that retrace (seen by the
    // music interrupt while this loop waits it out) does not end the wait for the next.
    while (inp(INPUT_STATUS) & STATUS_RETRACE) {
    }
    _pxm_force_vblank = 0;
    while (!(inp(INPUT_STATUS) & STATUS_RETRACE) && !_pxm_force_vblank) {
    }
    return 0;
}

uint32_t pxm_wait(int32_t line) {
    if (line == -1) return pxm_vblank();
    return uint32_t(line) == pxm_getscanline() ? 0 : 1;
}

uint32_t pxm_getscanline() { return 0; }

uint32_t pxm_setpal(const pxm_palette* palette, uint32_t start, uint32_t count, uint32_t flags) {
    // One buffer serves all calls, so the function must not be re-entered.
    static pxm_palette temp(DAC_ENTRIES, 32);
    if (!curmode || curmode->fb.bpp != 8) return PXM_ERR_SETPAL_DEPTH;
    const pxm_mode& m = *curmode;
    const bool dac8 = has(m.flags, PXM_MODE_DAC8);
    // Only entries both the palette and the DAC have.
    const uint32_t have = palette && palette->data ? std::min(palette->count, DAC_ENTRIES) : 0;
    if (start >= have) count = 0;
    // 256 entries with start 250 and count 20 leave 6. The inner min keeps the unsigned
    // subtraction from wrapping when start lies past the end.
    count = std::min(count, have - std::min(start, have));
    const argb32* entries = count ? palette->data + start : nullptr;
    // Scaling to 6 bits (255 becomes 63) is done before the retrace wait, so the upload can begin
    // as soon as the retrace does.
    if (notvga(m) && !dac8)
        for (uint32_t i = 0; i < count; ++i) {
            const argb32& e = entries[i];
            temp.data[start + i] = argb32{uint8_t(e.b >> 2), uint8_t(e.g >> 2), uint8_t(e.r >> 2), 0};
        }
    if (!has(m.flags, PXM_MODE_NOVSYNC) && has(flags, PXM_SETPAL_VSYNC)) pxm_vblank();
    // Tested after the wait, so an empty upload still waits when asked to.
    if (!count) return 0;
    if (notvga(m)) {
        vbe_SetPalette(dac8 ? entries : temp.data + start, start, count, 0);
        return 0;
    }
    const int shift = dac8 ? 0 : 2;
    // The DAC steps to the next entry after three data writes, so the index is set once and the
    // order must stay red, green, blue.
    outp(DAC_WRITE_INDEX, uint8_t(start));
    for (uint32_t i = 0; i < count; ++i) {
        outp(DAC_DATA, uint8_t(entries[i].r >> shift));
        outp(DAC_DATA, uint8_t(entries[i].g >> shift));
        outp(DAC_DATA, uint8_t(entries[i].b >> shift));
    }
    return 0;
}

bool pxm_test_fpu_memcpy() {
    static const uint8_t pattern[16] = {0xFF, 0xFC, 0xCF, 0xFF, 0xFF, 0xFC, 0xCD, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0xB9, 0x8F, 0xFF};
    uint8_t copy[16] = {};
    // Integers survive a trip through FPU registers only when the full 64-bit mantissa is kept, so
    // comparing the copy shows whether the method is exact.
    pxm_fpu_memcpy(pattern, copy, sizeof pattern, 0);
    if (std::memcmp(pattern, copy, sizeof pattern) != 0) {
        pxm_logf("%s\n", "  warning: fpu 80->64bit truncation - fpu memcpy disabled");
        return true;
    }
    // Even an exact copy is turned down on old processors. Before _cpuidget has run, family is 0
    // and the result is true as well.
    return cpuid.family <= 4 || (pxm_flags & PXM_FLAG_NOFPUMEMCPY);
}

bool pxm_isexit() {
    static bool esc_seen = false;
    // Tested first because getch would block without a waiting key. One call handles at most one
    // key, and esc_seen is never reset.
    if (kbhit()) {
        const int key = getch();
        if (key == 0) {
            getch();  // an extended key's scan code belongs to it
        } else if (key == KEY_ESC) {
            esc_seen = true;
            ungetch(key);
        }
    }
    return esc_seen;
}

void pxm_messageloop() {}

uint8_t* pxm_surface_backbuffer::lock(uint32_t force) {
    if (!curmode) return nullptr;
    const pxm_mode& m = *curmode;
    if (!(force & 1)) {
        if (m.pages < 2) return nullptr;
        // Drawing directly bypasses the kernels, so modes that convert or double have no page to
        // offer.
        if (has(m.convflags, PXM_CONV_REAL | PXM_CONV_X2 | PXM_CONV_SOFTY2 | PXM_CONV_Y2)) return nullptr;
        if (has(m.flags, PXM_MODE_MEMMODEL)) return nullptr;
    }
    if (flags & PXM_SURF_LOCKED) return nullptr;
    flags |= PXM_SURF_LOCKED;
    // The address belongs to the present cur_page; pxm_flip changes that page, so unlock and lock
    // again for each frame.
    return m.fb.data + size_t(m.fb.pagelen) * m.fb.cur_page;
}

uint8_t* pxm_surface_backbuffer::lock() { return lock(0); }

uint32_t pxm_surface_backbuffer::unlock() {
    flags &= ~PXM_SURF_LOCKED;
    return 0;
}
