// Register log reader and player. Input is outside data: every read is bounded by the
// text's size, and numbers are limited so that the exact sample arithmetic cannot
// overflow.
#include "devices/esfm/reglog.h"

#include <cstring>

#include "devices/esfm/ports.h"

namespace {

constexpr int MAX_RATE_DIGITS = 18;  // rate digits fit in 64 bits
// With 18 rate digits and 12 tick digits, the product in esfm_log_sample_of stays below 10^35,
// well within 128 bits.
constexpr int MAX_TICK_DIGITS = 12;

struct cursor_t {
    const char* p;
    const char* end;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits one line (without its '\n' and an optional '\r') into at most 3 fields.
int split_fields(const char* p, const char* end, const char* field[3], size_t len[3]) {
    int n = 0;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p == end) break;
        // A fourth field is reported without being stored, which keeps the writes inside the
        // three-element arrays; callers reject the line by its count.
        if (n == 3) return 4;
        field[n] = p;
        while (p < end && *p != ' ' && *p != '\t') p++;
        // Fields point into the text and have no terminator, so they are usable only together with
        // their lengths.
        len[n] = size_t(p - field[n]);
        n++;
    }
    return n;
}

bool parse_decimal(const char* s, size_t len, int max_digits, uint64_t* out) {
    // Checking the length first rules out overflow in the loop. Leading zeros count toward the
    // limit.
    if (len == 0 || len > size_t(max_digits)) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + uint64_t(s[i] - '0');
    }
    *out = v;
    return true;
}

// Drops the point and remembers its place: "70.086303" becomes digits 70086303 and scale 6, with
// no floating-point rounding.
bool parse_rate(const char* s, size_t len, esfm_log_t* log) {
    uint64_t digits = 0;
    uint32_t scale = 0;
    int count = 0;
    bool point = false, any = false;
    for (size_t i = 0; i < len; i++) {
        // A second point falls through to the digit test and fails there.
        if (s[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        if (++count > MAX_RATE_DIGITS) return false;
        digits = digits * 10 + uint64_t(s[i] - '0');
        any = true;
        if (point) scale++;
    }
    // Rejects a lone "." and any zero rate, which would become a division by zero in
    // esfm_log_sample_of.
    if (!any || digits == 0) return false;
    log->rate_digits = digits;
    log->rate_scale = scale;
    return true;
}

// The width must match exactly: with want 3, "240" passes while "24" and "0240" fail.
bool parse_hex(const char* s, size_t len, size_t want, uint32_t* out) {
    if (len != want) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < len; i++) {
        const int d = hex_value(s[i]);
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    *out = v;
    return true;
}

bool fail(std::string* error, unsigned line, const char* what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

}  // namespace

uint64_t esfm_log_sample_of(const esfm_log_t& log, uint64_t tick) {
    typedef unsigned __int128 u128;
    u128 scale = 1;
    for (uint32_t i = 0; i < log.rate_scale; i++) scale *= 10;
    const u128 n = log.rate_digits;
    // Rounds to nearest in integers by adding half the divisor, with both sides doubled to keep
    // that half whole. At rate 70.086303, tick 1 is 709.35 samples and gives 709.
    return uint64_t((2 * u128(tick) * 49716 * scale + n) / (2 * n));
}

bool esfm_log_parse(const char* text, size_t size, esfm_log_t* out, std::string* error) {
    *out = esfm_log_t();
    const char* p = text;
    const char* end = text + size;
    unsigned line = 0;
    bool have_rate = false, have_end = false;
    uint64_t last_tick = 0;
    while (p < end) {
        line++;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* next = eol ? eol + 1 : end;
        const char* stop = eol ? eol : end;
        // The test against p keeps an empty first line from reading the byte before the text.
        if (stop > p && stop[-1] == '\r') stop--;
        const char* f[3];
        size_t len[3];
        const int n = split_fields(p, stop, f, len);
        // Advances before any check, so each `continue` below moves on to the next line.
        p = next;
        if (n == 0) continue;
        if (!have_rate) {
            if (n != 2 || len[0] != 4 || std::memcmp(f[0], "rate", 4) != 0)
                return fail(error, line, "expected 'rate R'");
            if (!parse_rate(f[1], len[1], out)) return fail(error, line, "bad rate");
            have_rate = true;
            continue;
        }
        uint64_t tick;
        if (!parse_decimal(f[0], len[0], MAX_TICK_DIGITS, &tick)) return fail(error, line, "bad tick");
        // Equal ticks are accepted, and their writes keep file order; esfm_log_play relies on
        // this, since it can only run forward.
        if (tick < last_tick) return fail(error, line, "tick goes backwards");
        last_tick = tick;
        if (n == 2 && len[1] == 3 && std::memcmp(f[1], "end", 3) == 0) {
            if (esfm_log_sample_of(*out, tick) > ESFM_LOG_MAX_FRAMES) return fail(error, line, "log too long");
            out->end_tick = tick;
            have_end = true;
            break;  // the first end line ends the log (a dump of several loops goes on)
        }
        uint32_t reg, value;
        if (n != 3) return fail(error, line, "expected 'T RRR VV' or 'T end'");
        // Three hex digits reach 0xFFF, so the range needs its own check: "7FF" passes, "800" does
        // not.
        if (!parse_hex(f[1], len[1], 3, &reg) || reg > 0x7FF) return fail(error, line, "bad register");
        if (!parse_hex(f[2], len[2], 2, &value)) return fail(error, line, "bad value");
        out->writes.push_back({tick, uint16_t(reg), uint8_t(value)});
    }
    if (!have_rate) return fail(error, line, "no rate line");
    if (!have_end) return fail(error, line, "no end line");
    return true;
}

void esfm_log_play(const esfm_log_t& log, esfm_log_emit_t emit, void* ctx) {
    esfm_port_t port;
    esfm_port_reset(&port);
    // In compatibility mode this latches second-bank register 0x105, and the next write stores
    // 0x80 there, whose top bit turns native mode on. Only then do offsets 2 and 3 set the two
    // index halves as the loop below needs.
    esfm_port_write(&port, 2, 0x05);
    esfm_port_write(&port, 3, 0x80);
    int16_t block[2 * 4096];
    uint64_t done = 0;
    // Does nothing when the target is already reached, so writes that fall on the same sample are
    // applied together with no output between them.
    auto run_to = [&](uint64_t target) {
        while (done < target) {
            const size_t n = size_t(target - done < 4096 ? target - done : 4096);
            esfm_chip_generate(&port.chip, block, n);
            // The block is reused on the next pass, so `emit` must consume or copy the frames
            // before it returns.
            emit(ctx, block, n);
            done += n;
        }
    };
    const uint64_t end = esfm_log_sample_of(log, log.end_tick);
    for (const esfm_log_write_t& w : log.writes) {
        run_to(esfm_log_sample_of(log, w.tick));
        // Register 0x240 goes out as 0x40, then 0x02. Both halves are set every time, so nothing
        // depends on what the latch held before.
        esfm_port_write(&port, 2, uint8_t(w.reg & 0xFF));
        esfm_port_write(&port, 3, uint8_t(w.reg >> 8));
        esfm_port_write(&port, 1, w.value);
    }
    // Plays the tail after the last write, or the whole length when the log has no writes.
    run_to(end);
}
