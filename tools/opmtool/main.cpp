// opmtool's entry: one table of subcommands, each a cmd_<name> function.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "opmtool.h"

namespace {

// One row per subcommand. main finds the row by name and calls its run function, and the help and
// usage texts are printed from the same row, so a new command needs just its function and a row
// here.
struct command_t {
    const char* name;
    // Receives the arguments with the command's own name as argv[0], so its real ones start at
    // index 1.
    int (*run)(int argc, char** argv);
    const char* usage;  // after "opmtool "
    const char* help;
    const char* limits;  // of its input and output (docs/limits.md)
};

// Macros rather than constants, so that the compiler can join them with neighbouring string
// literals in the table.
#define MODULE_LIMITS "a module file up to 17 MiB, holding a module up to 16 MiB"
// A 16-bit stereo frame takes 4 bytes: 4294967296 / (49716 * 4) is about 21597.5 seconds.
#define WAV_LIMITS "a WAV file up to 4 GiB: 21597 s at 49716 Hz, fewer at a higher rate"

// The general help lists the commands in this order.
const command_t COMMANDS[] = {
    {"info", cmd_info, "info FILE", "divisor, length, loop point and stream sizes of a module", MODULE_LIMITS},
    {"dump", cmd_dump, "dump FILE [--header] [--ticks N [--through-errors]]",
     "the register writes of each tick (--header: as a whole register log)", MODULE_LIMITS},
    {"unpack", cmd_unpack, "unpack IN OUT", "unpacks an LZ4 frame",
     "a frame file up to 17 MiB that declares at most 16 MiB of content"},
    {"pack", cmd_pack, "pack LOG -o OUT [--rate R] [-v]", "packs a register log into a module (.opm or .lz4)",
     "a log up to 64 MiB of text and six hours, at 18.2068 ticks per second or more; a module up to 16 MiB"},
    {"build", cmd_build, "build SONG -o OUT [--log LOG] [--from N] [--play WAV] [-v]", "compiles a song into a module",
     "a song file up to 1 MiB, 4 MiB with its includes (256 in all); 2^26 ticks; a module up to 16 MiB"},
    {"render", cmd_render, "render FILE OUT.wav [--seconds S] [--loops N] [--rate HZ] [--log [--log-rate R]] [--raw]",
     "plays a module (or with --log a register log) into a WAV file",
     MODULE_LIMITS ", or a log up to 64 MiB; " WAV_LIMITS},
    {"play", cmd_play, "play [--mode 0|1|2] [--volume V] [--rtc] [--raw] [--seconds S] [--wav OUT.wav --seconds S]",
     "the playlist through the player: to the sound card, or into a WAV file",
     "modules up to 16 MiB; " WAV_LIMITS},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid; null means no such command.
const command_t* find(const char* name) {
    for (const command_t& c : COMMANDS)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

void print_help(FILE* f) {
    fprintf(f, "usage: opmtool COMMAND ARGS...\n\nFILE is an OPM module or an LZ4 frame holding one.\n\n");
    // The width only pads: a usage longer than 44 characters is printed whole and pushes its help
    // text to the right.
    for (const command_t& c : COMMANDS) fprintf(f, "  opmtool %-44s %s\n", c.usage, c.help);
    fprintf(f, "\nEvery input has a limit (docs/limits.md): module files 17 MiB, modules 16 MiB, register logs\n"
               "64 MiB, songs 1 MiB a file and 4 MiB with their includes; 'opmtool COMMAND --help' gives a\n"
               "command's.\n");
}

}  // namespace

// Returns the exit status, so a command can print its usage and leave in one statement. A name
// that is not in the table gets the general help instead.
int opmtool_usage(const char* command) {
    const command_t* c = find(command);
    if (c)
        fprintf(stderr, "usage: opmtool %s\n", c->usage);
    else
        print_help(stderr);
    return OPMTOOL_USAGE_ERROR;
}

// Stricter than strtoull: signs, spaces and trailing text are refused, and so are null and empty
// text. *out is written only on success.
bool opmtool_parse_count(const char* text, uint64_t* out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = uint64_t(*p - '0');
        // Tests for overflow before it can happen. With v at 1844674407370955161, a digit of 5
        // gives exactly UINT64_MAX and passes, while 6 lowers the quotient to 1844674407370955160
        // and is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

int main(int argc, char** argv) {
    // Help that was asked for goes to stdout with status 0; a missing or unknown command prints
    // the same text to stderr with the usage error.
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        print_help(stdout);
        return 0;
    }
    if (argc < 2) {
        print_help(stderr);
        return OPMTOOL_USAGE_ERROR;
    }
    const command_t* c = find(argv[1]);
    if (!c) {
        fprintf(stderr, "opmtool: unknown command '%s'\n", argv[1]);
        print_help(stderr);
        return OPMTOOL_USAGE_ERROR;
    }
    // Every subcommand answers --help (or -h) anywhere among its arguments.
    for (int i = 2; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            // Answered before the command runs, so nothing is read or written even when the other
            // arguments are complete.
            printf("usage: opmtool %s\n  %s\n  limits: %s (docs/limits.md)\n", c->usage, c->help, c->limits);
            return 0;
        }
    int status;
    try {
        // Shifted by one to drop the program's name.
        status = c->run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "opmtool %s: out of memory\n", c->name);
        return 1;
    } catch (const std::length_error&) {
        // A container asked to grow past its maximum size throws this instead of bad_alloc; both
        // are reported alike.
        fprintf(stderr, "opmtool %s: out of memory\n", c->name);
        return 1;
    }
    // Output that did not reach its file (a full disk) is a failure as much as bad input.
    const bool flushed = fflush(stdout) == 0;
    // The flush can succeed although an earlier write failed, which the stream's error flag still
    // records. errno is used only when the flush itself has just failed, since otherwise it may
    // belong to some other call.
    if (!flushed || ferror(stdout)) {
        if (flushed)
            fprintf(stderr, "opmtool %s: cannot write the output\n", c->name);
        else
            fprintf(stderr, "opmtool %s: cannot write the output: %s\n", c->name, strerror(errno));
        return 1;
    }
    return status;
}
