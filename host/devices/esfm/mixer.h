// The AudioDrive mixer as far as the ESFM's output needs it: an index port (base+4) and
// a data port (base+5) over 256 byte registers that read back as written. Register 0x36
// is the FM volume, left in bits 4-7 and right in bits 0-3, applied to the chip's output.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t ESFM_MIXER_FM_VOLUME = 0x36;

struct esfm_mixer_t {
    uint8_t index;
    uint8_t reg[256];
};

// Power-on: every register 0 except the FM volume at full (0xFF), index 0.
void esfm_mixer_reset(esfm_mixer_t* mixer);
// Port accesses; offset 0 is base+4 (index), 1 is base+5 (data). Called by the card.
void esfm_mixer_write(esfm_mixer_t* mixer, uint16_t offset, uint8_t value);
uint8_t esfm_mixer_read(const esfm_mixer_t* mixer, uint16_t offset);

// The gain of an FM volume level 0-15 in 1/65536: 0 is silent, 15 is unity, each level
// below 15 is 2 dB lower.
uint32_t esfm_mixer_gain(unsigned level);
// Scales stereo frames in place by the current FM volume (left and right separately).
// Unity leaves every sample unchanged.
void esfm_mixer_apply(const esfm_mixer_t* mixer, int16_t* stereo, size_t frames);
