// Reader of uncompressed 8-bit palettized BMP files, in two calls: the header first, so
// the caller can size its buffer, then the pixels (and optionally the colour table) into
// caller-owned memory with the row order and row pitch the caller asks for.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// The version 5 information header, field for field as stored (little-endian).
struct BITMAPV5HEADER {
    uint32_t bV5Size;
    int32_t bV5Width;
    int32_t bV5Height;  // negative: the file stores the top row first
    uint16_t bV5Planes;
    uint16_t bV5BitCount;
    uint32_t bV5Compression;
    uint32_t bV5SizeImage;
    int32_t bV5XPelsPerMeter;
    int32_t bV5YPelsPerMeter;
    uint32_t bV5ClrUsed;
    uint32_t bV5ClrImportant;
    uint32_t bV5RedMask;
    uint32_t bV5GreenMask;
    uint32_t bV5BlueMask;
    uint32_t bV5AlphaMask;
    uint32_t bV5CSType;
    int32_t bV5Endpoints[9];  // red, green and blue CIE XYZ end points
    uint32_t bV5GammaRed;
    uint32_t bV5GammaGreen;
    uint32_t bV5GammaBlue;
    uint32_t bV5Intent;
    uint32_t bV5ProfileData;
    uint32_t bV5ProfileSize;
    uint32_t bV5Reserved;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPV5HEADER) == 124, "the version 5 information header is 124 bytes");

// Largest width and height accepted: width x height, the caller's buffer size, then always
// fits a 32-bit int.
constexpr int32_t BMP_MAX_SIDE = 16384;

// Reads and checks the headers of `filename` (a DOS name, opened through the platform).
// Returns 0 for an uncompressed 8-bit BMP of positive width, 1 otherwise. On success
// `header` holds the 124 bytes that follow the file header, whatever the file's own header
// version (a shorter header is followed by colour-table bytes); the height keeps its sign.
// Called by the resource loaders in text mode, before graphics; never from an interrupt.
int bmp_load8_header(const char* filename, BITMAPV5HEADER* header);

// Reads the pixels of the file whose header `header` holds (as filled by bmp_load8_header):
// |height| rows of bV5Width bytes into `pixels`, `pitch` bytes apart (0: the width, else at
// least the width), so the caller allocates width x |height| (or pitch x |height|) bytes.
// `palette`, when not null, has room for 256 entries and receives the colour table as
// stored (0x00RRGGBB words); entries the file does not hold are cleared. flip = -1 stores
// the image's top row first for both kinds of file; 0 keeps the bottom-up order. Returns 0
// on success and then makes a negative height positive; 1 on any failure. Same callers.
int bmp_load8_data(const char* filename, BITMAPV5HEADER* header, uint8_t* pixels,
                   uint32_t* palette, int flip, unsigned pitch);
