/*
 * Turns a PSF console font, gzipped or plain, into 256 glyphs in code page 437 order, and converts
 * single characters of that code page to Unicode or UTF-8. The system getter calls the file
 * loader, which hands the whole image to the parser. The parser checks the header, the glyph area
 * and the Unicode table in that order, and writes output glyphs only once they hold. The table
 * becomes a map from code point to glyph index, through which the characters find their bitmaps.
 * The system font is shared state, filled once per process.
 */
#include "devices/vga/font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Code page 437: the characters of the PC's text mode, as Unicode code points.
const uint16_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The glyph mapped to this code point stands in for a character that neither the table nor the
// fallbacks can supply.
constexpr uint32_t REPLACEMENT = 0xFFFD;

// Code points a console font may lack, and near ones it may have instead.
struct fallback_t {
    uint32_t wanted;
    uint32_t instead[2];
};
// Candidates are tried from left to right, and the first one the font has is used.
const fallback_t FALLBACKS[] = {
    {0x25BA, {0x25B6, 0x25B8}},  // pointer right: triangle right
    {0x25C4, {0x25C0, 0x25C2}},  // pointer left: triangle left
    {0x25AC, {0x2584, 0x2582}},  // black rectangle: lower half block
    {0x2022, {0x25CF, 0x00B7}},  // bullet
};

// The table readers take this by value, so the parser's own position stays put; utf8_next takes a
// pointer because it must move its caller's.
struct cursor_t {
    const uint8_t* p;
    const uint8_t* end;
    size_t left() const { return size_t(end - p); }
};

// The top byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
// would not fit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One UTF-8 sequence of a PSF2 table; false at a malformed one.
bool utf8_next(cursor_t* c, uint32_t* cp) {
    uint8_t b = *c->p;
    // Counts the continuation bytes from the lead byte: 0xE2 gives 2, while a stray 0x80 or
    // anything from 0xF8 up gives -1. The caller must have at least one byte left.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || c->left() < size_t(extra) + 1) return false;
    // The mask keeps 5, 4 or 3 payload bits of the lead byte. E2 96 93 starts as 0x2, becomes
    // 0x96, then 0x2593.
    uint32_t v = extra ? b & (0x3F >> extra) : b;
    for (int i = 1; i <= extra; ++i) {
        if ((c->p[i] & 0xC0) != 0x80) return false;
        v = v << 6 | (c->p[i] & 0x3F);
    }
    // The cursor moves only after the whole sequence has been checked, so a failure leaves it at
    // the lead byte.
    c->p += extra + 1;
    *cp = v;
    return true;
}

// Reads the Unicode table: for each glyph its code points, a terminator ending the glyph,
// and a sequence marker introducing combining sequences, which are skipped.
bool read_table_psf1(cursor_t c, uint32_t glyphs, std::map<uint32_t, uint32_t>* map) {
    for (uint32_t g = 0; g < glyphs; ++g) {
        bool in_sequence = false;
        while (true) {
            if (c.left() < 2) return false;
            uint32_t u = c.p[0] | c.p[1] << 8;
            c.p += 2;
            if (u == 0xFFFF) break;
            // The flag holds until the glyph's terminator, so later code units are read but not
            // mapped. emplace keeps an existing entry, so the lowest glyph claiming a code point
            // wins.
            if (u == 0xFFFE) in_sequence = true;
            else if (!in_sequence) map->emplace(u, g);
        }
    }
    return true;
}

// Same walk as for version 1, but with one-byte markers. 0xFF and 0xFE cannot begin a UTF-8
// sequence, so they are tested before decoding; sequence members are still decoded to stay in
// step.
bool read_table_psf2(cursor_t c, uint32_t glyphs, std::map<uint32_t, uint32_t>* map) {
    for (uint32_t g = 0; g < glyphs; ++g) {
        bool in_sequence = false;
        while (true) {
            if (!c.left()) return false;
            if (*c.p == 0xFF) {
                c.p++;
                break;
            }
            if (*c.p == 0xFE) {
                c.p++;
                in_sequence = true;
                continue;
            }
            uint32_t u;
            if (!utf8_next(&c, &u)) return false;
            if (!in_sequence) map->emplace(u, g);
        }
    }
    return true;
}

// Returns false so that a check can give its reason and leave in one statement; a null error is
// allowed.
bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

uint32_t cp437_unicode(uint8_t c) { return CP437[c]; }

// Three forms are enough because the table holds 16-bit values. Character 0xE1 is U+00DF and
// becomes C3 9F.
void cp437_append_utf8(uint8_t c, std::string* out) {
    uint32_t u = CP437[c];
    if (u < 0x80) {
        out->push_back(char(u));
    } else if (u < 0x800) {
        out->push_back(char(0xC0 | u >> 6));
        out->push_back(char(0x80 | (u & 0x3F)));
    } else {
        out->push_back(char(0xE0 | u >> 12));
        out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
        out->push_back(char(0x80 | (u & 0x3F)));
    }
}

bool consolefont_parse(const uint8_t* data, size_t size, consolefont_t* out, std::string* error) {
    cursor_t c{data, data + size};
    uint32_t glyphs, charsize, height, width;
    // The size test comes first, so the header fields up to offset 31 can be read once the magic
    // matches.
    bool psf2 = size >= 32 && le32(data) == 0x864AB572;
    std::map<uint32_t, uint32_t> map;
    if (psf2) {
        uint32_t header = le32(data + 8), flags = le32(data + 12);
        glyphs = le32(data + 16);
        charsize = le32(data + 20);
        height = le32(data + 24);
        width = le32(data + 28);
        if (header < 32 || header > size) return fail(error, "PSF2 header is cut short");
        if (!(flags & 1)) return fail(error, "the font has no Unicode table");
        c.p += header;
        if (width != 8 || height != CONSOLEFONT_HEIGHT || charsize != CONSOLEFONT_HEIGHT)
            return fail(error, "not an 8x16 font");
    } else {
        if (size < 4 || data[0] != 0x36 || data[1] != 0x04) return fail(error, "not a PSF font");
        uint8_t mode = data[2];
        glyphs = (mode & 1) ? 512 : 256;
        charsize = data[3];
        if (!(mode & 2)) return fail(error, "the font has no Unicode table");
        if (charsize != CONSOLEFONT_HEIGHT) return fail(error, "not an 8x16 font");
        c.p += 4;
    }
    // Both branches have fixed charsize at 16 by now, so the divisor is not zero. Dividing avoids
    // a 32-bit product that could wrap; 256 glyphs need 4096 bytes here.
    if (glyphs == 0 || glyphs > 65536 || c.left() / charsize < glyphs) return fail(error, "the glyphs are cut short");
    const uint8_t* bitmaps = c.p;
    c.p += size_t(glyphs) * charsize;
    bool table_ok = psf2 ? read_table_psf2(c, glyphs, &map) : read_table_psf1(c, glyphs, &map);
    if (!table_ok) return fail(error, "the Unicode table is cut short or malformed");

    auto replacement = map.find(REPLACEMENT);
    // The map is searched again only while the lookup has missed, so a direct hit is never
    // replaced by a fallback.
    auto find = [&](uint32_t u) {
        auto it = map.find(u);
        for (const fallback_t& f : FALLBACKS)
            for (uint32_t other : f.instead)
                if (it == map.end() && f.wanted == u) it = map.find(other);
        return it;
    };
    bool dark_shade_missing = false;
    for (int ch = 0; ch < 256; ++ch) {
        auto it = ch == 0 ? map.end() : find(CP437[ch]);
        // Noted before the replacement glyph is put in, since after that the miss could no longer
        // be seen.
        if (it == map.end() && CP437[ch] == 0x2593) dark_shade_missing = true;
        // Characters 0, 0x20 and 0xFF stay blank when unmapped instead of showing the replacement
        // glyph. If the font has no replacement either, the iterator is still end() and the glyph
        // is blank too.
        if (it == map.end() && ch != 0 && ch != 0x20 && CP437[ch] != 0x00A0) it = replacement;
        if (it == map.end())
            std::memset(out->glyphs[ch], 0, CONSOLEFONT_HEIGHT);  // blank
        else
            std::memcpy(out->glyphs[ch], bitmaps + size_t(it->second) * charsize, CONSOLEFONT_HEIGHT);
    }
    // The dark shade is the light shade's inverse where the font has only the latter.
    if (dark_shade_missing && map.count(0x2591))
        for (int r = 0; r < CONSOLEFONT_HEIGHT; ++r) out->glyphs[0xB2][r] = uint8_t(~out->glyphs[0xB0][r]);
    return true;
}

bool consolefont_load(const char* path, consolefont_t* out, std::string* error) {
    gzFile f = gzopen(path, "rb");
    if (!f) {
        if (error) *error = std::string("cannot read the console font ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    int n;
    constexpr size_t LIMIT = 4 << 20;  // far above any console font
    while ((n = gzread(f, buf, sizeof buf)) > 0 && data.size() <= LIMIT) data.insert(data.end(), buf, buf + n);
    // gzread gives 0 at the end of the data and a negative value on error; n is also nonzero when
    // the size limit stopped the loop.
    bool read_ok = n == 0;
    gzclose(f);
    std::string why;
    if (!read_ok || data.size() > LIMIT) why = "the file cannot be read";
    else if (consolefont_parse(data.data(), data.size(), out, &why)) return true;
    if (error) *error = std::string("the console font ") + path + " is unusable: " + why;
    return false;
}

// A failure is kept like a success, so a missing file is not tried again. call_once lets several
// threads come here at once, and the font is not written afterwards. The pointer is to static
// storage and must not be freed.
const consolefont_t* consolefont_system(std::string* error) {
    static std::once_flag once;
    static consolefont_t font;
    static bool ok = false;
    static std::string message;
    std::call_once(once, [] {
        ok = consolefont_load(CONSOLEFONT_PATH, &font, &message);
        if (!ok) message += " (the Debian package console-setup-linux installs it)";
    });
    if (!ok && error) *error = message;
    return ok ? &font : nullptr;
}
