// The display device Pixmora found: plain VGA, or a VESA BIOS with its controller
// information. Probed once by pxm_init, released by pxm_done.
#pragma once

#include <cstdint>

#include "pixmora/vbe.h"

constexpr uint32_t PXM_DEVICE_VGA = 0;
constexpr uint32_t PXM_DEVICE_VBE = 1;

struct pxm_device_t {
    uint32_t type;    // PXM_DEVICE_VGA or PXM_DEVICE_VBE
    uint8_t notvga;   // the controller says it is not VGA compatible (after VGACOMPAT)
    vbe_VbeInfoBlock vbeinfo;  // pointers linear, version capped by pxm_device_maxver
};

extern pxm_device_t pxm_device;

// The log's name of a device type.
const char* pxm_device_name(uint32_t type);

// Called by pxm_init: probes the VESA BIOS unless PXM_FLAG_NOVBE; 0 (-8 on an unexpected
// error). Without a VBE the device is VGA.
int32_t pxm_initdevice();
// Called by pxm_done. Always 0.
int32_t pxm_closedevice();
