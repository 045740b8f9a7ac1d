// The ESFM synthesizer core: 18 four-operator channels at 49716 Hz, stereo 16-bit, with
// the output stage of the first chip revision (a plain clamp). It knows registers and
// samples only; the index latch and port decoding live in ports.h, time in the card.
//
// Compatibility mode is modelled as far as what it leaves behind for native mode: its
// register writes land in the shared storage and the global counters, the noise LFSR and
// the envelope and phase generators of ops 0 and 1 keep running, but no sound is formed
// (it outputs silence).
#pragma once

#include <cstddef>
#include <cstdint>

// The chip makes one sample per 288 cycles of its 14.31818 MHz clock: 49715.9 per second
// (ESFM_SAMPLE_HZ on the virtual PC's clock, devices/device.h). ESFM_RATE is that as a
// whole number, the rate WAV headers and register logs name: a WAV header holds no
// fraction.
constexpr uint32_t ESFM_RATE = 49716;
constexpr int ESFM_CHANNELS = 18;
constexpr int ESFM_OPS = 4;
constexpr uint16_t ESFM_REGS = 0x800;  // native register space
constexpr int ESFM_FB_HISTORY = 64;    // room for op 0's feedback history, moving on

enum esfm_eg_state_t : uint8_t {
    ESFM_EG_ATTACK = 0,
    ESFM_EG_DECAY = 1,
    ESFM_EG_SUSTAIN = 2,
    ESFM_EG_RELEASE = 3,
};

// One operator: its generators' state and what its registers decode to. Derived fields
// are recomputed when a register is written, so the sample loop never looks at a
// register value.
struct esfm_op_t {
    uint32_t p;             // phase accumulator, 19 bits
    uint32_t inc[8];        // phase increment at each vibrato position (all equal without VIB)
    uint32_t inc_plain;     // increment without vibrato (feedback history)
    int32_t mod_mask;       // -1 when MOD > 0, else 0: the modulation input is used
    int32_t l_mask;         // -1 when OUT > 0 and L: contributes to the left sum
    int32_t r_mask;         // -1 when OUT > 0 and R
    uint16_t e;             // envelope position, 0 (loud) .. 511 (silent)
    uint16_t tlk;           // 4 TL + key-scale attenuation
    uint16_t d;             // key-on delay counter
    uint16_t dt;            // delay target of this note
    uint16_t delay_len;     // 2^(8+DELAY), or 0, from the current reg 5
    uint16_t wave;          // offset of the waveform in the wave table
    uint8_t state;          // esfm_eg_state_t
    uint8_t key;            // bit 0 of this op's key-on register
    uint8_t gate;           // key as the last envelope step saw it
    uint8_t running;        // delay counter counts
    uint8_t delay_flags;    // bit 0 raised, bit 1 lowered, bits 2-3 the same change used
    uint8_t ksv;            // key-scale value, latched at reg 1/4/5 writes
    uint8_t rate[4];        // rate index per envelope state (64: rate 0)
    uint8_t ar_instant;     // 1 when AR's rate reaches 15 (attack jumps at restart)
    uint8_t sl;             // sustain level
    uint8_t trem_sel;       // tremolo depth: 0 none (TRM 0), 1 deep (TRMD), 2 shallow
    uint8_t settled_ri;     // a rate index whose step 0 leaves the envelope as it is, or
                            // 65 while the envelope may change whatever the step
    uint8_t mod_shift;      // 7 - MOD
    uint8_t out_shift;      // 7 - OUT
};

struct esfm_channel_t {
    esfm_op_t op[ESFM_OPS];
    int16_t y0;     // op 0's output of the last sample (modulates op 1 of the next one)
    uint8_t kind;   // sample kernel: op 3's noise mode * 2 + (op 0 has feedback)
    uint8_t idle;   // every op keyed off and silent in release: only the phases move
    // Op 0's last feedback history (its 29 rounds from fb_hist[fb_start]), kept because
    // the next sample's history mostly repeats it one round on. A cache: what it holds
    // depends only on the values below and op 0's registers.
    int16_t fb_hist[ESFM_FB_HISTORY];
    uint32_t fb_a;     // op 0's accumulator at the end of that history
    uint16_t fb_eo;    // the attenuation it was run with
    uint8_t fb_start;  // where its round 0 is
    uint8_t fb_valid;  // 0 until a history runs, and after any write to op 0's registers
};

// The whole chip. Plain data with indices only: copy it, compare it with
// esfm_chip_equal (the layout has no padding).
struct esfm_chip_t {
    esfm_channel_t ch[ESFM_CHANNELS];
    uint64_t et;              // envelope timer, 36 bits
    uint64_t samples;         // samples generated since power-on
    uint32_t lfsr;            // noise generator, 23 bits
    uint16_t g;               // sample counter mod 1024
    uint16_t timer_acc[2];    // timer tick fractions, in 1/143 of a tick
    uint8_t tp;               // tremolo position 0..209
    uint8_t trem;             // tremolo value T, 0..105
    uint8_t vp;               // vibrato position 0..7
    uint8_t tk;               // envelope half-rate toggle
    uint8_t c;                // envelope clock (trailing zeros of ET, + 1)
    uint8_t et_carry;         // ET wrapped: advance once more whatever TK is
    uint8_t native;           // 1 in native mode, 0 in compatibility mode
    uint8_t nts;              // 0x408 bit 6
    uint8_t op_reg[ESFM_CHANNELS * ESFM_OPS * 8];  // operator registers as written
    uint8_t key_reg[20];      // 0x240-0x253, bits 0-1
    uint8_t reg_4bd;
    uint8_t reg_501;
    uint8_t reg_504;
    uint8_t bit_105;          // bit 0 of the last compatibility write to 0x105
    uint8_t timer_count[2];
    uint8_t timer_reload[2];
    uint8_t timer_ctl;        // 0x404 bits 0, 1, 5, 6
    uint8_t status;           // bit 7 IRQ, bit 6 timer 1 overflow, bit 5 timer 2 overflow
};

// Power-on state: compatibility mode, every register 0 but op reg 6 (0x30), envelopes
// silent, counters at 0, LFSR 1. Called by the owner of a chip before first use.
void esfm_chip_reset(esfm_chip_t* chip);

// A native register write (index bits above bit 10 ignored). Takes effect for the next
// generated sample. Called by the port interface and by tests; not from another thread
// while esfm_chip_generate runs.
void esfm_chip_write(esfm_chip_t* chip, uint16_t reg, uint8_t value);
// Native readback of a register (what the data port returns in native mode).
uint8_t esfm_chip_read(const esfm_chip_t* chip, uint16_t reg);

// An OPL3-compatible register write, 0x000-0x1FF (bank 0, then bank 1). A write to
// 0x105 with bit 7 set switches to native mode.
void esfm_chip_write_compat(esfm_chip_t* chip, uint16_t reg, uint8_t value);
// Leaves native mode (the port interface's write to base+0). Nothing else changes.
void esfm_chip_leave_native(esfm_chip_t* chip);

// The status byte (base+0 read in either mode).
uint8_t esfm_chip_status(const esfm_chip_t* chip);

// Produces `frames` stereo frames (left, right) into `stereo` (2 * frames values).
void esfm_chip_generate(esfm_chip_t* chip, int16_t* stereo, size_t frames);

// Whether two chips are in exactly the same state.
bool esfm_chip_equal(const esfm_chip_t* a, const esfm_chip_t* b);
