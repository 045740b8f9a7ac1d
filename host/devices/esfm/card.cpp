// The ESFM card on the virtual PC's bus and clock. Not modelled: the AudioDrive's DSP,
// DMA and everything else on the card's ports besides the FM chip and the mixer; base+6
// reads all ones and ignores writes, base+7 accepts writes without effect.
#include "devices/esfm/card.h"

namespace {

constexpr size_t DEFAULT_CAPACITY = 4 * ESFM_RATE;
// Bounds the stack buffer in catch_up to 2 * 1024 samples (4096 bytes), so a long gap in the clock
// is made up in several passes.
constexpr size_t BLOCK = 1024;

// Appends frames behind the newest one, giving up the oldest when the ring is full. With cap 4,
// head 3 and count 4, the drop moves head to 0 and count to 3, so the new frame lands at (0 + 3) %
// 4 = 3, the slot just freed. Caller holds the lock.
void push(esfm_card_t* card, const int16_t* stereo, size_t frames) {
    const size_t cap = card->ring.size() / 2;
    // A capacity of 0 is allowed and keeps nothing; returning here also avoids the modulo by zero
    // below.
    if (cap == 0) {
        card->dropped += frames;
        return;
    }
    for (size_t i = 0; i < frames; i++) {
        if (card->count == cap) {
            card->head = (card->head + 1) % cap;
            card->count--;
            card->dropped++;
        }
        const size_t at = (card->head + card->count) % cap;
        card->ring[2 * at] = stereo[2 * i];
        card->ring[2 * at + 1] = stereo[2 * i + 1];
        card->count++;
    }
}

// Generates the samples due by `now`. Caller holds the lock.
void catch_up(esfm_card_t* card, uint64_t now) {
    // Rounds down: a sample is due only once its whole tick period has passed. If `now` lies
    // before the point already reached, the loop does not run and `samples` stays put.
    const uint64_t due = now / ESFM_SAMPLE_TICKS;
    int16_t block[2 * BLOCK];
    while (card->samples < due) {
        const size_t n = size_t(due - card->samples < BLOCK ? due - card->samples : BLOCK);
        esfm_chip_generate(&card->chip.chip, block, n);
        // The volume comes before the line-out, so the high-pass and the saturation work on the
        // scaled signal.
        if (card->has_mixer) esfm_mixer_apply(&card->mixer, block, n);
        if (!card->raw) esfm_lineout_apply(&card->line_out, block, n);
        push(card, block, n);
        // Advances even for frames that push dropped: this count follows the clock, not the
        // buffer.
        card->samples += n;
    }
}

void sync(void* ctx, uint64_t now) {
    esfm_card_t* card = static_cast<esfm_card_t*>(ctx);
    std::lock_guard<std::mutex> guard(card->lock);
    catch_up(card, now);
}

// Offset of a port within the card: 0-7 at the base, 0-3 at the FM ports.
uint16_t offset_of(const esfm_card_t* card, uint16_t port) {
    // With base 0x220, port 0x389 gives offset 1 and port 0x225 gives 5. A card based at the FM
    // ports needs no special case, as both subtractions agree there.
    if (card->base != ESFM_FM_PORT && port >= ESFM_FM_PORT && port < ESFM_FM_PORT + 4)
        return uint16_t(port - ESFM_FM_PORT);
    return uint16_t(port - card->base);
}

// Runs with the card's lock held, and std::mutex is not recursive, so the clock callback must not
// call back into the card.
uint64_t now_of(const esfm_card_t* card) { return card->services->now(card->services->machine); }

uint32_t port_read(void* ctx, uint16_t port, int) {
    esfm_card_t* card = static_cast<esfm_card_t*>(ctx);
    std::lock_guard<std::mutex> guard(card->lock);
    catch_up(card, now_of(card));
    const uint16_t off = offset_of(card, port);
    if (off < 4) return esfm_port_read(&card->chip, off);
    if (off == 4 || off == 5) return esfm_mixer_read(&card->mixer, uint16_t(off - 4));
    return 0xFF;
}

void port_write(void* ctx, uint16_t port, uint32_t value, int) {
    esfm_card_t* card = static_cast<esfm_card_t*>(ctx);
    std::lock_guard<std::mutex> guard(card->lock);
    // Must come before the write: samples due earlier still have to be generated with the old
    // register values and in the old chip mode.
    catch_up(card, now_of(card));
    const uint16_t off = offset_of(card, port);
    if (off < 4)
        esfm_port_write(&card->chip, off, uint8_t(value));
    else if (off == 4 || off == 5)
        esfm_mixer_write(&card->mixer, uint16_t(off - 4), uint8_t(value));
}

}  // namespace

void esfm_card_reset(esfm_card_t* card, const device_services_t* services, uint16_t base, bool has_mixer) {
    std::lock_guard<std::mutex> guard(card->lock);
    card->services = services;
    card->present = true;
    card->has_mixer = has_mixer;
    card->base = base;
    esfm_port_reset(&card->chip);
    esfm_mixer_reset(&card->mixer);
    esfm_lineout_init(&card->line_out, ESFM_LINEOUT_GAIN_DB, ESFM_SAMPLE_HZ);
    card->raw = false;
    // Starts at the present sample, not at 0; otherwise a reset late in a run would make the next
    // catch_up generate the whole past.
    card->samples = services->now(services->machine) / ESFM_SAMPLE_TICKS;
    card->head = card->count = 0;
    card->dropped = 0;
    // Also undoes an earlier esfm_card_set_capacity, so a custom capacity has to be set after the
    // reset.
    card->ring.assign(2 * DEFAULT_CAPACITY, 0);
}

// Does not catch up first: samples due but not yet generated will pass through the new stage.
void esfm_card_set_line_out(esfm_card_t* card, double gain_db, bool raw) {
    std::lock_guard<std::mutex> guard(card->lock);
    esfm_lineout_init(&card->line_out, gain_db, ESFM_SAMPLE_HZ);
    card->raw = raw;
}

port_handler_t esfm_card_ports(esfm_card_t* card) { return {card, port_read, port_write}; }

event_sink_t esfm_card_sink(esfm_card_t* card) { return {card, sync}; }

// Only drains what catch_up has already produced; it never runs the chip, so it may return fewer
// frames than asked for, or 0.
size_t esfm_card_take(esfm_card_t* card, int16_t* stereo, size_t max_frames) {
    std::lock_guard<std::mutex> guard(card->lock);
    const size_t cap = card->ring.size() / 2;
    const size_t n = max_frames < card->count ? max_frames : card->count;
    for (size_t i = 0; i < n; i++) {
        const size_t at = (card->head + i) % cap;
        stereo[2 * i] = card->ring[2 * at];
        stereo[2 * i + 1] = card->ring[2 * at + 1];
    }
    // With capacity 0 the count is 0 too, so this test keeps the modulo from dividing by zero.
    if (n) card->head = (card->head + n) % cap;
    card->count -= n;
    return n;
}

size_t esfm_card_available(esfm_card_t* card) {
    std::lock_guard<std::mutex> guard(card->lock);
    return card->count;
}

void esfm_card_set_capacity(esfm_card_t* card, size_t frames) {
    std::lock_guard<std::mutex> guard(card->lock);
    std::vector<int16_t> ring(2 * frames);
    size_t keep = card->count < frames ? card->count : frames;
    const size_t cap = card->ring.size() / 2;
    // The newest frames survive: with 10 waiting and a new capacity of 4, keep is 4 and the 6
    // oldest are skipped and counted as dropped.
    const size_t skip = card->count - keep;
    for (size_t i = 0; i < keep; i++) {
        const size_t at = (card->head + skip + i) % cap;
        ring[2 * i] = card->ring[2 * at];
        ring[2 * i + 1] = card->ring[2 * at + 1];
    }
    card->dropped += skip;
    card->ring.swap(ring);
    // The copy laid the kept frames out from index 0, so the old head no longer applies.
    card->head = 0;
    card->count = keep;
}

uint64_t esfm_card_dropped(esfm_card_t* card) {
    std::lock_guard<std::mutex> guard(card->lock);
    return card->dropped;
}

uint64_t esfm_card_samples(esfm_card_t* card) {
    std::lock_guard<std::mutex> guard(card->lock);
    return card->samples;
}
