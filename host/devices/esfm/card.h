// The ESFM sound card in the virtual PC: the chip's ports at base+0..3 (and at the fixed
// FM ports 0x388-0x38B), the AudioDrive mixer at base+4/base+5, and base+7, which takes
// the driver's preparation write. The card follows the virtual clock: before every port
// access and whenever the machine brings its sinks up to date it generates the samples
// due by then (one per ESFM_SAMPLE_TICKS), so a register write lands on its sample. The
// output, after the mixer's FM volume and the line-out stage, waits in a buffer that
// audio drivers and tools drain; a raw card skips the line-out, so its output is the
// chip's own samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devices/device.h"
#include "devices/esfm/lineout.h"
#include "devices/esfm/mixer.h"
#include "devices/esfm/ports.h"

constexpr uint16_t ESFM_FM_PORT = 0x388;  // where the chip also answers, as on every OPL card

struct esfm_card_t {
    std::mutex lock;  // port accesses, sinks and the audio consumer may be on different threads
    const device_services_t* services = nullptr;
    bool present = false;  // a card that is not on the board stays silent and empty
    bool has_mixer = false;
    uint16_t base = 0;
    esfm_port_t chip;
    esfm_mixer_t mixer;
    esfm_lineout_t line_out;
    bool raw = false;
    uint64_t samples = 0;  // the clock's sample the output has reached
    // Output ring: `count` frames from `head`.
    std::vector<int16_t> ring;
    size_t head = 0, count = 0;
    uint64_t dropped = 0;
};

// Power-on at `base` (ESFM_FM_PORT for a card without mixer), with an empty buffer of the
// default capacity and the line-out at its default gain. Makes the card present.
void esfm_card_reset(esfm_card_t* card, const device_services_t* services, uint16_t base, bool has_mixer);
// The line-out at gain_db (clamped to the stage's limits), at rest; with `raw` the output
// skips it. Set by the board from the host options, right after the reset.
void esfm_card_set_line_out(esfm_card_t* card, double gain_db, bool raw);
// The card's ports: base+0..7 and, wherever they are mapped, the FM ports.
port_handler_t esfm_card_ports(esfm_card_t* card);
// Brings the output up to a tick.
event_sink_t esfm_card_sink(esfm_card_t* card);

// Takes up to max_frames generated stereo frames (left, right) out of the buffer, oldest
// first; returns how many. Any thread (the real-time audio thread, tools, tests).
size_t esfm_card_take(esfm_card_t* card, int16_t* stereo, size_t max_frames);
// Frames waiting in the buffer.
size_t esfm_card_available(esfm_card_t* card);

// The buffer keeps at most this many frames (four seconds after a reset); when nobody
// drains it the oldest frames are dropped and counted.
void esfm_card_set_capacity(esfm_card_t* card, size_t frames);
uint64_t esfm_card_dropped(esfm_card_t* card);

// The virtual clock's sample the output has reached (ticks / ESFM_SAMPLE_TICKS); a card
// reset at tick 0 has generated this many.
uint64_t esfm_card_samples(esfm_card_t* card);
