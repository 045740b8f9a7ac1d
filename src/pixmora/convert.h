// Pixel-format conversion kernels of Pixmora: one line of the application's surface into
// the frame buffer's format, copied, converted, doubled, dithered, turned grey or spread
// over the four VGA planes; the line drivers that run a kernel over a rectangle; the
// block copies and the 32-bit fill. All of it runs in the foreground only.
//
// Pixels are little-endian words: ARGB8888 is 0xAARRGGBB (bytes B, G, R, A), the 16-bit
// formats carry the masks of the surface format table, index8 and grey are one byte.
#pragma once

#include <array>
#include <cstdint>

// The kernel contract. `count` is in pixels for the converters and in bytes for the plain
// block copies (pxm_memcpy, pxm_fpu_memcpy, pxm_mmx_memcpy and their 2x forms); `param`
// is the 64 KiB translation table for the xlat kernels and otherwise the number of lines
// still to convert including this one (the dithering kernels alternate on its bit 0).
// A kernel handles whole groups of pixels only and returns both pointers just past what
// it processed (in registers, so a line's end feeds the next line without a memory round
// trip). Planar kernels select the VGA planes themselves (sequencer map mask).
struct pxm_conv_end_t {
    const uint8_t* src;
    uint8_t* dst;
};
typedef pxm_conv_end_t (*pxm_converter_t)(const uint8_t* src, uint8_t* dst, uint32_t count,
                                          uintptr_t param);

// Conversion flags of a mode (convflags): the method in the low 16 bits, then the bits.
constexpr uint32_t PXM_CONV_METHOD = 0xFFFF;
constexpr uint32_t PXM_CONV_GRAY = 1;    // truecolour shown as grey on an 8-bit mode
constexpr uint32_t PXM_CONV_FAKE12 = 2;  // truecolour on an 8-bit mode, 2 lines per row
constexpr uint32_t PXM_CONV_FAKE18 = 3;  // truecolour on an 8-bit mode, 3 lines per row
constexpr uint32_t PXM_CONV_XLAT = 0x10000;          // the kernel reads a translation table
constexpr uint32_t PXM_CONV_REAL = 0x20000;          // the kernel converts rather than copies
constexpr uint32_t PXM_CONV_MULTISCAN = 0x08000000;  // each line shown vmul times by the CRTC
constexpr uint32_t PXM_CONV_X2 = 0x10000000;         // every pixel written twice
constexpr uint32_t PXM_CONV_SOFTY2 = 0x20000000;     // every line written twice by software
constexpr uint32_t PXM_CONV_Y2 = 0x40000000;         // every line shown twice
constexpr uint32_t PXM_CONV_DITHER = 0x80000000;     // ordered dithering to 15/16 bits

// The two mode flags the kernel choice reads (the mode record's flag word).
constexpr uint32_t PXM_MODE_PLANAR = 0x10;   // 4-plane unchained VGA memory
constexpr uint32_t PXM_MODE_MMX = 0x1000;    // MMX kernels allowed

// Chooses the kernel for an application depth (8, 15, 16 or 32) and a frame buffer depth
// with its channel masks; adds PXM_CONV_REAL / PXM_CONV_XLAT to `convflags` as the kernel
// needs. MMX kernels come only with PXM_MODE_MMX in `flags`; the FPU copies only when
// `fpu_copy_ok` (the caller's FPU copy test passed: pxm_test_fpu_memcpy() is false).
// None when no kernel fits. Called by pxm_setmode.
pxm_converter_t pxm_get_converter(uint32_t src_bpp, uint32_t dst_bpp, uint32_t rmask,
                                  uint32_t gmask, uint32_t bmask, uint32_t& convflags,
                                  uint32_t& flags, bool fpu_copy_ok);

// Line drivers, called by the update calls: h lines of w pixels, the skips added to the
// advanced pointers after every line. The 8to32 forms pass `table` to the kernel; the 2x
// forms write every source line into two consecutive destination lines.
void _pxm_convert(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, int32_t src_skip,
                  int32_t dst_skip, pxm_converter_t kernel);
void _pxm_convert_8to32(uint8_t* dst, const uint8_t* src, const uint8_t* table, uint32_t w,
                        uint32_t h, int32_t src_skip, int32_t dst_skip, pxm_converter_t kernel);
void _pxm_convert_2x(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, int32_t src_skip,
                     int32_t dst_skip, pxm_converter_t kernel);
void _pxm_convert_8to32_2x(uint8_t* dst, const uint8_t* src, const uint8_t* table, uint32_t w,
                           uint32_t h, int32_t src_skip, int32_t dst_skip,
                           pxm_converter_t kernel);

// Stores `value` over `bytes` bytes as 32-bit words; the last bytes % 4 bytes are left
// alone. Used to clear surfaces (surface creation, the intro's picture each frame).
void pxm_memset(void* dst, uint32_t value, uint32_t bytes);

// Blue-nibble and red-byte to fake 12-bit palette index: entry (R << 4) | n is the blue
// level (14n + 8) >> 4 (0..13) times 16 plus R >> 4. The mode set builds the matching
// red-times-blue palette.
extern const std::array<uint8_t, 4096> fake12_table;

// ---- Kernels (pxm_converter_t). Groups in brackets; "bytes" = count is in bytes. ----

// Block copies [bytes; tail bytes copied one by one].
pxm_conv_end_t pxm_memcpy(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_fpu_memcpy(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_mmx_memcpy(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
// Pixel-count entries of the copies [2 pixels / 4 pixels].
pxm_conv_end_t pxm_memcpy_16bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_memcpy_32bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_fpu_memcpy_16bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_fpu_memcpy_32bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_mmx_memcpy_16bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_mmx_memcpy_32bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);

// Doubled 32-bit copies: bytes of 32-bit pixels, and pixel counts [4 pixels].
pxm_conv_end_t pxm_memcpy_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_mmx_memcpy_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_memcpy_32bpp_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_mmx_memcpy_32bpp_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                             uintptr_t param);

// Doubled same-format copies [2 pixels / 4 pixels].
pxm_conv_end_t pxm_convert_16bpp_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param);
pxm_conv_end_t pxm_convert_index8_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                           uintptr_t param);

// ARGB8888 to other truecolour layouts, integer [1 / 4 (2x: 2) / 2 (2x: 1) pixels].
pxm_conv_end_t pxm_convert_argb8888_abgr8888(const uint8_t* src, uint8_t* dst, uint32_t count,
                                   uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_abgr8888_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb888(const uint8_t* src, uint8_t* dst, uint32_t count,
                                 uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb888_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb555(const uint8_t* src, uint8_t* dst, uint32_t count,
                                 uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb555_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb565(const uint8_t* src, uint8_t* dst, uint32_t count,
                                 uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb565_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t param);

// ARGB8888 to 15/16 bits, MMX forms, plain and dithered [4 pixels; 2x: 2].
pxm_conv_end_t pxm_convert_argb8888_rgb555_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                     uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb555_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb565_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                     uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb565_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb555d_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb555d_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                         uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb565d_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_rgb565d_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                         uintptr_t param);

// ARGB8888 to grey: (R >> 2) + (G >> 1) + (B >> 2) [4; 2x: 2], and the MMX weighting
// (54R + 184G + 18B) >> 8 [8].
pxm_conv_end_t pxm_convert_argb8888_gray8(const uint8_t* src, uint8_t* dst, uint32_t count,
                                uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_gray8_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                   uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_gray8_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t param);

// Planar kernels: `dst` is the plane line in the VGA window; pixel x goes to plane x % 4
// at byte x / 4. They write the sequencer map mask (port 0x3C4, index 2) once per plane.
// [16 pixels]: dst advances count / 4 bytes.
pxm_conv_end_t pxm_convert_index8_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                               uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_gray8_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                       uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_gray8_mmx_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                           uintptr_t param);
// Fake colour for 320-pixel lines [8 pixels]: green and red-times-blue on two display
// lines (dst advances 4 bytes per group), or blue, green and red on three (6 bytes).
pxm_conv_end_t pxm_convert_argb8888_fake12_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t param);
pxm_conv_end_t pxm_convert_argb8888_fake18_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t param);

// 16-bit to index8 through the table in `param` [4; 2x: 2].
pxm_conv_end_t pxm_convert_16bpp_index8_xlat(const uint8_t* src, uint8_t* dst, uint32_t count,
                                   uintptr_t param);
pxm_conv_end_t pxm_convert_16bpp_index8_xlat_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param);

// 5:6:5 <-> 1:5:5:5 [2 pixels].
pxm_conv_end_t pxm_convert_rgb565_argb1555(const uint8_t* src, uint8_t* dst, uint32_t count,
                                 uintptr_t param);
pxm_conv_end_t pxm_convert_rgb565_argb1555_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t param);
pxm_conv_end_t pxm_convert_argb1555_rgb565(const uint8_t* src, uint8_t* dst, uint32_t count,
                                 uintptr_t param);
pxm_conv_end_t pxm_convert_argb1555_rgb565_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t param);
