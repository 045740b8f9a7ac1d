/*
 * Turns each video BIOS request into a register record, runs interrupt 10h on it, and decodes the
 * answer from the same record or from a DOS memory buffer. The record, the status word and the
 * four buffers are shared globals, so results must be picked up before the next call overwrites
 * them. vbe_Init has to come first, because the information and palette calls depend on its
 * buffers. From there a mode is looked up, set, and its memory address obtained, with vbe_mode
 * carrying the choice from the second step to the third; vbe_Done releases the mapping and the
 * buffers.
 */
#include "pixmora/vbe.h"

#include <algorithm>
#include <cstring>

_dpmi_ptr vbe_ControllerBuffer = {}, vbe_ModeBuffer = {}, vbe_CRTCBuffer = {}, vbe_PaletteBuffer = {};
_dpmi_rmregs vbe_rmregs = {};
uint32_t vbe_status = 0;
uint32_t vbe_mode = 0;
uint32_t vbe_LastPhysicalMap = 0;

namespace {

// DOS memory is handed out in 16-byte paragraphs: 32 give the 512-byte controller record, 16 give
// 256 bytes for mode information, 4 give 64 bytes for the 59-byte CRTC record, and 64 give 1024
// bytes, which is 256 palette entries of 4 bytes.
constexpr uint32_t CONTROLLER_PARAGRAPHS = 32, MODE_PARAGRAPHS = 16, CRTC_PARAGRAPHS = 4,
                   PALETTE_PARAGRAPHS = 64;
constexpr uint32_t CONTROLLER_BYTES = CONTROLLER_PARAGRAPHS * 16;
constexpr uint32_t PALETTE_ENTRIES = PALETTE_PARAGRAPHS * 16 / 4;
constexpr uint32_t STRING_LIMIT = 256;      // outside the controller buffer
constexpr uint32_t MODE_LIST_LIMIT = 1024;  // entries, outside the controller buffer

uint8_t* buffer(const _dpmi_ptr& p, uint32_t bytes) {
    return static_cast<uint8_t*>(mem_linear(p.linear, bytes));
}

// Zeroes the register record and sets the call's registers; ES:DI = `buf` when given.
void regs(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx, const _dpmi_ptr* buf) {
    std::memset(&vbe_rmregs, 0, sizeof vbe_rmregs);
    vbe_rmregs.eax = ax;
    vbe_rmregs.ebx = bx;
    vbe_rmregs.ecx = cx;
    vbe_rmregs.edx = dx;
    if (buf) {
        vbe_rmregs.es = buf->segment;
        // A DOS block begins on a paragraph boundary, so its segment with offset 0 addresses its
        // first byte.
        vbe_rmregs.edi = 0;
    }
}

// The one place where the BIOS is entered. The status is the low word of EAX, since real-mode code
// answers in AX and the upper half carries no meaning.
void call() {
    dpmi_rminterrupt(0x10, &vbe_rmregs);
    vbe_status = vbe_rmregs.eax & 0xFFFF;
}

uint32_t vbe(uint32_t ax, uint32_t bx, uint32_t cx = 0, uint32_t dx = 0, const _dpmi_ptr* buf = nullptr) {
    regs(ax, bx, cx, dx, buf);
    call();
    return vbe_status;
}

// Real-mode address arithmetic: the high word is a segment, the low word an offset. 0xC0001234
// becomes 0xC000 * 16 + 0x1234 = 0xC1234.
uint32_t far_to_linear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

// How many bytes from `linear` may be read: to the controller buffer's end when the
// address lies in it, else `limit`.
uint32_t readable(uint32_t linear, uint32_t limit) {
    const uint32_t start = vbe_ControllerBuffer.linear;
    // With the buffer at 0x20000, an address of 0x20100 leaves 0x20200 - 0x20100 = 256 bytes. The
    // test on start keeps an unallocated buffer, whose linear address is 0, from matching low
    // memory.
    if (start && linear >= start && linear < start + CONTROLLER_BYTES) return start + CONTROLLER_BYTES - linear;
    return limit;
}

}  // namespace

int32_t vbe_Init() {
    dpmi_getdosmem(CONTROLLER_PARAGRAPHS, &vbe_ControllerBuffer);
    dpmi_getdosmem(MODE_PARAGRAPHS, &vbe_ModeBuffer);
    dpmi_getdosmem(CRTC_PARAGRAPHS, &vbe_CRTCBuffer);
    dpmi_getdosmem(PALETTE_PARAGRAPHS, &vbe_PaletteBuffer);
    // A failure here leaves the buffers allocated; vbe_Done frees them.
    if (!vbe_ControllerInfo(nullptr)) return -1;
    vbe_mode = vbe_GetMode();
    return 0;
}

void vbe_Done() {
    if (vbe_LastPhysicalMap) dpmi_unmapphysical(vbe_LastPhysicalMap);
    vbe_LastPhysicalMap = 0;
    for (_dpmi_ptr* p : {&vbe_PaletteBuffer, &vbe_CRTCBuffer, &vbe_ModeBuffer, &vbe_ControllerBuffer}) {
        // A zero segment marks a buffer that is not held. Clearing the record afterwards makes a
        // second vbe_Done do nothing.
        if (p->segment) dpmi_freedosmem(p);
        *p = _dpmi_ptr{};
    }
}

bool vbe_ControllerInfo(vbe_VbeInfoBlock* out) {
    uint8_t* b = buffer(vbe_ControllerBuffer, sizeof(vbe_VbeInfoBlock));
    if (!b) {
        // No call was made, so the status is cleared lest an earlier VBE_OK be taken for this
        // one's result.
        vbe_status = 0;
        return false;
    }
    std::memset(b, 0, sizeof(vbe_VbeInfoBlock));
    // The signature must be in place before the call: it asks the BIOS for the extended record,
    // including the vendor and product pointers.
    std::memcpy(b, "VBE2", 4);
    if (vbe(0x4F00, 0, 0, 0, &vbe_ControllerBuffer) != VBE_OK) return false;
    vbe_VbeInfoBlock info;
    std::memcpy(&info, b, sizeof info);
    // The record is byte-packed: its pointers are read and written as fields, never
    // through an aligned pointer.
    info.OemStringPtr = far_to_linear(info.OemStringPtr);
    info.VideoModePtr = far_to_linear(info.VideoModePtr);
    info.OemVendorNamePtr = far_to_linear(info.OemVendorNamePtr);
    info.OemProductNamePtr = far_to_linear(info.OemProductNamePtr);
    info.OemProductRevPtr = far_to_linear(info.OemProductRevPtr);
    // The buffer receives the converted pointers too. Converting them twice is avoided because
    // each query clears the buffer and has the BIOS fill it afresh.
    std::memcpy(b, &info, sizeof info);
    if (out) *out = info;
    return true;
}

bool vbe_ModeInfo(uint32_t mode, vbe_ModeInfoBlock* out) {
    uint8_t* b = buffer(vbe_ModeBuffer, MODE_PARAGRAPHS * 16);
    if (!b) {
        vbe_status = 0;
        return false;
    }
    // The whole 256-byte block is cleared and offered to the BIOS, although the record copied out
    // is 255 bytes. Fields that an older BIOS leaves unwritten therefore read as 0.
    std::memset(b, 0, MODE_PARAGRAPHS * 16);
    if (vbe(0x4F01, 0, mode, 0, &vbe_ModeBuffer) != VBE_OK) return false;
    if (out) std::memcpy(out, b, sizeof *out);
    return true;
}

void vbe_SetModeCRTC(uint32_t mode, const vbe_CRTCInfoBlock* crtc) {
    // Recorded before the BIOS is asked and whatever it answers; vbe_GetVideoPtr relies on the
    // flag bits kept here.
    vbe_mode = mode;
    const bool with_crtc = (mode & VBE_MODE_CRTC) && crtc;
    if (with_crtc) {
        if (uint8_t* b = buffer(vbe_CRTCBuffer, sizeof *crtc)) std::memcpy(b, crtc, sizeof *crtc);
    }
    const _dpmi_ptr* buf = with_crtc ? &vbe_CRTCBuffer : nullptr;
    if (mode < 0x100) {
        regs(mode & 0xFF, 0, 0, 0, nullptr);
        call();
        // The plain BIOS mode set returns no VBE status in AX, so success is filled in.
        vbe_status = VBE_OK;
        return;
    }
    // For 0x4101 the calls use 0x0101 and then 0xC101. The status left behind is that of the
    // second call.
    if ((mode & VBE_MODE_LINEAR) && !(mode & VBE_MODE_NOCLEAR)) {
        vbe(0x4F02, mode & ~VBE_MODE_LINEAR, 0, 0, buf);
        vbe(0x4F02, mode | VBE_MODE_NOCLEAR, 0, 0, buf);
        return;
    }
    vbe(0x4F02, mode, 0, 0, buf);
}

void vbe_SetMode(uint32_t mode) { vbe_SetModeCRTC(mode, nullptr); }

uint32_t vbe_GetMode() {
    vbe(0x4F03, 0);
    return vbe_rmregs.ebx & 0xFFFF;
}

uint32_t vbe_GetWindowPos(uint32_t window) {
    vbe(0x4F05, (window & 0xFF) | 0x100);
    return vbe_rmregs.edx & 0xFFFF;
}

void vbe_SetWindowPos(uint32_t window, uint32_t position) { vbe(0x4F05, window & 0xFF, 0, position); }

// Packs both answers into one word: 640 pixels in CX and 1280 bytes in BX give 0x02800500.
static uint32_t scanline(uint32_t bl, uint32_t cx) {
    vbe(0x4F06, bl, cx);
    return (vbe_rmregs.ecx & 0xFFFF) << 16 | (vbe_rmregs.ebx & 0xFFFF);
}

uint32_t vbe_SetScanlineLength(uint32_t pixels) { return scanline(0, pixels); }
uint32_t vbe_SetBytesPerScanline(uint32_t bytes) { return scanline(2, bytes); }
uint32_t vbe_GetScanlineLength() { return scanline(1, 0); }
uint32_t vbe_GetMaxScanlineLength() { return scanline(3, 0); }

void vbe_SetDisplayStart(uint32_t x, uint32_t y, uint32_t flags) {
    vbe(0x4F07, flags & VBE_WAIT_RETRACE, x, y);
}

void vbe_ScheduleDisplayStart(uint32_t address, uint32_t flags) {
    vbe(0x4F07, (flags & VBE_WAIT_RETRACE) | 2, address);
}

uint32_t vbe_GetScheduledDisplayStartStatus() {
    vbe(0x4F07, 4);
    return vbe_rmregs.ecx;
}

uint32_t vbe_GetDisplayStart() {
    vbe(0x4F07, 1);
    return (vbe_rmregs.edx & 0xFFFF) << 16 | (vbe_rmregs.ecx & 0xFFFF);
}

uint32_t vbe_SetDACWidth(uint32_t bits) {
    // The wanted width travels in BH with BL 0 meaning set: 8 bits give BX = 0x0800. The answer
    // comes back in BH as well, hence the shift.
    vbe(0x4F08, (bits & 0xFF) << 8);
    return (vbe_rmregs.ebx >> 8) & 0xFF;
}

uint32_t vbe_GetDACWidth() {
    vbe(0x4F08, 1);
    return (vbe_rmregs.ebx >> 8) & 0xFF;
}

void vbe_SetPalette(const void* entries, uint32_t start, uint32_t count, uint32_t flags) {
    // Clamped to what the transfer buffer holds; entries beyond the first 256 are ignored.
    count = std::min(count, PALETTE_ENTRIES);
    uint8_t* b = buffer(vbe_PaletteBuffer, PALETTE_ENTRIES * 4);
    if (!b) return;
    std::memcpy(b, entries, count * 4);
    vbe(0x4F09, flags & VBE_WAIT_RETRACE, count, start, &vbe_PaletteBuffer);
}

void vbe_GetPalette(void* out, uint32_t start, uint32_t count, uint32_t flags) {
    count = std::min(count, PALETTE_ENTRIES);
    uint8_t* b = buffer(vbe_PaletteBuffer, PALETTE_ENTRIES * 4);
    if (!b) return;
    vbe(0x4F09, (flags & VBE_WAIT_RETRACE) | 1, count, start, &vbe_PaletteBuffer);
    std::memcpy(out, b, count * 4);
}

uint32_t vbe_GetClosestPixelClock(uint32_t clock, uint32_t mode) {
    vbe(0x4F0B, 0, clock, mode);
    return vbe_rmregs.ecx;
}

int32_t vbe_FindMode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t attributes) {
    vbe_VbeInfoBlock info;
    if (!vbe_ControllerInfo(&info)) return -1;
    // Bit 0 says that the hardware supports the mode, so it is demanded even when the caller
    // passes 0.
    const uint32_t required = attributes | 1;
    for (uint16_t mode : vbe_modelist(info)) {
        vbe_ModeInfoBlock m;
        if (!vbe_ModeInfo(mode, &m)) continue;
        // A BIOS may report 16 bits per pixel for a 15-bit mode; the masks tell them apart, 5+5+5
        // = 15 against 5+6+5 = 16.
        const uint32_t depth = (bpp == 15 || bpp == 16)
                                   ? uint32_t(m.RedMaskSize) + m.GreenMaskSize + m.BlueMaskSize
                                   : m.BitsPerPixel;
        if (m.XResolution == x && m.YResolution == y && depth == bpp &&
            (m.ModeAttributes & required) == required)
            return mode;
    }
    return -1;
}

uint32_t vbe_GetVideoPtr() {
    if (vbe_mode < 0x100) return vbe_mode < 6 ? 0xB8000 : 0xA0000;
    // Strips the flag bits to get the number that mode information is asked by: 0x4101 becomes
    // 0x101. 0x81FF is passed whole, because its top bit belongs to the number.
    const uint32_t number = vbe_mode == 0x81FF ? vbe_mode : vbe_mode & 0x7FF;
    vbe_VbeInfoBlock info;
    vbe_ModeInfoBlock m;
    if (!vbe_ControllerInfo(&info) || !vbe_ModeInfo(number, &m)) return 0;
    if (!(vbe_mode & VBE_MODE_LINEAR)) return uint32_t(m.WinASegment) * 16;
    // One mapping exists at a time, so an address returned earlier for a linear mode is invalid
    // after this point.
    if (vbe_LastPhysicalMap) dpmi_unmapphysical(vbe_LastPhysicalMap);
    vbe_LastPhysicalMap = 0;
    if (!m.PhysBasePtr) return 0;
    // Maps the card's full memory rather than one screen: a TotalMemory of 64 gives 64 * 65536
    // bytes, or 4 MiB.
    vbe_LastPhysicalMap = dpmi_mapphysical(uint32_t(info.TotalMemory) * 65536, m.PhysBasePtr);
    return vbe_LastPhysicalMap;
}

uint32_t vbe_GetStatus() { return vbe_status; }

std::string vbe_string(uint32_t linear) {
    std::string s;
    if (!linear) return s;
    const uint32_t n = readable(linear, STRING_LIMIT);
    const char* p = static_cast<const char*>(mem_linear(linear, n));
    if (!p) return s;
    for (uint32_t i = 0; i < n && p[i]; ++i) s += p[i];
    return s;
}

std::vector<uint16_t> vbe_modelist(const vbe_VbeInfoBlock& info) {
    std::vector<uint16_t> list;
    if (!info.VideoModePtr) return list;
    // A list starting 34 bytes into the controller buffer has 478 bytes left, so at most 239
    // entries are read even if its end mark is absent.
    const uint32_t entries = std::min(readable(info.VideoModePtr, MODE_LIST_LIMIT * 2) / 2, MODE_LIST_LIMIT);
    const uint8_t* p = static_cast<const uint8_t*>(mem_linear(info.VideoModePtr, entries * 2));
    if (!p) return list;
    for (uint32_t i = 0; i < entries; ++i) {
        // Assembled from bytes, low one first, so the list may start at an odd address.
        const uint16_t mode = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
        if (mode == 0xFFFF || mode == 0) break;
        list.push_back(mode);
    }
    return list;
}
