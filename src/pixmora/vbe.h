// The VESA BIOS Extension as Pixmora uses it: the three BIOS records (byte-packed, VBE
// 3.0 layouts), and every VBE call, each issued as a real-mode interrupt 10h through DPMI
// with a freshly zeroed register record and the BIOS's records passed in conventional
// memory. Foreground only: the register record and the buffers are shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixmora/dpmi.h"

#pragma pack(push, 1)
// 4F00h. The five far pointers are linear addresses once vbe_ControllerInfo has read it.
struct vbe_VbeInfoBlock {
    char VbeSignature[4];
    uint16_t VbeVersion;  // BCD: 0x0300 = 3.0
    uint32_t OemStringPtr;
    uint32_t Capabilities;  // bit 0: DAC switchable to 8 bits, bit 1: not VGA compatible
    uint32_t VideoModePtr;  // mode numbers, ended by 0xFFFF
    uint16_t TotalMemory;   // 64 KiB units
    uint16_t OemSoftwareRev;
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222];
    uint8_t OemData[256];
};
static_assert(sizeof(vbe_VbeInfoBlock) == 512, "controller information is 512 bytes");

// 4F01h, up to and including MaxPixelClock, then reserved bytes: 255 in all.
struct vbe_ModeInfoBlock {
    uint16_t ModeAttributes;  // 0x1 supported, 0x20 not VGA compatible, 0x40 no window, 0x80 LFB
    uint8_t WinAAttributes;
    uint8_t WinBAttributes;
    uint16_t WinGranularity;  // KiB
    uint16_t WinSize;
    uint16_t WinASegment;
    uint16_t WinBSegment;
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t XCharSize;
    uint8_t YCharSize;
    uint8_t NumberOfPlanes;
    uint8_t BitsPerPixel;
    uint8_t NumberOfBanks;
    uint8_t MemoryModel;  // 4 packed pixel, 5 unchained 256-colour, 6 direct colour
    uint8_t BankSize;
    uint8_t NumberOfImagePages;
    uint8_t Reserved1;
    uint8_t RedMaskSize, RedFieldPosition;
    uint8_t GreenMaskSize, GreenFieldPosition;
    uint8_t BlueMaskSize, BlueFieldPosition;
    uint8_t RsvdMaskSize, RsvdFieldPosition;
    uint8_t DirectColorModeInfo;
    uint32_t PhysBasePtr;
    uint32_t OffScreenMemOffset;
    uint16_t OffScreenMemSize;
    uint16_t LinBytesPerScanLine;
    uint8_t BnkNumberOfImagePages;
    uint8_t LinNumberOfImagePages;
    uint8_t LinRedMaskSize, LinRedFieldPosition;
    uint8_t LinGreenMaskSize, LinGreenFieldPosition;
    uint8_t LinBlueMaskSize, LinBlueFieldPosition;
    uint8_t LinRsvdMaskSize, LinRsvdFieldPosition;
    uint32_t MaxPixelClock;
    uint8_t Reserved2[189];
};
static_assert(sizeof(vbe_ModeInfoBlock) == 255, "the library's mode information is 255 bytes");

// Custom timings for 4F02h on VBE 3.0 (mode number bit 11).
struct vbe_CRTCInfoBlock {
    uint16_t HorizontalTotal;
    uint16_t HorizontalSyncStart;
    uint16_t HorizontalSyncEnd;
    uint16_t VerticalTotal;
    uint16_t VerticalSyncStart;
    uint16_t VerticalSyncEnd;
    uint8_t Flags;  // 1 double scan, 2 interlaced, 4 negative hsync, 8 negative vsync
    uint32_t PixelClock;   // Hz
    uint16_t RefreshRate;  // 0.01 Hz
    uint8_t Reserved[40];
};
static_assert(sizeof(vbe_CRTCInfoBlock) == 59, "CRTC information is 59 bytes");
#pragma pack(pop)

constexpr uint16_t VBE_OK = 0x004F;
constexpr uint32_t VBE_MODE_CRTC = 0x800;      // set with the CRTC record
constexpr uint32_t VBE_MODE_LINEAR = 0x4000;   // linear frame buffer
constexpr uint32_t VBE_MODE_NOCLEAR = 0x8000;  // keep the video memory
constexpr uint8_t VBE_WAIT_RETRACE = 0x80;     // display start / palette during the retrace

// The conventional-memory buffers: controller information, mode information, CRTC
// information, palette.
extern _dpmi_ptr vbe_ControllerBuffer, vbe_ModeBuffer, vbe_CRTCBuffer, vbe_PaletteBuffer;
extern _dpmi_rmregs vbe_rmregs;
extern uint32_t vbe_status;           // AX after the last call
extern uint32_t vbe_mode;             // the mode number last set
extern uint32_t vbe_LastPhysicalMap;  // linear address of the frame-buffer mapping, or 0

// Allocates the buffers and reads the controller information: 0, or -1 without a VBE.
int32_t vbe_Init();
// Undoes the frame-buffer mapping and frees the buffers.
void vbe_Done();

// 4F00h, "VBE2" requested; the record's far pointers become linear addresses. Copied to
// `out` (when given) on success; true on success.
bool vbe_ControllerInfo(vbe_VbeInfoBlock* out);
// 4F01h; copied to `out` (when given) on success; true on success.
bool vbe_ModeInfo(uint32_t mode, vbe_ModeInfoBlock* out);
// 4F02h (or the BIOS mode set below 0x100). A linear mode is set twice: windowed first
// (which clears the memory), then linear without clearing. With VBE_MODE_CRTC and `crtc`
// given, the CRTC record goes along.
void vbe_SetModeCRTC(uint32_t mode, const vbe_CRTCInfoBlock* crtc);
void vbe_SetMode(uint32_t mode);
uint32_t vbe_GetMode();
uint32_t vbe_GetWindowPos(uint32_t window);
void vbe_SetWindowPos(uint32_t window, uint32_t position);
// 4F06h: (CX << 16) | BX.
uint32_t vbe_SetScanlineLength(uint32_t pixels);
uint32_t vbe_SetBytesPerScanline(uint32_t bytes);
uint32_t vbe_GetScanlineLength();
uint32_t vbe_GetMaxScanlineLength();
// 4F07h. With VBE_WAIT_RETRACE in flags the call returns at the retrace.
void vbe_SetDisplayStart(uint32_t x, uint32_t y, uint32_t flags);
void vbe_ScheduleDisplayStart(uint32_t address, uint32_t flags);
uint32_t vbe_GetScheduledDisplayStartStatus();
uint32_t vbe_GetDisplayStart();  // (DX << 16) | CX
// 4F08h: the width in effect.
uint32_t vbe_SetDACWidth(uint32_t bits);
uint32_t vbe_GetDACWidth();
// 4F09h: entries are 4 bytes (blue, green, red, 0); at most 256 per call.
void vbe_SetPalette(const void* entries, uint32_t start, uint32_t count, uint32_t flags);
void vbe_GetPalette(void* out, uint32_t start, uint32_t count, uint32_t flags);
// 4F0Bh: the clock (Hz) the card can make nearest to `clock` for `mode`.
uint32_t vbe_GetClosestPixelClock(uint32_t clock, uint32_t mode);
// The first listed mode of that size and depth (15/16: the mask sizes' sum) whose
// attributes hold attributes | 1; -1 when none.
int32_t vbe_FindMode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t attributes);
// Linear address of the video memory of the mode last set (the LFB mapped), 0 on failure.
uint32_t vbe_GetVideoPtr();
uint32_t vbe_GetStatus();

// A text the controller record points at, read at most to the end of the controller
// buffer when it lies there (else at most 256 characters).
std::string vbe_string(uint32_t linear);
// The mode numbers of the controller's list, up to 0xFFFF or 0, bounded the same way.
std::vector<uint16_t> vbe_modelist(const vbe_VbeInfoBlock& info);
