// VGA registers and timing. Memory layouts are in window.cpp, the picture in scanout.cpp.
#include "devices/vga/vga.h"

#include <algorithm>
#include <cstring>

#include "devices/vga/vga_local.h"
#include "machine/machine.h"

namespace {

// Registers whose value shapes the timing, or how the window maps onto memory.
bool crtc_times(uint8_t index) {
    // These are the CRTC bytes that vga_compute_timing reads. A byte newly used there must be
    // added here too, or writing it would leave v->timing stale until something else calls
    // vga_retime.
    return index <= 0x01 || index == 0x06 || index == 0x07 || (index >= 0x10 && index <= 0x12);
}
// Colour compare (2) and colour don't care (7) are stored directly by port 0x3CF; the other
// indexes go through write_mapping_register.
bool gc_maps_window(uint8_t index) { return index != 0x02 && index != 0x07; }

bool crtc_ports_colour(const vga_t* v) { return v->misc & 0x01; }

// During a hold the value is just stored, because the last release re-arms the window from the
// registers. Otherwise vga_window_remap is called while *reg still has the old value, so it can
// see both old and new.
void write_mapping_register(vga_t* v, uint8_t* reg, uint8_t value) {
    if (v->held)
        *reg = value;
    else if (*reg != value || v->direct)  // a plain select ends a direct run
        vga_window_remap(v, reg, value);
}

void crtc_write(vga_t* v, uint8_t value, uint64_t now) {
    uint8_t index = v->crtc_index;
    if (index > 0x18) return;
    // Bit 7 of register 0x11 locks registers 0 to 7. With 0x1F in register 7, a locked write of
    // 0x00 stores 0x0F: only bit 4 follows the new value.
    if ((v->crtc[0x11] & 0x80) && index <= 0x07) {
        if (index != 0x07) return;
        value = uint8_t((v->crtc[0x07] & ~0x10) | (value & 0x10));  // line compare bit 8 stays writable
    }
    v->crtc[index] = value;
    if (crtc_times(index)) vga_retime(v, now);
}

void ac_write(vga_t* v, uint8_t value) {
    // Index and data share one port, and ac_data says which comes next. It flips even when the
    // index is out of range and the data is dropped, so the pairing holds; reading input status 1
    // sets it back to index.
    if (!v->ac_data) {
        v->ac_index = value & 0x3F;
    } else if ((v->ac_index & 0x1F) < 0x15) {
        v->ac[v->ac_index & 0x1F] = value;
    }
    v->ac_data = !v->ac_data;
}

uint8_t dac_value(const vga_t* v, uint8_t value) { return v->dac_bits == 8 ? value : value & 0x3F; }

// Components collect in the latch and reach the palette three at a time, so a half-written colour
// is never visible in v->dac.
void dac_write_data(vga_t* v, uint8_t value) {
    v->dac_write_latch[v->dac_write_step] = dac_value(v, value);
    if (++v->dac_write_step == 3) {
        std::memcpy(v->dac[v->dac_write_index], v->dac_write_latch, 3);
        v->dac_write_step = 0;
        v->dac_write_index++;
    }
}

uint8_t dac_read_data(vga_t* v) {
    // Masked on reading as well, because an entry stored with 8 bits may be read after a change to
    // 6: 0xFF then reads as 0x3F.
    uint8_t value = dac_value(v, v->dac[v->dac_read_index][v->dac_read_step]);
    if (++v->dac_read_step == 3) {
        v->dac_read_step = 0;
        v->dac_read_index++;
    }
    return value;
}

// Master ticks -> dots since the anchor, and back.
uint64_t dots_at(const vga_t* v, uint64_t now) {
    uint64_t elapsed = now > v->anchor_tick ? now - v->anchor_tick : 0;
    // The product is taken in 128 bits because ticks times dot clock can outgrow 64. The division
    // rounds down, so only completed dots count.
    return v->anchor_dot + uint64_t((unsigned __int128)elapsed * v->timing.dot_clock / MACHINE_HZ);
}
uint64_t tick_of_dot(const vga_t* v, uint64_t dot) {
    if (dot <= v->anchor_dot) return v->anchor_tick;
    unsigned __int128 t = (unsigned __int128)(dot - v->anchor_dot) * MACHINE_HZ;
    // Rounds up, so that dots_at has really reached the dot at the returned tick. With a dot clock
    // of 3 and 10 ticks a second, dot 1 falls on tick 4; at tick 3 dots_at still gives 0.
    return v->anchor_tick + uint64_t((t + v->timing.dot_clock - 1) / v->timing.dot_clock);
}

uint64_t frame_dots(const vga_timing_t& t) { return uint64_t(t.line_dots) * t.frame_lines; }

bool in_retrace(const vga_timing_t& t, uint32_t line) {
    if (t.retrace_start >= t.frame_lines) return false;
    if (t.retrace_end <= t.frame_lines) return line >= t.retrace_start && line < t.retrace_end;
    return line >= t.retrace_start || line < t.retrace_end - t.frame_lines;
}

uint8_t status_at(const vga_timing_t& t, uint64_t pos) {
    uint32_t line = uint32_t(pos / t.line_dots), dot = uint32_t(pos % t.line_dots);
    uint8_t s = in_retrace(t, line) ? 0x08 : 0;
    if (line >= t.display_lines || dot >= t.display_dots) s |= 0x01;
    return s;
}

// Dots from frame position `pos` to the next start of line `target` (a whole frame when
// the beam is at its start now).
uint64_t dots_to_line(const vga_timing_t& t, uint64_t pos, uint32_t target) {
    uint64_t at = uint64_t(target) * t.line_dots;
    return at > pos ? at - pos : frame_dots(t) - pos + at;
}

uint64_t dots_to_retrace_change(const vga_timing_t& t, uint64_t pos) {
    if (t.retrace_start >= t.frame_lines) return UINT64_MAX;
    uint32_t line = uint32_t(pos / t.line_dots);
    uint32_t end = t.retrace_end % t.frame_lines;
    return dots_to_line(t, pos, in_retrace(t, line) ? end : t.retrace_start);
}

uint64_t dots_to_blank_change(const vga_timing_t& t, uint64_t pos) {
    bool hblank = t.display_dots < t.line_dots, vblank = t.display_lines < t.frame_lines;
    if (!hblank && !vblank) return UINT64_MAX;
    uint32_t line = uint32_t(pos / t.line_dots), dot = uint32_t(pos % t.line_dots);
    if (line < t.display_lines) {
        if (dot < t.display_dots) return hblank ? t.display_dots - dot : dots_to_line(t, pos, t.display_lines);
        if (line + 1 < t.display_lines) return t.line_dots - dot;
        return vblank ? dots_to_line(t, pos, 0) : t.line_dots - dot;
    }
    return dots_to_line(t, pos, 0);
}

}  // namespace

// ---- time ---------------------------------------------------------------------------------

vga_timing_t vga_compute_timing(const vga_t* v) {
    const uint8_t* c = v->crtc;
    vga_timing_t t{};
    uint32_t clock = v->ext.dot_clock ? v->ext.dot_clock
                                      : (v->misc & 0x04) ? VGA_DOT_CLOCK_28 : VGA_DOT_CLOCK_25;
    // The halving also applies to a clock supplied through ext.
    if (v->seq[1] & 0x08) clock /= 2;
    t.dot_clock = clock;
    uint32_t char_dots = (v->seq[1] & 0x01) ? 8 : 9;
    uint32_t ht = c[0x00] | (v->ext.h_high & 1u) << 8;
    uint32_t hde = c[0x01] | (v->ext.h_high & 2u) << 7;
    // The register holds the total less five characters: 0x5F with 8-dot characters gives (95 + 5)
    // * 8 = 800 dots.
    t.line_dots = (ht + 5) * char_dots;
    t.display_dots = std::min((hde + 1) * char_dots, t.line_dots);
    // The upper bits of the vertical values are scattered over register 7 and ext.v_high. For
    // example, 0x0B in register 6 with bit 5 of register 7 set gives 0x20B, or 523, and so 525
    // lines.
    uint32_t vt = c[0x06] | (c[0x07] & 0x01u) << 8 | (c[0x07] & 0x20u) << 4 | (v->ext.v_high & 1u) << 10;
    uint32_t vde = c[0x12] | (c[0x07] & 0x02u) << 7 | (c[0x07] & 0x40u) << 3 | (v->ext.v_high & 2u) << 9;
    uint32_t vrs = c[0x10] | (c[0x07] & 0x04u) << 6 | (c[0x07] & 0x80u) << 2 | (v->ext.v_high & 4u) << 8;
    t.frame_lines = vt + 2;
    t.display_lines = std::min(vde + 1, t.frame_lines);
    t.retrace_start = vrs;
    // The retrace ends at the first line whose low four bits equal the end register.
    uint32_t length = (uint32_t(c[0x11]) - vrs) & 0x0F;
    t.retrace_end = vrs + (length ? length : 16);
    return t;
}

void vga_retime(vga_t* v, uint64_t now) {
    vga_timing_t old = v->timing;
    vga_timing_t t = vga_compute_timing(v);
    // An unchanged timing keeps its anchor. Re-anchoring on each redundant write would lose the
    // fraction of a dot that dots_at rounds off.
    if (std::memcmp(&old, &t, sizeof t) == 0) return;
    // The position has to be worked out before v->timing is replaced, since dots_at uses the old
    // clock. A zero old clock means no timing was set yet, and the beam starts at the top left.
    uint64_t pos = old.dot_clock ? dots_at(v, now) % frame_dots(old) : 0;
    uint32_t line = old.dot_clock ? uint32_t(pos / old.line_dots) : 0;
    uint32_t dot = old.dot_clock ? uint32_t(pos % old.line_dots) : 0;
    // The beam keeps its line and dot, as far as the new totals have them.
    v->timing = t;
    v->anchor_tick = now;
    v->anchor_dot = uint64_t(std::min(line, t.frame_lines - 1)) * t.line_dots + std::min(dot, t.line_dots - 1);
}

uint8_t vga_status(const vga_t* v, uint64_t now) {
    return status_at(v->timing, dots_at(v, now) % frame_dots(v->timing));
}

// Looks for the nearest change among the requested status bits (0x08 retrace, 0x01 blanking). The
// result is UINT64_MAX when none will change, and otherwise at least now + 1, so a caller stepping
// to it always moves forward.
uint64_t vga_next_status_change(const vga_t* v, uint64_t now, uint8_t bits) {
    const vga_timing_t& t = v->timing;
    uint64_t dots = dots_at(v, now);
    uint64_t pos = dots % frame_dots(t);
    uint64_t ahead = UINT64_MAX;
    if (bits & 0x08) ahead = std::min(ahead, dots_to_retrace_change(t, pos));
    if (bits & 0x01) ahead = std::min(ahead, dots_to_blank_change(t, pos));
    if (ahead == UINT64_MAX) return UINT64_MAX;
    return std::max(tick_of_dot(v, dots + ahead), now + 1);
}

// If a retrace starts exactly now, the answer is the one a frame later.
uint64_t vga_next_retrace(const vga_t* v, uint64_t now) {
    const vga_timing_t& t = v->timing;
    if (t.retrace_start >= t.frame_lines) return UINT64_MAX;
    uint64_t dots = dots_at(v, now);
    uint64_t tick = tick_of_dot(v, dots + dots_to_line(t, dots % frame_dots(t), t.retrace_start));
    return std::max(tick, now + 1);
}

uint32_t vga_refresh_mhz(const vga_t* v) {
    // Millihertz, rounded down: a 25,175,000 Hz clock over 420,000 dots gives 59940. The
    // multiplication needs 64 bits.
    return uint32_t(uint64_t(v->timing.dot_clock) * 1000 / frame_dots(v->timing));
}

void vga_retrace_begun(vga_t* v) { v->frames++; }

// ---- ports --------------------------------------------------------------------------------

void vga_reset(vga_t* v, uint32_t vram_bytes) {
    v->misc = 0;
    v->feature = 0;
    v->seq_index = v->crtc_index = v->gc_index = v->ac_index = 0;
    std::memset(v->seq, 0, sizeof v->seq);
    std::memset(v->crtc, 0, sizeof v->crtc);
    std::memset(v->gc, 0, sizeof v->gc);
    std::memset(v->ac, 0, sizeof v->ac);
    v->ac_data = false;
    std::memset(v->dac, 0, sizeof v->dac);
    v->dac_bits = 6;
    v->pel_mask = 0xFF;
    v->dac_write_index = v->dac_write_step = v->dac_read_index = v->dac_read_step = 0;
    std::memset(v->dac_write_latch, 0, sizeof v->dac_write_latch);
    v->dac_reading = false;
    std::memset(v->latch, 0, sizeof v->latch);
    v->ext = vga_ext_t{};
    std::memset(v->planes, 0, sizeof v->planes);
    v->vram.assign(vram_bytes, 0);
    std::memset(v->shadow, 0, sizeof v->shadow);
    v->layout_key = UINT32_MAX;
    // Drops outstanding holds; a release that arrives afterwards finds zero and is ignored by
    // vga_window_hold.
    v->held = 0;
    v->timing = vga_timing_t{};
    v->anchor_tick = v->anchor_dot = 0;
    v->frames = 0;
    // Relies on the registers, ext and v->timing being cleared above. Zeroed registers still give
    // 45 dots by 2 lines, so the divisions by line and frame size have nonzero divisors from here
    // on.
    vga_retime(v, 0);
    vga_window_arm(v);
}

// On a controller that is not VGA compatible the VGA's registers do not answer in the
// VESA modes; the retrace status still does.
bool port_answers(const vga_t* v, uint16_t port) { return !v->ext.ports_off || port == 0x3DA || port == 0x3BA; }

// Reads can change state: 0x3C9 steps through the palette, and input status 1 resets the attribute
// flip-flop. Ports and indexes that don't answer give 0xFF.
uint8_t vga_port_read(vga_t* v, uint16_t port, uint64_t now) {
    if (!port_answers(v, port)) return 0xFF;
    bool colour = crtc_ports_colour(v);
    switch (port) {
    case 0x3C0: return v->ac_index;                                     // attribute index
    case 0x3C1: return (v->ac_index & 0x1F) < 0x15 ? v->ac[v->ac_index & 0x1F] : 0xFF;
    case 0x3C2: return 0x10;                                            // input status 0: switch sense
    case 0x3C3: return 0x01;                                            // video subsystem enabled
    case 0x3C4: return v->seq_index;
    case 0x3C5: return v->seq_index < 5 ? v->seq[v->seq_index] : 0xFF;
    case 0x3C6: return v->pel_mask;
    case 0x3C7: return v->dac_reading ? 0x03 : 0x00;                    // DAC state
    case 0x3C8: return v->dac_write_index;
    case 0x3C9: return dac_read_data(v);
    case 0x3CA: return v->feature;
    case 0x3CC: return v->misc;
    case 0x3CE: return v->gc_index;
    case 0x3CF: return v->gc_index < 9 ? v->gc[v->gc_index] : 0xFF;
    case 0x3B4: case 0x3D4:
        // Only the address matching bit 0 of the miscellaneous register answers: 0x3D4 when it is
        // set, 0x3B4 when clear. The data, status and feature ports follow the same rule.
        return colour == (port == 0x3D4) ? v->crtc_index : 0xFF;
    case 0x3B5: case 0x3D5:
        if (colour != (port == 0x3D5)) return 0xFF;
        return v->crtc_index <= 0x18 ? v->crtc[v->crtc_index] : 0xFF;
    case 0x3BA: case 0x3DA:                                             // input status 1
        if (colour != (port == 0x3DA)) return 0xFF;
        // The next write to 0x3C0 is then taken as an index, whatever came before.
        v->ac_data = false;
        return vga_status(v, now);
    default: return 0xFF;
    }
}

void vga_port_write(vga_t* v, uint16_t port, uint8_t value, uint64_t now) {
    if (!port_answers(v, port)) return;
    bool colour = crtc_ports_colour(v);
    switch (port) {
    case 0x3C0: ac_write(v, value); break;
    case 0x3C2:                                                         // miscellaneous output
        write_mapping_register(v, &v->misc, value);
        // Bit 2 of this register picks the dot clock, so the timing may change along with the
        // mapping.
        vga_retime(v, now);
        break;
    case 0x3C4: v->seq_index = value & 0x07; break;
    case 0x3C5:
        if (v->seq_index >= 5) break;
        if (v->seq_index == 2 || v->seq_index == 4) {
            write_mapping_register(v, &v->seq[v->seq_index], value);
        } else {
            v->seq[v->seq_index] = value;
            // Sequencer register 1 holds the character width and the clock halving.
            if (v->seq_index == 1) vga_retime(v, now);
        }
        break;
    case 0x3C6: v->pel_mask = value; break;
    case 0x3C7:                                                         // DAC read index
        v->dac_read_index = value;
        v->dac_read_step = 0;
        v->dac_reading = true;
        break;
    case 0x3C8:                                                         // DAC write index
        v->dac_write_index = value;
        // Restarting at the first component abandons any unfinished triple; the palette entry
        // keeps its old colour.
        v->dac_write_step = 0;
        v->dac_reading = false;
        break;
    case 0x3C9: dac_write_data(v, value); break;
    case 0x3CE: v->gc_index = value & 0x0F; break;
    case 0x3CF:
        if (v->gc_index >= 9) break;
        if (gc_maps_window(v->gc_index))
            write_mapping_register(v, &v->gc[v->gc_index], value);
        else
            v->gc[v->gc_index] = value;
        break;
    case 0x3B4: case 0x3D4:
        if (colour == (port == 0x3D4)) v->crtc_index = value & 0x3F;
        break;
    case 0x3B5: case 0x3D5:
        if (colour == (port == 0x3D5)) crtc_write(v, value, now);
        break;
    case 0x3BA: case 0x3DA:                                             // feature control
        if (colour == (port == 0x3DA)) v->feature = value;
        break;
    default: break;
    }
}

// Call this after changing v->ext. The timing is updated at once even during a hold, while arming
// the window waits for the last release.
void vga_ext_changed(vga_t* v, uint64_t now) {
    vga_retime(v, now);
    if (!v->held) vga_window_arm(v);
}

// Holds nest: the first one syncs the window and only the matching last release arms it again. Two
// holds need two releases, and a surplus release does nothing.
void vga_window_hold(vga_t* v, bool hold) {
    if (hold) {
        if (v->held == 0) vga_window_sync(v);
        v->held++;
    } else if (v->held && --v->held == 0) {
        vga_window_arm(v);
    }
}
