// AudioDrive mixer registers and the FM volume. Not modelled: every other mixer
// function (the other sources, recording, master volume); those registers only store.
#include "devices/esfm/mixer.h"

#include <cstring>

namespace {

// round(65536 * 10^(-2 * (15 - level) / 20)), level 1-15; level 0 mutes.
const uint32_t FM_GAIN[16] = {0,     2609,  3285,  4135,  5206,  6554,  8250,  10387,
                              13076, 16462, 20724, 26090, 32846, 41350, 52057, 65536};

inline int16_t scale(int16_t s, uint32_t gain) {
    return int16_t((int32_t(s) * int32_t(gain) + 0x8000) >> 16);
}

}  // namespace

void esfm_mixer_reset(esfm_mixer_t* mixer) {
    std::memset(mixer, 0, sizeof *mixer);
    mixer->reg[ESFM_MIXER_FM_VOLUME] = 0xFF;
}

void esfm_mixer_write(esfm_mixer_t* mixer, uint16_t offset, uint8_t value) {
    if (offset & 1)
        mixer->reg[mixer->index] = value;
    else
        mixer->index = value;
}

uint8_t esfm_mixer_read(const esfm_mixer_t* mixer, uint16_t offset) {
    return (offset & 1) ? mixer->reg[mixer->index] : mixer->index;
}

uint32_t esfm_mixer_gain(unsigned level) { return FM_GAIN[level & 15]; }

void esfm_mixer_apply(const esfm_mixer_t* mixer, int16_t* stereo, size_t frames) {
    const uint8_t v = mixer->reg[ESFM_MIXER_FM_VOLUME];
    if (v == 0xFF) return;
    const uint32_t gl = FM_GAIN[v >> 4], gr = FM_GAIN[v & 15];
    for (size_t i = 0; i < frames; i++) {
        stereo[2 * i] = scale(stereo[2 * i], gl);
        stereo[2 * i + 1] = scale(stereo[2 * i + 1], gr);
    }
}
