// Span kernel of the translucent fill: halve and add, four pixels per word. Masking the
// low bit of every byte before the shift keeps each byte's halving out of its neighbour.
#include "render/polydrwa.h"

#include "render/word32.h"

void edge_draw_flat_avg_a(uint32_t colour, const edge_buffer_t* span, int span_count) {
    const uint32_t half = (colour >> 1) & 0x7F7F7F7Fu;
    const uint8_t half_byte = static_cast<uint8_t>(half);
    for (; span_count > 0; --span_count, ++span) {
        uint8_t* p = span->start;
        int32_t count = span->count;
        for (; count >= 4; count -= 4, p += 4) store32(p, ((load32(p) & 0xFEFEFEFEu) >> 1) + half);
        for (; count > 0; --count, ++p) *p = static_cast<uint8_t>((*p >> 1) + half_byte);
    }
}
