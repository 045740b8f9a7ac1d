// The memory window at 0xA0000-0xBFFFF. A program stores into it as into plain memory;
// the card cannot see those stores as they happen, so it keeps the window in a layout in
// which every byte stands for known bytes of video memory, and files what changed at the
// next register write that changes the mapping (a map mask select, a chain-4 switch, a bank
// switch) and before anything reads video memory (vga_window_sync). A register write that
// changes the mapping first files the stores made under the old mapping, then re-arms the
// window from memory under the new one:
//
// - one plane selected, unchained (a program storing plane by plane): the window is a copy
//   of that plane; filing copies back what differs, so a store lands in exactly
//   the plane the mask named when it was made;
// - chain-4 (mode 13h): byte A is plane A & 3 at offset A & ~3; odd/even (text mode):
//   byte A is plane A & 1 at offset A & ~1. The window holds those bytes themselves and
//   files them all;
// - anything else (a mask naming several planes or none, write modes 1-3, set/reset,
//   rotate, a logical function, a bit mask): a byte counts as stored when it differs from
//   what the window was armed with, and is then written through the graphics controller as
//   a CPU write would be. Where the planes a mask names agree, the window shows their common
//   value, so storing it changes nothing; where they differ it shows the highest value none
//   of them holds, so a store of any other value is seen. A store of that one value, or of
//   the value shown under write modes and functions that use the latches, is not seen.
//   Latches are those the last vga_mem_read loaded; plain reads of the window load none;
// - a VESA bank window: bytes that differ from the bank as armed go to vram, so stores made
//   meanwhile through the linear frame buffer elsewhere in the bank survive.
//
// Reads of the window show the plane being written (in a one-plane layout), the addressed
// plane (chain-4, odd/even), or the read map select plane (otherwise).
//
// The planar kernels select each plane once per line and rewrite the same window bytes after
// every select, so filing and re-arming 64 KiB at each of their selects would cost far more
// than the copy itself. They select through vga_select_direct instead and store into the
// plane's own memory. The first direct select of a run files the window under the mapping
// before it and keeps a copy of the window in `shadow`; the selects after it only set the
// map mask. Until the run ends the window shows what it held when the run began, and a
// store through it counts when it differs from `shadow`: it is filed into the plane selected
// last (so a store of the byte the window shows then is not seen, as in the general layout).
// The run ends at the next register write that shapes the mapping, the same map mask
// included: it files the window's stores and arms the window as above. A kernel that goes
// on storing through its pointer after that (an interrupt handler reprogrammed the card
// under it) stores into the plane behind the window's back, and the next filing undoes it.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "devices/vga/vga_local.h"

namespace {

enum addressing_t { ADDR_CHAIN4, ADDR_ODDEVEN, ADDR_SEQUENTIAL };

struct decode_t {
    vga_layout_t layout;
    uint32_t base, size;  // decoded range, as window offsets
    uint8_t plane;        // VGA_LAYOUT_PLANE: the plane written
};

addressing_t addressing(const vga_t* v) {
    if (v->seq[4] & 0x08) return ADDR_CHAIN4;
    if (!(v->seq[4] & 0x04)) return ADDR_ODDEVEN;
    return ADDR_SEQUENTIAL;
}

// Write mode 0 storing the CPU byte unchanged into every plane the mask names.
bool plain_writes(const vga_t* v) {
    return (v->gc[5] & 0x03) == 0 && v->gc[1] == 0 && v->gc[3] == 0 && v->gc[8] == 0xFF;
}

// The memory map select's range of the window, in the general layout.
decode_t mapped_range(const vga_t* v) {
    static const uint32_t map_base[4] = {0x00000, 0x00000, 0x10000, 0x18000};
    static const uint32_t map_size[4] = {0x20000, 0x10000, 0x08000, 0x08000};
    uint32_t map = (v->gc[6] >> 2) & 3;
    return {VGA_LAYOUT_GENERAL, map_base[map], map_size[map], 0};
}

bool one_plane(uint8_t mask) {
    mask &= 0x0F;
    return mask && !(mask & (mask - 1));
}

// The layout the registers give with map mask `mask`.
decode_t decode(const vga_t* v, uint8_t mask) {
    if (v->ext.linear)
        return v->ext.window ? decode_t{VGA_LAYOUT_BANK, 0, VGA_BANK_SIZE, 0} : decode_t{VGA_LAYOUT_OFF, 0, 0, 0};
    if (!(v->misc & 0x02)) return {VGA_LAYOUT_OFF, 0, 0, 0};  // RAM disabled
    decode_t d = mapped_range(v);
    mask &= 0x0F;
    // With the 128 KiB map two window bytes share each plane byte: only the general layout
    // tells which of them was stored.
    bool plain = plain_writes(v) && d.size <= VGA_PLANE_SIZE;
    switch (addressing(v)) {
    case ADDR_CHAIN4:
        if (plain && mask == 0x0F) d.layout = VGA_LAYOUT_CHAIN4;
        break;
    case ADDR_ODDEVEN:
        if (plain && mask == 0x03) d.layout = VGA_LAYOUT_ODDEVEN;
        break;
    case ADDR_SEQUENTIAL:
        if (plain && one_plane(mask)) {
            d.layout = VGA_LAYOUT_PLANE;
            d.plane = uint8_t(__builtin_ctz(mask));
        }
        break;
    }
    return d;
}

decode_t decode(const vga_t* v) { return decode(v, v->seq[2]); }

// Where CPU address `a` (relative to the decoded range) lands.
uint32_t plane_offset(addressing_t mode, uint32_t a) {
    switch (mode) {
    case ADDR_CHAIN4: return a & 0xFFFC;
    case ADDR_ODDEVEN: return ((a & ~1u) | ((a >> 16) & 1u)) & 0xFFFF;  // the 128 KiB map's upper half odd
    default: return a & 0xFFFF;
    }
}
uint8_t written_planes(const vga_t* v, addressing_t mode, uint32_t a) {
    uint8_t mask = v->seq[2] & 0x0F;
    switch (mode) {
    case ADDR_CHAIN4: return mask & (1u << (a & 3));
    case ADDR_ODDEVEN: return mask & ((a & 1) ? 0x0A : 0x05);
    default: return mask;
    }
}
uint8_t read_plane(const vga_t* v, addressing_t mode, uint32_t a) {
    switch (mode) {
    case ADDR_CHAIN4: return a & 3;
    case ADDR_ODDEVEN: return uint8_t((a & 1) | (v->gc[4] & 2));
    default: return v->gc[4] & 3;
    }
}

uint8_t rotate_right(uint8_t value, unsigned n) { return uint8_t((value >> n) | (value << ((8 - n) & 7))); }

uint8_t logical(uint8_t data, uint8_t latch, unsigned function) {
    switch (function) {
    case 1: return data & latch;
    case 2: return data | latch;
    case 3: return data ^ latch;
    default: return data;
    }
}

// One CPU write through the graphics controller.
void controller_write(vga_t* v, uint32_t a, uint8_t value) {
    addressing_t mode = addressing(v);
    uint32_t off = plane_offset(mode, a);
    uint8_t planes = written_planes(v, mode, a);
    const uint8_t* gc = v->gc;
    unsigned rotate = gc[3] & 7, function = (gc[3] >> 3) & 3;
    uint8_t rotated = rotate_right(value, rotate);
    for (unsigned p = 0; p < 4; ++p) {
        if (!(planes & (1u << p))) continue;
        uint8_t latch = v->latch[p], set_reset = (gc[0] >> p) & 1 ? 0xFF : 0x00;
        uint8_t data, bitmask = gc[8];
        switch (gc[5] & 3) {
        case 0: data = (gc[1] >> p) & 1 ? set_reset : rotated; break;
        case 1: v->planes[p][off] = latch; continue;
        case 2: data = (value >> p) & 1 ? 0xFF : 0x00; break;
        default:
            data = set_reset;
            bitmask = rotated & gc[8];
            break;
        }
        data = logical(data, latch, function);
        v->planes[p][off] = uint8_t((data & bitmask) | (latch & ~bitmask));
    }
}

// One CPU read: loads the latches, returns the read map plane or the colour compare.
uint8_t controller_read(vga_t* v, uint32_t a) {
    addressing_t mode = addressing(v);
    uint32_t off = plane_offset(mode, a);
    for (unsigned p = 0; p < 4; ++p) v->latch[p] = v->planes[p][off];
    if (!(v->gc[5] & 0x08)) return v->latch[read_plane(v, mode, a)];
    uint8_t match = 0xFF;
    for (unsigned p = 0; p < 4; ++p) {
        if (!((v->gc[7] >> p) & 1)) continue;  // colour don't care
        uint8_t want = (v->gc[2] >> p) & 1 ? 0xFF : 0x00;
        match &= uint8_t(~(v->latch[p] ^ want));
    }
    return match;
}

// One plane select to another: the old plane takes the window's changed 64-byte blocks,
// the window takes the new plane's, in one pass over the three.
void switch_planes(uint8_t* window, uint8_t* from, const uint8_t* to, uint32_t n) {
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (uint32_t i = 0; i < n; i += 64) {
        uint8_t *w = window + i, *f = from + i;
        const uint8_t* t = to + i;
        const __m128i w0 = load(w), w1 = load(w + 16), w2 = load(w + 32), w3 = load(w + 48);
        const __m128i f0 = load(f), f1 = load(f + 16), f2 = load(f + 32), f3 = load(f + 48);
        const __m128i filed = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(w0, f0), _mm_cmpeq_epi8(w1, f1)),
                                            _mm_and_si128(_mm_cmpeq_epi8(w2, f2), _mm_cmpeq_epi8(w3, f3)));
        if (_mm_movemask_epi8(filed) != 0xFFFF) {
            store(f, w0), store(f + 16, w1), store(f + 32, w2), store(f + 48, w3);
        }
        store(w, load(t)), store(w + 16, load(t + 16)), store(w + 32, load(t + 32)), store(w + 48, load(t + 48));
    }
}

bool block_differs(const uint8_t* a, const uint8_t* b) {
    uint64_t d = 0;
    for (int i = 0; i < 64; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        d |= x ^ y;
    }
    return d != 0;
}

// Copies the 64-byte blocks of `src` that differ from `dst` into `dst`.
void copy_changed(uint8_t* dst, const uint8_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 64) {
        if (!block_differs(dst + i, src + i)) continue;
        std::memcpy(dst + i, src + i, 64);
    }
}

// A run of direct selects: window bytes that differ from the window as the run found it
// were stored through the window, into the plane selected last.
void direct_file(vga_t* v, const decode_t& d) {
    uint8_t* window = v->window + d.base;
    uint8_t* shadow = v->shadow + d.base;
    uint8_t* plane = v->planes[d.plane];
    for (uint32_t i = 0; i < d.size; i += 64) {
        if (!block_differs(window + i, shadow + i)) continue;
        for (uint32_t k = i; k < i + 64; ++k)
            if (window[k] != shadow[k]) plane[k] = shadow[k] = window[k];
    }
}

// ---- the general layout, byte by byte

uint8_t sentinel_for(const uint8_t* values, unsigned n) {
    for (unsigned v = 0xFF;; --v) {
        bool taken = false;
        for (unsigned i = 0; i < n; ++i) taken |= values[i] == v;
        if (!taken) return uint8_t(v);
    }
}

uint8_t general_shows(const vga_t* v, addressing_t mode, bool plain, uint32_t a) {
    uint32_t off = plane_offset(mode, a);
    uint8_t planes = written_planes(v, mode, a);
    if (!plain || !planes) return v->planes[read_plane(v, mode, a)][off];
    uint8_t values[4];
    unsigned n = 0;
    for (unsigned p = 0; p < 4; ++p)
        if (planes & (1u << p)) values[n++] = v->planes[p][off];
    bool agree = std::all_of(values, values + n, [&](uint8_t x) { return x == values[0]; });
    return agree ? values[0] : sentinel_for(values, n);
}

void general_arm(vga_t* v, const decode_t& d) {
    addressing_t mode = addressing(v);
    bool plain = plain_writes(v);
    for (uint32_t a = 0; a < d.size; ++a) v->window[d.base + a] = general_shows(v, mode, plain, a);
    std::memcpy(v->shadow + d.base, v->window + d.base, d.size);
}

void general_file(vga_t* v, const decode_t& d) {
    addressing_t mode = addressing(v);
    // A byte that alone stands for one plane byte is that byte; any other is a store only
    // when it changed.
    bool direct_ok = plain_writes(v) && d.size <= VGA_PLANE_SIZE;
    for (uint32_t a = 0; a < d.size; ++a) {
        uint8_t w = v->window[d.base + a];
        uint8_t planes = written_planes(v, mode, a);
        if (!planes) continue;
        bool direct = direct_ok && !(planes & (planes - 1));
        if (direct || w != v->shadow[d.base + a]) controller_write(v, a, w);
    }
}

void bank_arm(vga_t* v) {
    uint32_t have = v->ext.bank < v->vram.size() ? uint32_t(std::min<size_t>(VGA_BANK_SIZE, v->vram.size() - v->ext.bank)) : 0;
    if (have) std::memcpy(v->window, v->vram.data() + v->ext.bank, have);
    std::memset(v->window + have, 0xFF, VGA_BANK_SIZE - have);
    std::memcpy(v->shadow, v->window, VGA_BANK_SIZE);
}

void bank_file(vga_t* v) {
    uint32_t have = v->ext.bank < v->vram.size() ? uint32_t(std::min<size_t>(VGA_BANK_SIZE, v->vram.size() - v->ext.bank)) : 0;
    for (uint32_t i = 0; i < have; i += 64) {
        if (!block_differs(v->window + i, v->shadow + i)) continue;
        for (uint32_t k = i; k < i + 64 && k < have; ++k)
            if (v->window[k] != v->shadow[k]) v->vram[v->ext.bank + k] = v->shadow[k] = v->window[k];
    }
}

void chain4_arm(vga_t* v, const decode_t& d) {
    for (uint32_t a = 0; a < d.size; a += 4) {
        uint32_t off = a & 0xFFFC;
        uint8_t* w = v->window + d.base + a;
        w[0] = v->planes[0][off];
        w[1] = v->planes[1][off];
        w[2] = v->planes[2][off];
        w[3] = v->planes[3][off];
    }
}
void chain4_file(vga_t* v, const decode_t& d) {
    for (uint32_t a = 0; a < d.size; a += 4) {
        uint32_t off = a & 0xFFFC;
        const uint8_t* w = v->window + d.base + a;
        v->planes[0][off] = w[0];
        v->planes[1][off] = w[1];
        v->planes[2][off] = w[2];
        v->planes[3][off] = w[3];
    }
}

void oddeven_arm(vga_t* v, const decode_t& d) {
    for (uint32_t a = 0; a < d.size; a += 2) {
        v->window[d.base + a] = v->planes[0][a];
        v->window[d.base + a + 1] = v->planes[1][a];
    }
}
void oddeven_file(vga_t* v, const decode_t& d) {
    for (uint32_t a = 0; a < d.size; a += 2) {
        v->planes[0][a] = v->window[d.base + a];
        v->planes[1][a] = v->window[d.base + a + 1];
    }
}

// Where the `bytes` from window byte `address` on are in plane d.plane; null unless they
// all lie in the decoded range.
uint8_t* in_plane(vga_t* v, const decode_t& d, const uint8_t* address, uint32_t bytes) {
    const uintptr_t at = uintptr_t(address), base = uintptr_t(v->window + d.base);
    if (at < base || at - base > d.size || bytes > d.size - (at - base)) return nullptr;
    return v->planes[d.plane] + (at - base);
}

// A direct select outside a run begins one: it files what was stored through the window
// under the mapping before it and keeps the window as the run finds it.
uint8_t* begin_run(vga_t* v, uint8_t mask, const uint8_t* address, uint32_t bytes) {
    const decode_t d = decode(v, mask);
    uint8_t* at = d.layout == VGA_LAYOUT_PLANE ? in_plane(v, d, address, bytes) : nullptr;
    if (!at) return nullptr;
    vga_window_sync(v);
    std::memcpy(v->shadow + d.base, v->window + d.base, d.size);
    v->direct = true;
    return at;
}

uint32_t range_key(const decode_t& d) { return (d.base >> 15) | (d.size >> 15) << 8 | uint32_t(d.layout == VGA_LAYOUT_OFF) << 16; }

}  // namespace

void vga_window_arm(vga_t* v) {
    decode_t d = decode(v);
    v->layout = d.layout;
    v->direct = false;
    uint32_t key = range_key(d);
    if (key != v->layout_key) {  // bytes outside the decoded range reach nothing
        std::memset(v->window, 0xFF, d.base);
        std::memset(v->window + d.base + d.size, 0xFF, VGA_WINDOW_SIZE - d.base - d.size);
        v->layout_key = key;
    }
    switch (d.layout) {
    case VGA_LAYOUT_OFF: break;
    case VGA_LAYOUT_PLANE:
        std::memcpy(v->window + d.base, v->planes[d.plane], d.size);
        break;
    case VGA_LAYOUT_CHAIN4: chain4_arm(v, d); break;
    case VGA_LAYOUT_ODDEVEN: oddeven_arm(v, d); break;
    case VGA_LAYOUT_GENERAL: general_arm(v, d); break;
    case VGA_LAYOUT_BANK: bank_arm(v); break;
    }
}

void vga_window_sync(vga_t* v) {
    if (v->held) return;  // filed when the hold began; nothing was stored since
    decode_t d = decode(v);
    if (v->direct) {  // the registers still name the plane selected last
        direct_file(v, d);
        return;
    }
    switch (d.layout) {
    case VGA_LAYOUT_OFF: std::memset(v->window, 0xFF, VGA_WINDOW_SIZE); break;
    case VGA_LAYOUT_PLANE:
        copy_changed(v->planes[d.plane], v->window + d.base, d.size);
        break;
    case VGA_LAYOUT_CHAIN4:
        chain4_file(v, d);
        break;
    case VGA_LAYOUT_ODDEVEN:
        oddeven_file(v, d);
        break;
    case VGA_LAYOUT_GENERAL:
        general_file(v, d);
        general_arm(v, d);
        break;
    case VGA_LAYOUT_BANK: bank_file(v); break;
    }
}

void vga_window_remap(vga_t* v, uint8_t* reg, uint8_t value) {
    const decode_t before = decode(v);
    const uint8_t old = *reg;
    *reg = value;
    const decode_t after = decode(v);
    if (!v->direct && before.layout == VGA_LAYOUT_PLANE && after.layout == VGA_LAYOUT_PLANE &&
        before.base == after.base && before.size == after.size) {
        switch_planes(v->window + after.base, v->planes[before.plane], v->planes[after.plane], after.size);
        return;
    }
    *reg = old;
    vga_window_sync(v);
    *reg = value;
    vga_window_arm(v);
}

uint8_t* vga_select_direct(vga_t* v, uint8_t mask, const uint8_t* address, uint32_t bytes) {
    if (v->held) return nullptr;
    uint8_t* at;
    if (v->direct && one_plane(mask)) {
        // In a run every register but the map mask is as the run found it.
        decode_t d = mapped_range(v);
        d.plane = uint8_t(__builtin_ctz(mask));
        at = in_plane(v, d, address, bytes);
    } else {
        at = begin_run(v, mask, address, bytes);
    }
    if (at) {
        v->seq_index = 0x02;
        v->seq[2] = mask;
    }
    return at;
}

uint8_t vga_mem_read(vga_t* v, uint32_t offset) {
    vga_window_sync(v);
    decode_t d = decode(v);
    if (offset < d.base || offset >= d.base + d.size) return 0xFF;
    if (d.layout == VGA_LAYOUT_BANK) {
        size_t at = size_t(v->ext.bank) + offset;
        return at < v->vram.size() ? v->vram[at] : 0xFF;
    }
    return controller_read(v, offset - d.base);
}

void vga_mem_write(vga_t* v, uint32_t offset, uint8_t value) {
    vga_window_sync(v);
    decode_t d = decode(v);
    if (offset < d.base || offset >= d.base + d.size) return;
    if (d.layout == VGA_LAYOUT_BANK) {
        size_t at = size_t(v->ext.bank) + offset;
        if (at < v->vram.size()) v->vram[at] = value;
    } else {
        controller_write(v, offset - d.base, value);
    }
    vga_window_arm(v);
}
