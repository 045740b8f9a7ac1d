/*
 * Decides between plain VGA and a VESA BIOS and keeps the answer in pxm_device. The type starts as
 * VGA and becomes VBE only at the end of a completed probe, so a probe that throws pxm_exception
 * falls back to VGA and start-up goes on. pxm_closedevice goes by that type when it releases the
 * VBE buffers.
 */
#include "pixmora/device.h"

#include <cstring>
#include <exception>

#include "pixmora/pixmora.h"

pxm_device_t pxm_device = {};

namespace {

constexpr uint32_t CAP_DAC8 = 0x1;
constexpr uint32_t CAP_NOTVGA = 0x2;

void probe_vbe() {
    if (vbe_Init() != 0) {
        vbe_Done();  // the buffers are not kept for a VGA device
        throw pxm_exception(0, "can't init VBE - not present?");
    }
    vbe_ControllerInfo(&pxm_device.vbeinfo);
    vbe_VbeInfoBlock& info = pxm_device.vbeinfo;
    // The options work by clearing capability bits in this copy, which has to happen before notvga
    // is derived from them.
    if (pxm_flags & PXM_FLAG_6BITPAL) info.Capabilities &= ~CAP_DAC8;
    if (pxm_flags & PXM_FLAG_VGACOMPAT) info.Capabilities &= ~CAP_NOTVGA;
    pxm_device.notvga = (info.Capabilities & CAP_NOTVGA) ? 1 : 0;

    // Keeps the BIOS's own version for the log and the test below, as the record's may be capped
    // afterwards: 0x300 is logged as 3.0 even under a cap of 0x200.
    const uint32_t version = info.VbeVersion;
    pxm_logf("  ratatatatata! VBE %d.%d is present! :)\n", version >> 8, version & 0xFF);
    pxm_logf("  VESA signature:               %.4s\n", info.VbeSignature);
    pxm_logf("  VESA OEM string:              %s\n", vbe_string(info.OemStringPtr).c_str());
    pxm_logf("  Total memory avaiable:        %d KiB\n", info.TotalMemory * 64);
    // The OEM fields belong to the records of VBE 2.0 and later.
    if (version >= 0x200) {
        pxm_logf("  OEM software revision:        %d.%d\n", info.OemSoftwareRev >> 8,
                 info.OemSoftwareRev & 0xFF);
        pxm_logf("  OEM vendor  name:             %s\n", vbe_string(info.OemVendorNamePtr).c_str());
        pxm_logf("  OEM product name:             %s\n", vbe_string(info.OemProductNamePtr).c_str());
        pxm_logf("  OEM revision string:          %s\n", vbe_string(info.OemProductRevPtr).c_str());
    }
    if (version > pxm_device_maxver) info.VbeVersion = uint16_t(pxm_device_maxver);
    pxm_device.type = PXM_DEVICE_VBE;
}

}  // namespace

const char* pxm_device_name(uint32_t type) {
    static const char* const names[] = {"VGA", "VBE", "whuuut?", "whuuut?"};
    return type < 4 ? names[type] : "whuuut?";
}

int32_t pxm_initdevice() {
    try {
        std::memset(&pxm_device, 0, sizeof pxm_device);
        pxm_logf("\npxm_initdevice(): ---------start--------\n");
        pxm_device.type = PXM_DEVICE_VGA;
        if (!(pxm_flags & PXM_FLAG_NOVBE)) {
            try {
                probe_vbe();
            } catch (pxm_exception& e) {
                pxm_report(e.what());
                pxm_device.type = PXM_DEVICE_VGA;
            }
        }
        pxm_logf("\n  selected device: %s\n", pxm_device_name(pxm_device.type));
        pxm_logf("\npxm_initdevice(): ----------end---------\n");
        return 0;
    } catch (std::exception& e) {
        pxm_report(e.what());
        pxm_logf("\npxm_initdevice(): ----------end---------\n");
        return -8;
    }
}

int32_t pxm_closedevice() {
    // A probe that failed in vbe_Init has already called vbe_Done and left the type at VGA.
    if (pxm_device.type == PXM_DEVICE_VBE) vbe_Done();
    return 0;
}
