// VBE and DPMI access on the virtual display: the registers of every vbe_* call as the
// virtual BIOS receives them (recorded on the way in, then passed to it), what comes
// back, the frame-buffer address and mapping, the mode search, the bounded reading of the
// controller record's texts and mode list, and the device probe with its log lines.
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "pixmora/device.h"
#include "pixmora/surface.h"
#include "pixmora/vbe.h"
#include "pixmora_fixture.h"

namespace {

// Every INT 10h call: the registers it was issued with, then the BIOS's answer.
struct int10_call_t {
    // The BIOS answers in the same record it was called with, so the two copies are taken on
    // either side of the call; one alone would lose either the request or the reply.
    _dpmi_rmregs in, out;
    std::vector<uint8_t> buffer;  // 512 bytes at ES:DI after the call
};
// Filled by record() in call order. A test that counts calls clears it first, since everything
// issued since the last clear is still here.
std::vector<int10_call_t> calls;
rm_handler_t bios;

// Stands in for the BIOS on INT 10h: copy the registers, pass the call on, copy them again, then
// copy the memory. The order matters, because the BIOS overwrites the request in place.
void record(void*, _dpmi_rmregs* r) {
    int10_call_t c;
    c.in = *r;
    bios.call(bios.ctx, r);
    c.out = *r;
    // A real-mode address is segment * 16 + offset, so ES 0x2345 with EDI 0 is linear 0x23450.
    // Where no 512 bytes are mapped there, the buffer stays empty and the call is still recorded.
    if (const uint8_t* p = static_cast<const uint8_t*>(mem_linear(uint32_t(r->es) * 16 + r->edi, 512)))
        c.buffer.assign(p, p + 512);
    calls.push_back(c);
}

class VbeTest : public PixmoraTest {
protected:
    void SetUp() override {
        PixmoraTest::SetUp();
        start();
    }
    // Boots a machine with the given host options and hooks its BIOS. A test may call it again to
    // change machines, as FindMode does. vbe_Init runs before the hook goes in, so its own calls
    // are not recorded.
    void start(const char* host = "") {
        boot_with(host);
        ASSERT_EQ(vbe_Init(), 0);
        // The handler returned is the one being replaced, and record() forwards to it. If record()
        // were already installed at this point, it would end up calling itself without end.
        bios = machine_set_rm_interrupt(0x10, rm_handler_t{record, nullptr});
        calls.clear();
    }
    void TearDown() override {
        vbe_Done();
        PixmoraTest::TearDown();
    }
};

// The registers a call must carry; everything else in the record must be zero.
struct regs_t {
    uint32_t eax, ebx, ecx, edx;
    uint16_t es;
};

// Compares a recorded request with the wanted one. EDI must be zero because a transfer buffer is
// addressed by its segment alone. Registers OR-ed together give zero only if each of them is zero,
// so one check covers the group.
void expect_regs(const _dpmi_rmregs& r, const regs_t& want) {
    EXPECT_EQ(r.eax, want.eax);
    EXPECT_EQ(r.ebx, want.ebx);
    EXPECT_EQ(r.ecx, want.ecx);
    EXPECT_EQ(r.edx, want.edx);
    EXPECT_EQ(r.es, want.es);
    EXPECT_EQ(r.edi, 0u);
    EXPECT_EQ(r.esi | r.ebp | r.reserved, 0u);
    EXPECT_EQ(r.flags | r.ds | r.fs | r.gs | r.ip | r.cs | r.sp | r.ss, 0);  // the host gives a stack
}

}  // namespace

TEST_F(VbeTest, RegistersOfEveryCall) {
    const uint16_t controller = vbe_ControllerBuffer.segment, mode = vbe_ModeBuffer.segment;
    const uint16_t crtc = vbe_CRTCBuffer.segment, palette = vbe_PaletteBuffer.segment;
    ASSERT_NE(controller | mode | crtc | palette, 0);
    const argb32 entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    argb32 back[2] = {};
    // One field is nonzero, so the later comparison with the transfer buffer cannot pass on a
    // buffer that is merely blank.
    vbe_CRTCInfoBlock timing = {};
    timing.HorizontalTotal = 800;
    // The lambdas capture nothing, which lets them convert to plain function pointers; the test's
    // data reaches them as arguments. Some expected values are composed: a DAC width of 8 goes
    // into BH as 0x800, display start flags 0x81 are sent as 0x80, and scheduling with 0x80 adds
    // subfunction 2 to give 0x82.
    struct {
        const char* name;
        void (*call)(const void* entries, void* back, const vbe_CRTCInfoBlock* timing);
        std::vector<regs_t> regs;
    } cases[] = {
        {"ControllerInfo", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_ControllerInfo(nullptr); },
         {{0x4F00, 0, 0, 0, controller}}},
        {"ModeInfo", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_ModeInfo(0x101, nullptr); },
         {{0x4F01, 0, 0x101, 0, mode}}},
        // A linear mode: windowed first (clearing), then linear keeping the memory.
        {"SetMode linear", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetMode(0x4101); },
         {{0x4F02, 0x0101, 0, 0, 0}, {0x4F02, 0xC101, 0, 0, 0}}},
        {"SetMode windowed", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetMode(0x101); },
         {{0x4F02, 0x0101, 0, 0, 0}}},
        {"SetMode BIOS", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetMode(0x13); },
         {{0x0013, 0, 0, 0, 0}}},
        {"SetModeCRTC", [](const void*, void*, const vbe_CRTCInfoBlock* t) { vbe_SetModeCRTC(0x4901, t); },
         {{0x4F02, 0x0901, 0, 0, crtc}, {0x4F02, 0xC901, 0, 0, crtc}}},
        {"GetMode", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetMode(); }, {{0x4F03, 0, 0, 0, 0}}},
        {"GetWindowPos", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetWindowPos(0); },
         {{0x4F05, 0x100, 0, 0, 0}}},
        {"SetWindowPos", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetWindowPos(0, 3); },
         {{0x4F05, 0, 0, 3, 0}}},
        {"SetScanlineLength", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetScanlineLength(800); },
         {{0x4F06, 0, 800, 0, 0}}},
        {"GetScanlineLength", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetScanlineLength(); },
         {{0x4F06, 1, 0, 0, 0}}},
        {"SetBytesPerScanline", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetBytesPerScanline(1024); },
         {{0x4F06, 2, 1024, 0, 0}}},
        {"GetMaxScanlineLength", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetMaxScanlineLength(); },
         {{0x4F06, 3, 0, 0, 0}}},
        {"SetDisplayStart", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetDisplayStart(8, 480, 0x81); },
         {{0x4F07, 0x80, 8, 480, 0}}},
        {"GetDisplayStart", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetDisplayStart(); },
         {{0x4F07, 1, 0, 0, 0}}},
        {"ScheduleDisplayStart",
         [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_ScheduleDisplayStart(0x12345, 0x80); },
         {{0x4F07, 0x82, 0x12345, 0, 0}}},
        {"GetScheduledDisplayStartStatus",
         [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetScheduledDisplayStartStatus(); },
         {{0x4F07, 4, 0, 0, 0}}},
        {"SetDACWidth", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_SetDACWidth(8); },
         {{0x4F08, 0x800, 0, 0, 0}}},
        {"GetDACWidth", [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetDACWidth(); }, {{0x4F08, 1, 0, 0, 0}}},
        {"SetPalette", [](const void* e, void*, const vbe_CRTCInfoBlock*) { vbe_SetPalette(e, 16, 2, 0x80); },
         {{0x4F09, 0x80, 2, 16, palette}}},
        {"GetPalette", [](const void*, void* b, const vbe_CRTCInfoBlock*) { vbe_GetPalette(b, 16, 2, 0); },
         {{0x4F09, 1, 2, 16, palette}}},
        {"GetClosestPixelClock",
         [](const void*, void*, const vbe_CRTCInfoBlock*) { vbe_GetClosestPixelClock(25175000, 0x101); },
         {{0x4F0B, 0, 25175000, 0x101, 0}}},
    };
    // The cases share one machine and run in table order. The palette round trip depends on that:
    // the DAC is set to 8 bits, SetPalette writes two entries from index 2, and GetPalette then
    // reads the same two into back.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        c.call(entries, back, &timing);
        // The count has to match before the loop below may index both lists. It also catches a
        // wrapper that issues an extra call.
        ASSERT_EQ(calls.size(), c.regs.size());
        for (size_t i = 0; i < calls.size(); ++i) expect_regs(calls[i].in, c.regs[i]);
        // The status is AX after the last call. Mode 0x13 is set through the plain BIOS function,
        // which returns no VBE status, so there the wrapper itself must report success, 0x004F.
        EXPECT_EQ(vbe_GetStatus(), c.regs[0].eax == 0x13 ? 0x004Fu : calls.back().out.eax & 0xFFFF);
    }
    // What went along in the buffers, and what came back.
    EXPECT_EQ(std::memcmp(back, entries, sizeof entries), 0);  // 8-bit DAC round trip: exact
    // The loop left only the last case's calls, so the mode is set once more to look at what its
    // first call carried at ES:DI.
    calls.clear();
    vbe_SetModeCRTC(0x4901, &timing);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::memcmp(calls[0].buffer.data(), &timing, sizeof timing), 0);
}

TEST_F(VbeTest, ControllerRecordPointersBecomeLinear) {
    vbe_VbeInfoBlock info;
    ASSERT_TRUE(vbe_ControllerInfo(&info));
    ASSERT_EQ(calls.size(), 1u);
    // record() copied this buffer as soon as the BIOS returned, before vbe_ControllerInfo
    // converted anything, so it still holds the original far pointers to compare against.
    ASSERT_EQ(std::memcmp(calls[0].buffer.data(), "VESA", 4), 0);
    EXPECT_EQ(std::memcmp(info.VbeSignature, "VESA", 4), 0);
    EXPECT_EQ(info.VbeVersion, 0x300);
    EXPECT_EQ(info.TotalMemory, 64);  // 4 MiB
    // Byte offsets of the five far pointers in the raw record, in the same order as the converted
    // fields below. The two arrays are matched by index.
    const size_t offsets[] = {6, 14, 22, 26, 30};
    const uint32_t converted[] = {info.OemStringPtr, info.VideoModePtr, info.OemVendorNamePtr, info.OemProductNamePtr,
                                  info.OemProductRevPtr};
    for (size_t i = 0; i < 5; ++i) {
        uint32_t far;
        std::memcpy(&far, calls[0].buffer.data() + offsets[i], 4);
        // The high word is the segment and the low word the offset: 0xC0000123 becomes 0xC000 * 16
        // + 0x123 = 0xC0123.
        EXPECT_EQ(converted[i], (far >> 16) * 16 + (far & 0xFFFF)) << offsets[i];
    }
    // In place too: the buffer now holds the linear record.
    EXPECT_EQ(std::memcmp(mem_linear(vbe_ControllerBuffer.linear, 512), &info, 512), 0);
    EXPECT_EQ(vbe_string(info.OemStringPtr), "Velmora Virtual Display BIOS");
    EXPECT_EQ(vbe_string(info.OemVendorNamePtr), "Velmora");
    const std::vector<uint16_t> list = vbe_modelist(info);
    const std::vector<uint16_t> standard = {0x100, 0x101, 0x103, 0x105, 0x10D, 0x10E, 0x10F, 0x110, 0x111,
                                            0x112, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118};
    EXPECT_EQ(list, standard);
}

// A text or mode list that runs to the end of the controller buffer is cut there.
TEST_F(VbeTest, TextsAndModeListAreReadWithinTheBuffer) {
    uint8_t* b = static_cast<uint8_t*>(mem_linear(vbe_ControllerBuffer.linear, 512));
    ASSERT_NE(b, nullptr);
    std::memset(b, 'x', 512);
    // No zero byte exists in the buffer, so only its end can stop the text: 512 - 500 leaves 12
    // characters.
    EXPECT_EQ(vbe_string(vbe_ControllerBuffer.linear + 500), std::string(12, 'x'));
    EXPECT_EQ(vbe_string(0), "");
    vbe_VbeInfoBlock info = {};
    // Entry i is 0x100 plus the low byte of i + 1. The low byte wraps to 0 in the last entry,
    // giving 0x100, so no entry is the 0xFFFF that ends a list.
    for (int i = 0; i < 256; ++i) b[2 * i] = uint8_t(i + 1), b[2 * i + 1] = 1;  // 0x101, 0x102, ... no end
    info.VideoModePtr = vbe_ControllerBuffer.linear + 256;
    const std::vector<uint16_t> list = vbe_modelist(info);
    // The list starts at byte 256, leaving 256 bytes or 128 entries. The first is entry 128, whose
    // low byte is 129, hence 0x181.
    ASSERT_EQ(list.size(), 128u);
    EXPECT_EQ(list.front(), 0x181);
    // Overwrites the fourth entry with the 0xFFFF terminator, so the three before it remain.
    b[256 + 6] = 0xFF, b[256 + 7] = 0xFF;
    EXPECT_EQ(vbe_modelist(info).size(), 3u);
}

TEST_F(VbeTest, VideoPointerOfEachKindOfMode) {
    struct {
        uint32_t mode, address;
    } cases[] = {{0x03, 0xB8000}, {0x13, 0xA0000}, {0x101, 0xA0000}, {0x4101, 0xE0000000}, {0x4112, 0xE0000000}};
    for (auto c : cases) {
        vbe_SetMode(c.mode);
        EXPECT_EQ(vbe_GetVideoPtr(), c.address) << std::hex << c.mode;
        EXPECT_EQ(vbe_mode, c.mode);
    }
    EXPECT_EQ(vbe_LastPhysicalMap, 0xE0000000u);
    // The last mode set in the loop was 0x4112; with the keep-memory bit 0x8000 that is 0xC112.
    EXPECT_EQ(vbe_GetMode(), 0xC112u);  // as the BIOS reports the linear, kept-memory set
    EXPECT_NE(mem_linear(0xE0000000, 64 * 65536), nullptr);
    // Assigned directly, without a BIOS call, because the address is looked up from this variable.
    vbe_mode = 0x4199;  // not a listed mode: no address
    EXPECT_EQ(vbe_GetVideoPtr(), 0u);
}

// Attributes are bits the mode must have, and 0 accepts any mode of the right size and depth. The
// result is the bare mode number even when a linear buffer is asked for (0x117, without 0x4000),
// and -1 when nothing matches.
TEST_F(VbeTest, FindMode) {
    struct {
        uint32_t x, y, bpp, attributes;
        int32_t mode;
    } cases[] = {
        {640, 480, 8, 0, 0x101}, {640, 400, 8, 0, 0x100},   {320, 200, 15, 0, 0x10D},
        {320, 200, 16, 0, 0x10E}, {320, 200, 32, 0, 0x10F}, {1024, 768, 16, 0x80, 0x117},
        {640, 480, 24, 0, -1},   {999, 999, 8, 0, -1},
    };
    for (auto c : cases)
        EXPECT_EQ(vbe_FindMode(c.x, c.y, c.bpp, c.attributes), c.mode) << c.x << "x" << c.y << "x" << c.bpp;
    start("vbe=1.2");
    EXPECT_EQ(vbe_FindMode(640, 480, 8, 0x80), -1);  // no linear buffers on 1.2
    EXPECT_EQ(vbe_FindMode(640, 480, 8, 0), 0x101);
}

TEST_F(VbeTest, NoBiosNoVbe) {
    // SetUp has already initialised VBE on a machine that has it; that is released before the
    // machine without it boots.
    vbe_Done();
    boot_with("vbe=none");
    EXPECT_EQ(vbe_Init(), -1);
    EXPECT_EQ(vbe_GetStatus(), 0x4F00u);  // AX untouched: nobody answered
}

// ---- device probe ---------------------------------------------------------------------

namespace {

// The whole block the probe logs, from start banner to end banner. Matching it as one string also
// proves that nothing else is logged in between, which matters for the cases with no version
// lines.
std::string device_log(const std::string& version_lines, const char* device) {
    return "\npxm_initdevice(): ---------start--------\n" + version_lines + "\n  selected device: " + device +
           "\n\npxm_initdevice(): ----------end---------\n";
}

const char VBE_BASE[] =
    "  VESA signature:               VESA\n"
    "  VESA OEM string:              Velmora Virtual Display BIOS\n"
    "  Total memory avaiable:        4096 KiB\n";
// Logged from VBE 2.0 on; the 1.2 case expects the base lines alone.
const char VBE_2_LINES[] =
    "  OEM software revision:        1.0\n"
    "  OEM vendor  name:             Velmora\n"
    "  OEM product name:             Virtual VGA/VBE\n"
    "  OEM revision string:          1.0\n";

}  // namespace

TEST_F(VbeTest, DeviceProbeAndItsLog) {
    vbe_Done();
    struct {
        const char* host;
        const char* pixmora;
        uint32_t type, version;
        std::string lines;
    } cases[] = {
        {"vbe=none", "", PXM_DEVICE_VGA, 0, "error: can't init VBE - not present?\n"},
        {"vbe=none", "novbe", PXM_DEVICE_VGA, 0, ""},
        {"", "novbe", PXM_DEVICE_VGA, 0, ""},
        {"vbe=1.2", "", PXM_DEVICE_VBE, 0x102,
         std::string("  ratatatatata! VBE 1.2 is present! :)\n") + VBE_BASE},
        {"vbe=2.0", "", PXM_DEVICE_VBE, 0x200,
         std::string("  ratatatatata! VBE 2.0 is present! :)\n") + VBE_BASE + VBE_2_LINES},
        {"vbe=3.0", "", PXM_DEVICE_VBE, 0x300,
         std::string("  ratatatatata! VBE 3.0 is present! :)\n") + VBE_BASE + VBE_2_LINES},
        // MAXVBE caps the version kept, not the one the log reports.
        {"vbe=3.0", "maxvbe 200", PXM_DEVICE_VBE, 0x200,
         std::string("  ratatatatata! VBE 3.0 is present! :)\n") + VBE_BASE + VBE_2_LINES},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.pixmora);
        boot_with(c.host);
        // The cap is a global that MAXVBE lowers, so it is lifted before the options are read;
        // otherwise an earlier cap could decide this case's version.
        pxm_device_maxver = 0xFFFFFFFF;
        set_pixmora((std::string("log:px.log ") + c.pixmora).c_str());
        testing::internal::CaptureStderr();
        init(0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pxm_device.type, c.type);
        EXPECT_EQ(+pxm_device.vbeinfo.VbeVersion, c.version);
        EXPECT_EQ(pxm_device.notvga, 0);
        // The device fields are checked before done(), and the log is read after it, once the
        // library has finished with the file.
        done();
        const std::string log = read_file("px.log");
        EXPECT_NE(log.find(device_log(c.lines, c.type ? "VBE" : "VGA")), std::string::npos) << log;
        // The message reaches stderr only when the probe fails with no options given. The
        // condition groups as (type or options) ? empty : message.
        EXPECT_EQ(err, c.type || *c.pixmora ? "" : "error: can't init VBE - not present?\n");
        // Each case uses the same log name, so the file is removed to keep an old block from
        // satisfying the next search.
        std::remove((dir + "/px.log").c_str());
    }
}

// The capability bits after the options: 8-bit DAC (6BITPAL clears it) and "not VGA
// compatible" (VGACOMPAT clears it).
TEST_F(VbeTest, CapabilityBitsAndTheirOptions) {
    vbe_Done();
    struct {
        const char* host;
        const char* pixmora;
        uint32_t capabilities;
        uint8_t notvga;
    } cases[] = {
        {"", "", 0x1, 0},
        {"", "6bitpal", 0x0, 0},
        {"notvga=1", "", 0x3, 1},
        {"notvga=1", "vgacompat", 0x1, 0},
        {"dac8=0,notvga=1", "6bitpal vgacompat", 0x0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.pixmora);
        boot_with(c.host);
        set_pixmora(c.pixmora);
        init(0);
        // Bit 0 is the 8-bit DAC and bit 1 "not VGA compatible": a notvga host gives 0x3, and
        // VGACOMPAT takes away 0x2 to leave 0x1. The notvga field has to agree with bit 1.
        EXPECT_EQ(+pxm_device.vbeinfo.Capabilities, c.capabilities);
        EXPECT_EQ(pxm_device.notvga, c.notvga);
        done();
    }
}
