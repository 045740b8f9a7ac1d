#include "music/esfmdetect.h"

#include <cstdlib>
#include <cstring>

#include "music/esfmout.h"
#include "music/tinypci.h"
#include "platform/platform.h"

uint32_t esfm_volume = 15;
uint32_t esfm_volume_mixer = 0;

namespace {

constexpr uint16_t FIXED_FM_PORT = 0x388;
constexpr uint16_t DEFAULT_BASE = 0x220;
constexpr uint8_t MIXER_FM_VOLUME = 0x36;
constexpr uint16_t ESS_VENDOR = 0x125D, SOLO1_DEVICE = 0x1969;

void mixer_write(uint32_t base, uint8_t reg, uint8_t value) {
    outp(uint16_t(base + 4), reg);
    esfm_io_delay(1);
    outp(uint16_t(base + 5), value);
    esfm_io_delay(1);
}

uint32_t mixer_read_fm_volume(uint32_t base) {
    outp(uint16_t(base + 4), MIXER_FM_VOLUME);
    esfm_io_delay(1);
    uint32_t v = inp(uint16_t(base + 5)) & 15;
    esfm_io_delay(1);
    return v;
}

// A card decodes 16 ports from its base. Ports 0x000-0x0FF are the motherboard's (DMA,
// interrupt controllers, timer, CMOS clock, the delay port): a base whose ports reach
// them, directly or by wrapping around past 0xFFFF, is not one a card can have.
bool usable_base(uint32_t base) { return base >= 0x100 && base <= 0xFFF0; }

// The base port from BLASTER's last A token that names a usable base (0 when there is
// none): an A token whose ports would reach the motherboard's counts as no A token.
uint32_t blaster_base(const char* blaster) {
    char copy[129];
    std::strncpy(copy, blaster, 128);
    copy[128] = 0;
    uint32_t base = 0;
    for (char* token = std::strtok(copy, " "); token; token = std::strtok(nullptr, " ")) {
        if (token[0] != 'A' && token[0] != 'a') continue;
        const uint32_t b = uint32_t(std::strtol(token + 1, nullptr, 16));
        if (usable_base(b)) base = b;
    }
    return base;
}

uint32_t solo1_base() {
    tinypci::pciDeviceList found;
    if (tinypci::enumerateByDeviceId(&found, 1, ESS_VENDOR, SOLO1_DEVICE) == 0) return DEFAULT_BASE;
    return tinypci::configReadDword(found.address, 0x14) & ~0xFu;
}

}  // namespace

void esfm_disable() {
    outp(uint16_t(_esfm_base), 0);
    esfm_io_delay(2);
    if (_esfm_base == FIXED_FM_PORT) {
        esfm_volume = esfm_volume_mixer;
        return;
    }
    uint32_t m = esfm_volume_mixer & 15;
    mixer_write(_esfm_base, MIXER_FM_VOLUME, uint8_t(m * 16 + m));
    esfm_volume = m;
}

bool esfm_try_detect(uint32_t base) {
    const uint8_t steps[3] = {1, 0x80, 5};
    for (uint8_t value : steps) {
        outp(uint16_t(base + 2), 5);
        esfm_io_delay(128);
        outp(uint16_t(base + 3), value);
        esfm_io_delay(1024);
    }
    if (inp(uint16_t(base + 1)) != 0x80) return false;
    outp(uint16_t(base), 0);
    return true;
}

uint32_t esfm_detect() {
    uint32_t base;
    if (const char* blaster = dos_getenv("BLASTER"))
        base = blaster_base(blaster);
    else
        base = solo1_base();

    if (usable_base(base)) {
        mixer_write(base, 0x48, 0);
        mixer_write(base, 0x7F, 0);
        mixer_write(base, 0x6B, 0);
        outp(uint16_t(base + 7), 0x42);
        esfm_io_delay(1);
        if (esfm_try_detect(base)) {
            _esfm_base = base;
            if (base != FIXED_FM_PORT) esfm_volume = mixer_read_fm_volume(base);
            esfm_volume_mixer = esfm_volume;
            if (base != FIXED_FM_PORT) mixer_write(base, MIXER_FM_VOLUME, 0xFF);
            esfm_volume = 15;
            return base;
        }
    }
    if (esfm_try_detect(FIXED_FM_PORT)) {
        esfm_volume = 15;
        _esfm_base = FIXED_FM_PORT;
        return FIXED_FM_PORT;
    }
    return 0;
}

void esfm_set_volume(uint32_t v) {
    if (_esfm_base == FIXED_FM_PORT) {
        esfm_volume = v;
        return;
    }
    mixer_write(_esfm_base, MIXER_FM_VOLUME, uint8_t((v & 15) * 16 + (v & 15)));
    esfm_volume = v & 15;
}

uint32_t esfm_get_volume() {
    if (_esfm_base == FIXED_FM_PORT) return esfm_volume;
    esfm_volume = mixer_read_fm_volume(_esfm_base);
    return esfm_volume;
}
