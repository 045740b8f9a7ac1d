/*
 * Turns a comma-separated text of key=value items into a machine_options_t. items splits the text,
 * apply_option checks and stores one pair at a time, and machine_options_parse then checks the
 * ports of the combined result. Work is done on a copy, so the caller's options change only when
 * everything was accepted. Later items override earlier ones with the same key.
 */
#include "machine/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "devices/vga/bios.h"

namespace {

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero: "0x220" is 544 and "010"
// is 8. Empty text, trailing characters and overflow are refused, and out is then left alone.
bool parse_number(const char* s, uint64_t* out) {
    char* end;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (errno || end == s || *end) return false;
    *out = v;
    return true;
}

// Decibels within the line-out's limits, with or without a sign.
bool parse_gain(const char* s, double* out) {
    char* end;
    errno = 0;
    const double v = std::strtod(s, &end);
    // The range is tested as a negated "inside", because strtod accepts "nan" and a NaN fails both
    // comparisons; testing for "outside" would let it through.
    if (errno || end == s || *end || !(v >= ESFM_LINEOUT_GAIN_MIN_DB && v <= ESFM_LINEOUT_GAIN_MAX_DB)) return false;
    *out = v;
    return true;
}

bool parse_bool(const char* s, bool* out) {
    if (!std::strcmp(s, "1") || !std::strcmp(s, "on") || !std::strcmp(s, "yes")) return *out = true, true;
    if (!std::strcmp(s, "0") || !std::strcmp(s, "off") || !std::strcmp(s, "no")) return *out = false, true;
    return false;
}

// False means an unknown key or a value out of range, and why is filled only for vbe_modes. Keys
// with text, switch or gain values must be handled before the parse_number line, which refuses
// anything that is not a whole number.
bool apply_option(machine_options_t* o, const std::string& key, const std::string& value, std::string* why) {
    const char* v = value.c_str();
    uint64_t n = 0;
    if (key == "vbe") {
        if (value == "none") o->vbe = 0;
        else if (value == "1.2") o->vbe = 0x0102;
        else if (value == "2.0") o->vbe = 0x0200;
        else if (value == "3.0") o->vbe = 0x0300;
        else return false;
        return true;
    }
    if (key == "vbe_modes") {
        std::vector<vbe_mode_t> modes;
        // The parsed list only proves the text valid; the text itself is what the options keep.
        if (!vbe_modes_parse(v, &modes, why)) return false;
        return o->vbe_modes = value, true;
    }
    // An empty value is stored and then refused, which does no harm since the caller drops its
    // copy on failure.
    if (key == "capture") return o->capture = value, !value.empty();
    if (key == "dac8") return parse_bool(v, &o->dac8);
    if (key == "notvga") return parse_bool(v, &o->notvga);
    if (key == "mode") {
        if (value == "realtime") o->mode = MACHINE_REALTIME;
        else if (value == "deterministic") o->mode = MACHINE_DETERMINISTIC;
        else return false;
        return true;
    }
    if (key == "data") return o->data_dir = value, true;
    if (key == "audio") return o->audio = value, !value.empty();
    if (key == "wav") return o->wav = value, !value.empty();
    if (key == "video") return o->video = value, !value.empty();
    if (key == "input") return o->input = value, !value.empty();
    if (key == "keys") return o->keys = value, !value.empty();
    if (key == "pci") return parse_bool(v, &o->pci);
    if (key == "solo1") return parse_bool(v, &o->solo1);
    if (key == "bridge") return parse_bool(v, &o->pci_bridge);
    if (key == "bridge_solo1") return parse_bool(v, &o->bridge_solo1);
    if (key == "fm_only") return parse_bool(v, &o->card_fm_only);
    if (key == "gain") return parse_gain(v, &o->gain_db);
    if (key == "raw") return parse_bool(v, &o->card_raw);
    if (key == "tsc") return parse_bool(v, &o->tsc);
    if (key == "mmx") return parse_bool(v, &o->mmx);
    if (!parse_number(v, &n)) return false;
    if (key == "cpu" && (n == 386 || n == 486 || n == 586)) return o->cpu = int(n), true;
    if (key == "card" && n <= 0xFFF8) return o->card_base = int(n), true;
    if (key == "solo1_bar" && n <= 0xFFFF) return o->solo1_bar = uint32_t(n), true;
    if (key == "bridge_bus" && n <= 255) return o->bridge_secondary = uint8_t(n), true;
    if (key == "step" && n > 0) return o->wait_step = n, true;
    if (key == "ram" && n >= 2 && n <= 4095) return o->ram_mib = uint32_t(n), true;
    if (key == "rate" && n >= 1000 && n <= 768000) return o->audio_rate = uint32_t(n), true;
    if (key == "vram" && n >= 64 && n <= 65536 && n % 64 == 0) return o->vram_kib = uint32_t(n), true;
    if (key == "scale" && n >= 1 && n <= 16) return o->scale = uint32_t(n), true;
    if (key == "capture_every" && n >= 1 && n <= 1000000) return o->capture_every = uint32_t(n), true;
    return false;
}

// The non-empty comma-separated items of an options text.
std::vector<std::string> items(const char* text) {
    const std::string all = text ? text : "";
    std::vector<std::string> out;
    size_t at = 0;
    // Reaching the end of the text counts as a last comma, so "a=1,,b=2" gives two items and a
    // trailing comma adds none. Null text gives an empty list.
    while (at <= all.size()) {
        size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        if (comma > at) out.push_back(all.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

}  // namespace

bool machine_options_parse(const char* text, machine_options_t* out, std::string* error) {
    machine_options_t o = *out;
    for (const std::string& item : items(text)) {
        // Splits at the first '=', so a value may contain further ones.
        size_t eq = item.find('=');
        std::string why;
        if (eq == std::string::npos || !apply_option(&o, item.substr(0, eq), item.substr(eq + 1), &why)) {
            if (error) *error = "bad option \"" + item + "\"" + (why.empty() ? "" : ": " + why);
            return false;
        }
    }
    std::string why;
    // Checked after the last item, because whether ports collide depends on several options
    // together and not on their order.
    if (!board_ports_apart(o, &why)) {
        if (error) *error = "bad options: " + why;
        return false;
    }
    *out = o;
    return true;
}

bool machine_options_name(const char* text, const char* key) {
    // The '=' is part of the comparison, so asking for "solo1" does not match an item
    // "solo1_bar=0".
    const std::string wanted = std::string(key) + "=";
    for (const std::string& item : items(text))
        if (item.compare(0, wanted.size(), wanted) == 0) return true;
    return false;
}

// An unset variable leaves the defaults in place, though their ports are still checked. A bad text
// ends the process with status 2 instead of running a machine other than the one asked for.
machine_options_t machine_options_from_env() {
    machine_options_t o;
    std::string error;
    if (!machine_options_parse(std::getenv("VELMORA_HOST"), &o, &error)) {
        std::fprintf(stderr, "VELMORA_HOST: %s\n", error.c_str());
        std::exit(2);
    }
    return o;
}
