// The song reader's words: names, numbers, lists and positions.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "song_local.h"

// Works on its own copy, so the caller's string keeps its case. The cast matters because
// std::tolower is undefined for negative values, which a plain char holding a byte above 0x7F may
// be.
std::string song_lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool song_is_name(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

bool song_parse_int(const std::string& s, long* out) {
    if (s.empty())
        return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // Refuses a lone sign and counts the sign in the ten-character limit: "-123456789" passes,
    // "-1234567890" does not.
    if (i == s.size() || s.size() > 10)
        return false;
    for (size_t k = i; k < s.size(); k++)
        if (!std::isdigit(static_cast<unsigned char>(s[k])))
            return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

// The scan admits one optional sign, digits and at most one dot, so forms strtod would take, such
// as "1e3", "0x10" or "inf", are refused. "5." and ".5" pass; "." does not.
bool song_parse_number(const std::string& s, double* out) {
    if (s.empty())
        return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    bool digits = false, dot = false;
    for (size_t k = i; k < s.size(); k++) {
        if (std::isdigit(static_cast<unsigned char>(s[k])))
            digits = true;
        else if (s[k] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    if (!digits)
        return false;
    *out = std::strtod(s.c_str(), nullptr);
    // A very long run of digits can overflow to infinity, so *out may have been written even when
    // the result is false.
    return std::isfinite(*out);
}

// The result is never empty: "" gives one empty string, and "a,,b" split at ',' gives "a", "" and
// "b".
std::vector<std::string> song_split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t k = s.find(sep, start);
        out.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
        if (k == std::string::npos)
            return out;
        start = k + 1;
    }
}

song_pos_t song_at(song_pos_t p, size_t offset) {
    p.col += int(offset);
    return p;
}
