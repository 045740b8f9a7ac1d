// Register-log text: the reader with line-numbered messages, the writer, the exact sample
// positions and the player. Input is outside data: every read is bounded by the text's
// size, and numbers are limited so that the exact sample arithmetic cannot overflow.
#include "reglog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/esfm/ports.h"
#include "infile.h"

namespace {

// Turns register-log text into a reglog_t and back, places ticks on sample positions and renders a
// log on a chip of its own. Parsing goes line by line: split_fields cuts the line into fields,
// small parsers check each one, and reader_t puts name and line number before the message of a
// failure. On the way out, one function writes each kind of line and reglog_format joins them.
// Both the parser and reglog_play rely on reglog_sample_of, one to bound the length, the other to
// time the writes; it divides by the rate's digits, so a rate of zero must not reach it.
constexpr int MAX_RATE_DIGITS = 18;         // the rate's digits fit in 64 bits
constexpr uint64_t MAX_RATE = 1193181;      // no faster than the PIT's input clock
constexpr size_t MAX_TICK_DIGITS = 10;
constexpr size_t PLAY_BLOCK = 4096;

typedef unsigned __int128 u128;

// 10^38 is the largest power that fits in 128 bits. The parser accepts at most 18 digits, so its
// scales stay at 18 or below.
u128 power_of_ten(uint32_t n) {
    u128 p = 1;
    while (n--) p *= 10;
    return p;
}

// A view into the text being parsed, with no terminating zero: it is valid only as long as that
// text, and its length must go with every use.
struct field_t {
    const char* p;
    size_t len;

    bool is(const char* word) const { return len == std::strlen(word) && std::memcmp(p, word, len) == 0; }
    std::string text() const { return std::string(p, len); }
};

// Splits one line (without its newline) into at most 4 blank-separated fields; 4 means
// "more than 3".
int split_fields(const char* p, const char* end, field_t field[4]) {
    int n = 0;
    while (p < end && n < 4) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        // Blanks at the end of a line lead here, so they do not count as an empty field.
        if (p == end) break;
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t') p++;
        field[n++] = {start, size_t(p - start)};
    }
    return n;
}

// Ten digits reach 9999999999, which fits in 64 bits but not in 32. Callers therefore compare the
// result with REGLOG_MAX_TICK before they narrow it.
bool parse_tick(const field_t& f, uint64_t* out) {
    if (f.len == 0 || f.len > MAX_TICK_DIGITS) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < f.len; i++) {
        if (f.p[i] < '0' || f.p[i] > '9') return false;
        v = v * 10 + uint64_t(f.p[i] - '0');
    }
    *out = v;
    return true;
}

bool all_digits(const field_t& f) {
    for (size_t i = 0; i < f.len; i++)
        if (f.p[i] < '0' || f.p[i] > '9') return false;
    return f.len > 0;
}

// Gathers the digits as if there were no point and counts those after it: "70.086303" gives digits
// 70086303 and scale 6. A second point falls through to the digit test and fails there.
bool parse_rate(const field_t& f, reglog_rate_t* rate) {
    uint64_t digits = 0;
    uint32_t scale = 0;
    int count = 0;
    bool point = false;
    for (size_t i = 0; i < f.len; i++) {
        const char c = f.p[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // The count goes up only for a real digit, and the 19th is refused before it is multiplied
        // in, so digits stays below 10^18.
        if (c < '0' || c > '9' || ++count > MAX_RATE_DIGITS) return false;
        digits = digits * 10 + uint64_t(c - '0');
        if (point) scale++;
    }
    // Zero digits covers "", "." and "0.00", none of which could serve as a divisor later. The
    // limit is scaled up instead of the rate being divided down, which keeps the comparison exact;
    // 1193181 * 10^18 needs the 128 bits.
    if (digits == 0 || u128(digits) > u128(MAX_RATE) * power_of_ten(scale)) return false;
    rate->digits = digits;
    rate->scale = scale;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length must match exactly, so "20" is no register and "020" is. Up to eight digits would fit
// the result.
bool parse_hex(const field_t& f, size_t digits, uint32_t* out) {
    if (f.len != digits) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < f.len; i++) {
        const int d = hex_value(f.p[i]);
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    *out = v;
    return true;
}

struct reader_t {
    const std::string& name;
    std::string* error;
    unsigned line = 0;

    bool fail(const std::string& what) {
        *error = infile_printable(name + ":" + std::to_string(line) + ": " + what);
        return false;
    }
};

}  // namespace

// Zeros are dropped only while scale is above 0: {60000, 3} becomes {60, 0}, but {600, 0} keeps
// its zeros because they belong to the whole number.
reglog_rate_t reglog_rate_of_digits(uint64_t digits, uint32_t scale) {
    while (scale > 0 && digits % 10 == 0) {
        digits /= 10;
        scale--;
    }
    return {digits, scale};
}

reglog_rate_t reglog_rate_of(double hz) { return reglog_rate_of_digits(uint64_t(std::llround(hz * 1e6)), 6); }

double reglog_rate_hz(const reglog_rate_t& rate) { return double(rate.digits) / std::pow(10.0, double(rate.scale)); }

bool reglog_parse(const char* text, size_t size, const std::string& name, reglog_t* log, std::string* error,
                  const reglog_rate_t* given_rate) {
    *log = reglog_t();
    reader_t r{name, error};
    const char* p = text;
    const char* end = text + size;
    // A given rate counts as already read, so a rate line in the log then ends in the refusal
    // further down.
    bool have_rate = given_rate != nullptr, have_loop = false;
    if (given_rate) log->rate = *given_rate;
    uint64_t last_tick = 0;
    while (p < end) {
        // Counted before blank lines and comments are skipped, so that messages match the line
        // numbers an editor shows.
        r.line++;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* next = eol ? eol + 1 : end;
        const char* stop = eol ? eol : end;
        if (stop > p && stop[-1] == '\r') stop--;
        field_t f[4];
        const int n = split_fields(p, stop, f);
        // Moved on before the first continue; a skipped line would otherwise be read again
        // forever.
        p = next;
        // The test for no fields comes first because f[0] is not set then. A comment needs a line
        // of its own: after a write, "# text" makes a fourth field and the line is refused.
        if (n == 0 || f[0].p[0] == '#') continue;
        if (!have_rate) {
            if (n != 2 || !f[0].is("rate")) return r.fail("the log must start with 'rate R' (ticks per second; 'opmtool dump --header' writes it)");
            if (!parse_rate(f[1], &log->rate))
                return r.fail("bad rate '" + f[1].text() + "' (ticks per second: a decimal number above 0, at most " +
                              std::to_string(MAX_RATE) + ")");
            have_rate = true;
            continue;
        }
        if (f[0].is("rate")) return r.fail(given_rate ? "the log has a rate line, and a rate is given besides"
                                                      : "a second rate line");
        if (f[0].is("loop")) {
            uint64_t t;
            if (n != 2 || !parse_tick(f[1], &t) || t > REGLOG_MAX_TICK)
                return r.fail("expected 'loop T' with a decimal tick");
            if (have_loop) return r.fail("a second loop line");
            log->loop = int64_t(t);
            have_loop = true;
            continue;
        }
        uint64_t tick;
        if (!parse_tick(f[0], &tick) || tick > REGLOG_MAX_TICK) {
            if (all_digits(f[0])) return r.fail("tick " + f[0].text() + " is beyond " + std::to_string(REGLOG_MAX_TICK));
            return r.fail("expected a decimal tick, 'loop' or a comment, found '" + f[0].text() + "'");
        }
        // Equal ticks pass, as one tick may hold many writes.
        if (tick < last_tick)
            return r.fail("tick " + std::to_string(tick) + " comes after tick " + std::to_string(last_tick) +
                          "; ticks must not go back");
        last_tick = tick;
        if (n == 2 && f[1].is("end")) {
            log->end = uint32_t(tick);
            if (reglog_sample_of(*log, tick) > REGLOG_MAX_SAMPLES) return r.fail("log too long (more than 6 hours)");
            // Checked here because the end is not known earlier. Without a loop line the value is
            // -1, which is below every end tick; a loop at the end tick itself is refused.
            if (log->loop >= int64_t(log->end))
                return r.fail("the loop tick " + std::to_string(log->loop) + " is not before the end tick " +
                              std::to_string(log->end));
            return true;  // the first end line ends the log
        }
        if (n == 2 && f[1].is("error"))
            return r.fail("the dump that wrote this log met a stream error at tick " + std::to_string(tick));
        if (n != 3) return r.fail("expected 'T RRR VV', 'T end' or 'loop T'");
        uint32_t reg, value;
        // Three hex digits reach fff, so the register needs this limit besides the digit count.
        if (!parse_hex(f[1], 3, &reg) || reg > 0x7FF)
            return r.fail("register '" + f[1].text() + "' is not 3 hex digits from 000 to 7ff");
        if (!parse_hex(f[2], 2, &value)) return r.fail("value '" + f[2].text() + "' is not 2 hex digits");
        log->writes.push_back({uint32_t(tick), uint16_t(reg), uint8_t(value)});
    }
    // The loop runs out only when no end line was met. Without a rate the text held nothing but
    // blanks and comments, or nothing at all, where the line number would still be 0.
    if (!have_rate) {
        r.line = 1;
        return r.fail("empty log: expected 'rate R'");
    }
    return r.fail("the log has no end line ('T end')");
}

bool reglog_parse(const std::string& text, const std::string& name, reglog_t* log, std::string* error,
                  const reglog_rate_t* given_rate) {
    return reglog_parse(text.data(), text.size(), name, log, error, given_rate);
}

bool reglog_parse_rate(const std::string& text, reglog_rate_t* rate) {
    return parse_rate({text.data(), text.size()}, rate);
}

std::string reglog_rate_text(const reglog_rate_t& rate) {
    std::string digits = std::to_string(rate.digits);
    if (rate.scale > 0) {
        // Pads so that one digit is left before the point: {5, 2} becomes "005" and then "0.05".
        if (digits.size() <= rate.scale) digits.insert(0, rate.scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - rate.scale, ".");
    }
    return digits;
}

std::string reglog_header_lines(const reglog_rate_t& rate, int64_t loop) {
    std::string out = "rate " + reglog_rate_text(rate) + "\n";
    if (loop >= 0) out += "loop " + std::to_string(loop) + "\n";
    return out;
}

std::string reglog_write_line(const reglog_write_t& write) {
    char line[32];
    // The mask holds the register to three digits, so the longest line is 18 characters and fits
    // the buffer.
    std::snprintf(line, sizeof line, "%u %03x %02x\n", write.tick, write.reg & 0x7FFu, write.value);
    return line;
}

std::string reglog_end_line(uint32_t tick) { return std::to_string(tick) + " end\n"; }

std::string reglog_error_line(uint32_t tick) { return std::to_string(tick) + " error\n"; }

std::string reglog_format(const reglog_t& log) {
    std::string out = reglog_header_lines(log.rate, log.loop);
    for (const reglog_write_t& w : log.writes) out += reglog_write_line(w);
    return out + reglog_end_line(log.end);
}

bool reglog_read_file(const std::string& path, std::string* text, std::string* error, uint64_t limit) {
    if (infile_read(path, limit, "a register log", text, error)) return true;
    *error = infile_printable(path) + ": " + *error;
    return false;
}

uint64_t reglog_sample_of(const reglog_t& log, uint64_t tick) {
    const u128 scale = power_of_ten(log.rate.scale);
    const u128 n = log.rate.digits;
    // Adding half the divisor before dividing rounds to the nearest sample. At 60 ticks per
    // second, tick 1 lies at 828.6: (2 * 49716 + 60) / 120 gives 829. Each tick is worked out from
    // the start of the log, so rounding errors do not add up.
    return uint64_t((2 * u128(tick) * ESFM_RATE * scale + n) / (2 * n));
}

void reglog_play(const reglog_t& log, reglog_emit_t emit, void* ctx, uint64_t max_samples) {
    esfm_port_t port;
    esfm_port_reset(&port);
    esfm_port_write(&port, 2, 0x05);
    esfm_port_write(&port, 3, 0x80);
    int16_t block[2 * PLAY_BLOCK];
    uint64_t done = 0;
    const uint64_t end = std::min(reglog_sample_of(log, log.end), max_samples);
    // Renders up to `target`, cut to the end. When that point is already reached it does nothing,
    // so writes of one tick follow each other with no samples between them.
    auto run_to = [&](uint64_t target) {
        target = std::min(target, end);
        while (done < target) {
            const size_t n = size_t(std::min<uint64_t>(target - done, PLAY_BLOCK));
            esfm_chip_generate(&port.chip, block, n);
            emit(ctx, block, n);
            done += n;
        }
    };
    for (const reglog_write_t& w : log.writes) {
        run_to(reglog_sample_of(log, w.tick));
        // What is left could no longer be heard. This also drops writes on the end tick itself.
        if (done >= end) return;
        // Both index halves go out before the data, since the data write lands in the register
        // selected at that moment.
        esfm_port_write(&port, 2, uint8_t(w.reg & 0xFF));
        esfm_port_write(&port, 3, uint8_t(w.reg >> 8));
        esfm_port_write(&port, 1, w.value);
    }
    // Lets the sound run on from the last write to the end of the log.
    run_to(end);
}
