// Register-log text: a strict reader (the exact form dump prints, with line-numbered
// messages) and the matching writer.
#include "reglog.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

struct line_reader_t {
    const std::string& name;
    std::string* error;
    int line = 0;

    bool fail(const std::string& message) {
        *error = name + ":" + std::to_string(line) + ": " + message;
        return false;
    }
};

bool parse_decimal(const std::string& word, uint32_t* out) {
    if (word.empty() || word.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    *out = uint32_t(v);
    return true;
}

bool parse_hex(const std::string& word, size_t digits, uint32_t* out) {
    if (word.size() != digits)
        return false;
    uint32_t v = 0;
    for (char c : word) {
        if (c >= '0' && c <= '9')
            v = v * 16 + unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + unsigned(c - 'a' + 10);
        else
            return false;
    }
    *out = v;
    return true;
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

}  // namespace

bool reglog_parse(const std::string& text, const std::string& name, reglog_t* log,
                  std::string* error) {
    line_reader_t r{name, error};
    *log = reglog_t();
    bool have_rate = false, have_end = false, have_loop = false;
    uint32_t last_tick = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        r.line++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> w = split_words(line);
        if (w.empty())
            continue;
        if (!have_rate) {
            if (w.size() != 2 || w[0] != "rate")
                return r.fail("the log must start with 'rate R' (ticks per second)");
            char* endp = nullptr;
            double rate = std::strtod(w[1].c_str(), &endp);
            if (*endp != '\0' || !(rate > 0.0) || rate > 1193181.0)
                return r.fail("bad rate '" + w[1] + "' (a positive number of ticks per second)");
            log->rate = rate;
            have_rate = true;
            continue;
        }
        if (have_end)
            return r.fail("nothing may follow the end line");
        if (w[0] == "loop") {
            uint32_t t;
            if (w.size() != 2 || !parse_decimal(w[1], &t))
                return r.fail("expected 'loop T' with a decimal tick");
            if (have_loop)
                return r.fail("a second loop line");
            log->loop = t;
            have_loop = true;
            continue;
        }
        uint32_t tick;
        if (!parse_decimal(w[0], &tick))
            return r.fail("expected a decimal tick, 'loop' or the end, found '" + w[0] + "'");
        if (tick < last_tick)
            return r.fail("tick " + std::to_string(tick) + " comes after tick " +
                          std::to_string(last_tick) + "; ticks must not go back");
        if (w.size() == 2 && w[1] == "end") {
            if (tick > 0x7FFFFFFFu)
                return r.fail("the length must stay below 2^31 ticks");
            if (!log->writes.empty() && log->writes.back().tick >= tick)
                return r.fail("the end tick must come after the last write's tick");
            log->end = tick;
            have_end = true;
            continue;
        }
        uint32_t reg, value;
        if (w.size() != 3)
            return r.fail("expected 'T RRR VV'");
        if (!parse_hex(w[1], 3, &reg))
            return r.fail("register '" + w[1] + "' is not 3 lowercase hex digits");
        if (!parse_hex(w[2], 2, &value))
            return r.fail("value '" + w[2] + "' is not 2 lowercase hex digits");
        log->writes.push_back({tick, uint16_t(reg), uint8_t(value)});
        last_tick = tick;
    }
    if (!have_rate) {
        r.line = 1;
        return r.fail("empty log: expected 'rate R'");
    }
    if (!have_end)
        return r.fail("the log has no end line ('T end')");
    if (have_loop && log->loop >= int64_t(log->end))
        return r.fail("the loop tick " + std::to_string(log->loop) + " is not before the end tick " +
                      std::to_string(log->end));
    return true;
}

std::string reglog_format(const reglog_t& log) {
    std::string out;
    char buf[64];
    std::snprintf(buf, sizeof buf, "rate %.6f", log.rate);
    std::string rate = buf;
    while (rate.back() == '0')
        rate.pop_back();
    if (rate.back() == '.')
        rate.pop_back();
    out += rate + "\n";
    if (log.loop >= 0) {
        std::snprintf(buf, sizeof buf, "loop %lld\n", (long long)log.loop);
        out += buf;
    }
    for (const reglog_write_t& w : log.writes) {
        std::snprintf(buf, sizeof buf, "%u %03x %02x\n", w.tick, w.reg & 0xFFFu, w.value);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "%u end\n", log.end);
    out += buf;
    return out;
}

bool reglog_read_file(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return !in.bad();
}
