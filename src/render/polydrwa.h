// The span kernel of the polygon fill. Called by polydraw only.
#pragma once

#include <cstdint>

// One horizontal run of pixels: its first pixel and its length (at least 1 when drawn).
struct edge_buffer_t {
    uint8_t* start;
    int32_t count;
};

// For every span in order, every pixel becomes floor(old / 2) + floor(colour / 2), four
// pixels per 32-bit word (any alignment) and the last count % 4 one by one; a span of
// count 0 is skipped. colour holds the palette index in all four bytes. The result never
// exceeds 254 and never carries into a neighbour.
void edge_draw_flat_avg_a(uint32_t colour, const edge_buffer_t* span, int span_count);
