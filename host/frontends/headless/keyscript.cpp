// Key script reader and the script input driver, which schedules every key of the script
// named by keys= on the keyboard at its moment.
#include "frontends/headless/keyscript.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "frontends/headless/headless.h"
#include "machine/machine.h"

namespace {

// Nine digits on each side keep the digits below 10^18, about 60 bits, which leaves the 128-bit
// product in parse_seconds 68 bits for the doubled tick rate.
constexpr int MAX_WHOLE_DIGITS = 9;
constexpr int MAX_FRACTION_DIGITS = 9;
constexpr size_t MAX_FILE_SIZE = 16u << 20;

struct named_key_t {
    const char* name;
    uint8_t ascii, scan;
};

// An entry has either an ASCII code or a scan code, the other being 0. Each name is longer than
// one character, so it can't clash with a printable key.
const named_key_t NAMED_KEYS[] = {
    {"Esc", 27, 0},     {"Enter", 13, 0},   {"Space", 32, 0},   {"Backspace", 8, 0}, {"Tab", 9, 0},
    {"Up", 0, 0x48},    {"Down", 0, 0x50},  {"Left", 0, 0x4B},  {"Right", 0, 0x4D},  {"Home", 0, 0x47},
    {"End", 0, 0x4F},   {"PgUp", 0, 0x49},  {"PgDn", 0, 0x51},  {"Ins", 0, 0x52},    {"Del", 0, 0x53},
    {"F1", 0, 0x3B},    {"F2", 0, 0x3C},    {"F3", 0, 0x3D},    {"F4", 0, 0x3E},     {"F5", 0, 0x3F},
    {"F6", 0, 0x40},    {"F7", 0, 0x41},    {"F8", 0, 0x42},    {"F9", 0, 0x43},     {"F10", 0, 0x44},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Seconds as a decimal into master ticks, rounded to the nearest, exactly.
bool parse_seconds(const std::string& s, uint64_t* ticks) {
    // digits is the number without its point and scale the power of ten to divide by: "2.5" gives
    // 25 and 10. Adding scale before dividing by twice scale rounds halves up: at 3 ticks per
    // second, 2.5 gives (25 * 3 * 2 + 10) / 20 = 8, for 7.5.
    unsigned __int128 digits = 0, scale = 1;
    int whole = 0, fraction = 0;
    bool point = false;
    for (char c : s) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        // The digit is counted before the test, so a tenth one on either side is refused; leading
        // and trailing zeros count as well.
        if (point ? ++fraction > MAX_FRACTION_DIGITS : ++whole > MAX_WHOLE_DIGITS) return false;
        digits = digits * 10 + unsigned(c - '0');
        if (point) scale *= 10;
    }
    // Refuses an empty string and a lone point, while "2." and ".5" pass.
    if (whole + fraction == 0) return false;
    *ticks = uint64_t((digits * MACHINE_HZ * 2 + scale) / (scale * 2));
    return true;
}

bool parse_key(const std::string& s, keyscript_key_t* key) {
    if (s.size() == 1) {
        // The range leaves out the blank and control characters, which have to be given by name.
        if (s[0] < '!' || s[0] > '~') return false;
        key->ascii = uint8_t(s[0]);
        key->scan = 0;
        return true;
    }
    for (const named_key_t& k : NAMED_KEYS)
        if (strcasecmp(s.c_str(), k.name) == 0) {
            key->ascii = k.ascii;
            key->scan = k.scan;
            return true;
        }
    return false;
}

// Up to three blank-separated fields of a line; the third is the rest of the line.
int split(const char* p, const char* end, std::string field[3]) {
    // "2.5 a # two words" gives "2.5", "a" and "# two words".
    int n = 0;
    while (n < 3) {
        while (p < end && is_blank(*p)) p++;
        // Trailing blanks end here, so they never add an empty field.
        if (p == end) break;
        const char* start = p;
        if (n < 2)
            while (p < end && !is_blank(*p)) p++;
        else
            p = end;
        field[n++].assign(start, size_t(p - start));
    }
    return n;
}

bool fail(std::string* error, const std::string& name, unsigned line, const std::string& what) {
    *error = name + ":" + std::to_string(line) + ": " + what;
    return false;
}

// ---- The script input driver ------------------------------------------------------------

bool open_script(const machine_options_t& options, std::string* error) {
    if (options.keys.empty()) return *error = "input=script needs the file: keys=NAME", false;
    // The whole script is read before the first key is scheduled, so a bad line leaves the
    // keyboard untouched.
    std::vector<keyscript_key_t> keys;
    if (!keyscript_load(options.keys, &keys, error)) return false;
    kbd_t* keyboard = &machine_board()->keyboard;
    for (const keyscript_key_t& k : keys) kbd_schedule(keyboard, k.tick, k.ascii, k.scan);
    return true;
}

}  // namespace

bool keyscript_parse(const char* text, size_t size, const std::string& name, std::vector<keyscript_key_t>* keys,
                     std::string* error) {
    // Keys gather in out and are swapped in only at the end, so a failure on any line leaves *keys
    // empty.
    keys->clear();
    std::vector<keyscript_key_t> out;
    const char* p = text;
    const char* end = text + size;
    unsigned line = 0;
    while (p < end) {
        // Counted before blank and comment lines are skipped, so messages give the line number an
        // editor shows.
        line++;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = eol ? eol : end;
        const char* next = eol ? eol + 1 : end;
        // Accepts CR LF line ends; the test against p keeps an empty line from looking at the byte
        // before it.
        if (stop > p && stop[-1] == '\r') stop--;
        std::string field[3];
        const int n = split(p, stop, field);
        // Must come before the continue below, or a blank line would be read forever.
        p = next;
        // '#' starts a comment only as the first or third field, so "2 #" is the key '#' at two
        // seconds.
        if (n == 0 || field[0][0] == '#') continue;
        if (n == 1) return fail(error, name, line, "expected 'SECONDS KEY'");
        // Starts unset: parse_seconds fills the tick, parse_key the two codes, and the key is used
        // only after both succeed.
        keyscript_key_t key;
        if (!parse_seconds(field[0], &key.tick))
            return fail(error, name, line, "bad time '" + field[0] + "' (seconds as a decimal, e.g. 2.5)");
        if (!parse_key(field[1], &key))
            return fail(error, name, line,
                        "unknown key '" + field[1] +
                            "' (a printable character, or Esc Enter Space Backspace Tab Up Down Left Right Home End "
                            "PgUp PgDn Ins Del F1-F10)");
        if (n == 3 && field[2][0] != '#') return fail(error, name, line, "expected '# comment' after the key");
        // Equal times pass, so several keys may share a moment and keep their order in the file.
        if (!out.empty() && key.tick < out.back().tick) return fail(error, name, line, "time goes backwards");
        out.push_back(key);
    }
    keys->swap(out);
    return true;
}

bool keyscript_load(const std::string& path, std::vector<keyscript_key_t>* keys, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return *error = path + ": " + std::strerror(errno), false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= MAX_FILE_SIZE) text.append(buf, n);
    // Must be asked before fclose, after which the stream is gone.
    const bool read_error = std::ferror(f);
    std::fclose(f);
    if (read_error) return *error = path + ": cannot be read", false;
    // The loop stops soon after passing the limit, so a huge file is refused without being read
    // whole.
    if (text.size() > MAX_FILE_SIZE) return *error = path + ": too large for a key script", false;
    return keyscript_parse(text.data(), text.size(), path, keys, error);
}

// open schedules everything in advance, which leaves nothing to pump or close.
const input_driver_t keyscript_input_driver = {"script", "keys at their moments from the file keys=NAME",
                                               open_script, nullptr, [] {}};
