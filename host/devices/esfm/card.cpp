// The ESFM card on the virtual PC's bus and clock. Not modelled: the AudioDrive's DSP,
// DMA and everything else on the card's ports besides the FM chip and the mixer; base+6
// reads all ones and ignores writes, base+7 accepts writes without effect.
#include "devices/esfm/card.h"

#include <mutex>
#include <vector>

#include "devices/esfm/mixer.h"
#include "devices/esfm/ports.h"
#include "machine/bus.h"

namespace {

constexpr uint16_t FM_PORT = 0x388;
constexpr size_t DEFAULT_CAPACITY = 4 * ESFM_RATE;
constexpr size_t BLOCK = 1024;

struct card_t {
    std::mutex lock;  // port accesses, sinks and the audio consumer may be on different threads
    bool present = false;
    bool has_mixer = false;
    uint16_t base = 0;
    esfm_port_t chip;
    esfm_mixer_t mixer;
    uint64_t samples = 0;
    // Output ring: `count` frames from `head`.
    std::vector<int16_t> ring;
    size_t head = 0, count = 0;
    uint64_t dropped = 0;
};

card_t card;

void push(const int16_t* stereo, size_t frames) {
    const size_t cap = card.ring.size() / 2;
    if (cap == 0) {
        card.dropped += frames;
        return;
    }
    for (size_t i = 0; i < frames; i++) {
        if (card.count == cap) {
            card.head = (card.head + 1) % cap;
            card.count--;
            card.dropped++;
        }
        const size_t at = (card.head + card.count) % cap;
        card.ring[2 * at] = stereo[2 * i];
        card.ring[2 * at + 1] = stereo[2 * i + 1];
        card.count++;
    }
}

// Generates the samples due by `now`. Caller holds the lock.
void catch_up(uint64_t now) {
    const uint64_t due = now / ESFM_SAMPLE_TICKS;
    int16_t block[2 * BLOCK];
    while (card.samples < due) {
        const size_t n = size_t(due - card.samples < BLOCK ? due - card.samples : BLOCK);
        esfm_chip_generate(&card.chip.chip, block, n);
        if (card.has_mixer) esfm_mixer_apply(&card.mixer, block, n);
        push(block, n);
        card.samples += n;
    }
}

void sync(void*, uint64_t now) {
    std::lock_guard<std::mutex> guard(card.lock);
    catch_up(now);
}

// Offset of a port within the card: 0-7 at the base, 0-3 at the FM ports.
uint16_t offset_of(uint16_t port) {
    if (card.base != FM_PORT && port >= FM_PORT && port < FM_PORT + 4) return uint16_t(port - FM_PORT);
    return uint16_t(port - card.base);
}

uint32_t port_read(void*, uint16_t port, int) {
    std::lock_guard<std::mutex> guard(card.lock);
    catch_up(machine_now());
    const uint16_t off = offset_of(port);
    if (off < 4) return esfm_port_read(&card.chip, off);
    if (off == 4 || off == 5) return esfm_mixer_read(&card.mixer, uint16_t(off - 4));
    return 0xFF;
}

void port_write(void*, uint16_t port, uint32_t value, int) {
    std::lock_guard<std::mutex> guard(card.lock);
    catch_up(machine_now());
    const uint16_t off = offset_of(port);
    if (off < 4)
        esfm_port_write(&card.chip, off, uint8_t(value));
    else if (off == 4 || off == 5)
        esfm_mixer_write(&card.mixer, uint16_t(off - 4), uint8_t(value));
}

}  // namespace

void esfm_card_attach(const machine_options_t& options) {
    std::lock_guard<std::mutex> guard(card.lock);
    esfm_port_reset(&card.chip);
    esfm_mixer_reset(&card.mixer);
    card.samples = 0;
    card.head = card.count = 0;
    card.dropped = 0;
    card.ring.assign(2 * DEFAULT_CAPACITY, 0);
    card.present = options.card_base != 0;
    if (!card.present) return;
    card.has_mixer = !options.card_fm_only;
    card.base = card.has_mixer ? uint16_t(options.card_base) : FM_PORT;
    bus_device_t dev;
    dev.read = port_read;
    dev.write = port_write;
    if (card.has_mixer) bus_map(card.base, uint16_t(card.base + 7), dev);
    if (!card.has_mixer || card.base != FM_PORT) bus_map(FM_PORT, FM_PORT + 3, dev);
    machine_add_sink({nullptr, sync});
}

bool esfm_card_present() {
    std::lock_guard<std::mutex> guard(card.lock);
    return card.present;
}

size_t esfm_card_take(int16_t* stereo, size_t max_frames) {
    std::lock_guard<std::mutex> guard(card.lock);
    const size_t cap = card.ring.size() / 2;
    const size_t n = max_frames < card.count ? max_frames : card.count;
    for (size_t i = 0; i < n; i++) {
        const size_t at = (card.head + i) % cap;
        stereo[2 * i] = card.ring[2 * at];
        stereo[2 * i + 1] = card.ring[2 * at + 1];
    }
    if (n) card.head = (card.head + n) % cap;
    card.count -= n;
    return n;
}

size_t esfm_card_available() {
    std::lock_guard<std::mutex> guard(card.lock);
    return card.count;
}

void esfm_card_set_capacity(size_t frames) {
    std::lock_guard<std::mutex> guard(card.lock);
    std::vector<int16_t> ring(2 * frames);
    size_t keep = card.count < frames ? card.count : frames;
    const size_t cap = card.ring.size() / 2;
    const size_t skip = card.count - keep;
    for (size_t i = 0; i < keep; i++) {
        const size_t at = (card.head + skip + i) % cap;
        ring[2 * i] = card.ring[2 * at];
        ring[2 * i + 1] = card.ring[2 * at + 1];
    }
    card.dropped += skip;
    card.ring.swap(ring);
    card.head = 0;
    card.count = keep;
}

uint64_t esfm_card_dropped() {
    std::lock_guard<std::mutex> guard(card.lock);
    return card.dropped;
}

uint64_t esfm_card_samples() {
    std::lock_guard<std::mutex> guard(card.lock);
    return card.samples;
}
