// Register logs: the text form of a song as chip writes, one write per line, as `opmtool
// dump` prints it and `opmtool pack` reads it:
//   rate R          first line: ticks per second (fractional allowed)
//   T RRR VV        a write at tick T (decimal) of register RRR (3 lowercase hex digits)
//                   with value VV (2 lowercase hex digits); ticks never go back
//   loop T          optional: the tick the module continues from when it repeats
//   T end           last line: the module's length in ticks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct reglog_write_t {
    uint32_t tick;
    uint16_t reg;
    uint8_t value;

    bool operator==(const reglog_write_t& o) const {
        return tick == o.tick && reg == o.reg && value == o.value;
    }
};

struct reglog_t {
    double rate = 60.0;   // ticks per second
    uint32_t end = 0;     // length in ticks; every write lies before it
    int64_t loop = -1;    // loop tick, -1 for none
    std::vector<reglog_write_t> writes;
};

// Parses a log; `name` is used in messages. On failure returns false with `error` set to
// "name:line: message". Called by opmtool pack and the tests.
bool reglog_parse(const std::string& text, const std::string& name, reglog_t* log,
                  std::string* error);

// The log as text, in the form reglog_parse reads (and opmtool dump prints). Called by
// opmtool build --log and the tests.
std::string reglog_format(const reglog_t& log);

// Reads a whole file into `text`; false when it cannot be read. Shared by the subcommands.
bool reglog_read_file(const std::string& path, std::string* text);
