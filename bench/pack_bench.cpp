// Packing a long song: the bytes of the OPM module, of the module in an LZ4 frame, and of
// the raw register-log text in an LZ4 frame at level 12 (the baseline), and the time the
// encoder takes. The song is composed here: three minutes of drums, bass, a lead with
// vibrato and its echo, pads, an arpeggio and a counter-melody, in sections that repeat
// with variations, as a chip tune is written.
#include <benchmark/benchmark.h>

#include <lz4frame.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lz4pack.h"
#include "opmpack.h"
#include "reglog.h"
#include "song.h"

namespace {

// Sharps only, so a flat is written as its sharp: semitone 10 is "a#".
const char* kNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// Spells semitone n, counted from c of octave 0, as the song text wants it: note(60) is "c5" and
// note(39) is "d#3". n must not be negative, since n % 12 would then index before the table; the
// lowest value passed here is 24.
std::string note(int n) { return std::string(kNames[n % 12]) + std::to_string(n / 12); }

// Builds the song source as one string: instruments, then tracks, the echo, the patterns that name
// those tracks, and last the order. The seed is fixed, so each run with the same standard library
// measures the same song. The standard leaves the algorithm of uniform_int_distribution open, so
// another library may give other melodies and sizes.
std::string compose() {
    std::mt19937 rng(2024);
    std::string s =
        "title \"Bench\"\nrate 60\nspeed 6\n"
        "instrument kick\n  op0 fixed=80 tl=12 ar=15 dr=9 sl=15 rr=9 mod=4\n"
        "  op1 fixed=60 ar=15 dr=6 sl=15 rr=8 mod=5 out=5\n  pitch 24 14 7 3 0\n"
        "instrument snare\n  op1 fixed=180 tl=8 ar=15 dr=8 sl=15 rr=8 out=4\n"
        "  op2 fixed=300 tl=63\n  op3 fixed=3000 ar=15 dr=7 sl=15 rr=7 noise=1 out=4\n"
        "instrument hat\n  op2 fixed=4200 tl=63\n  op3 fixed=5600 ar=15 dr=11 sl=15 rr=11 noise=2 out=3\n"
        "instrument bass\n  op0 tl=24 ar=15 dr=5 sl=8 rr=8 mod=5\n  op1 ar=15 dr=3 sl=6 rr=7 mod=6 out=5\n"
        "instrument lead\n  op0 mult=2 tl=30 ar=12 dr=4 sl=4 rr=6 mod=4\n"
        "  op1 tl=2 ar=13 dr=2 sl=3 rr=6 mod=5 out=4 pan=l\n  op2 tl=36 ar=12 dr=4 sl=4 rr=6\n"
        "  op3 tl=2 ar=13 dr=2 sl=3 rr=6 mod=5 out=4 pan=r detune=6\n  vibrato 5.5 0.15 18\n"
        "instrument pad\n  all ar=5 dr=2 sl=3 rr=5\n  op0 tl=40 mod=2\n  op1 mod=3 out=3 pan=l detune=-5\n"
        "  op2 tl=38\n  op3 mod=3 out=3 pan=r detune=5 vib=1\n  vibrato 4 0.05 30\n"
        "instrument arp\n  op0 mult=3 tl=34 ar=15 dr=6 sl=8 rr=7 mod=3\n  op1 ar=15 dr=4 sl=6 rr=6 mod=5 out=4 wave=6\n"
        "instrument bell\n  op0 ratio=3.5 tl=28 ar=15 dr=5 sl=15 rr=5\n  op1 ar=15 dr=3 sl=15 rr=4 mod=5 out=4\n";
    // Drums: a groove and a fill.
    s += "track kick_a\n  ( c1@kick . . . . . . . c1 . . . . . . . )*2\n";
    // 32 rows, as in each of the drum tracks; "snare_a snare_fill" in a pattern therefore spans
    // its 64 rows, with the fill in the second half.
    s += "track kick_b\n  c1@kick . . . . . . c1 c1 . . . . . . . c1 . . . . . . . c1 . c1 . c1 . c1 c1\n";
    s += "track snare_a\n  ( . . . . c4@snare . . . . . . . c4 . . . )*2\n";
    s += "track snare_fill\n  . . . . c4@snare . . . . . . . c4 . . . . . . . c4 . . c4 . c4 . c4 c4:v50 c4:v44 c4:v38 c4:v32\n";
    s += "track hat_a\n  ( c5@hat:v44 . c5:v30 . )*8\n";
    s += "track hat_b\n  ( c5@hat:v44 c5:v26 c5:v34 c5:v26 )*8\n";
    // Four chord progressions of four bars (16 rows each), roots in semitones from C.
    const int prog[4][4] = {{0, 8, 3, 10}, {5, 0, 7, 7}, {9, 5, 0, 7}, {0, 3, 8, 7}};
    for (int p = 0; p < 4; p++) {
        std::string bass = "track bass_" + std::to_string(p) + "\n  ";
        std::string arp = "track arp_" + std::to_string(p) + "\n  ";
        std::string pad[3];
        for (int v = 0; v < 3; v++)
            pad[v] = "track pad_" + std::to_string(p) + "_" + std::to_string(v) + "\n  ";
        for (int bar = 0; bar < 4; bar++) {
            int root = prog[p][bar];
            // Roots 9, 2 and 4 take a minor third. Of these only 9 occurs in prog, as the first
            // bar of progression 2.
            bool minor = (root == 9 || root == 2 || root == 4);
            for (int r = 0; r < 16; r++) {
                // One cell per row: the root on every fourth row, an octave higher on row 8, a
                // release two rows later, and on row 14 the fifth instead of a release. Root 8
                // gives g#2 on rows 0, 4 and 12, g#3 on row 8 and d#3 on row 14.
                if (r % 4 == 0)
                    bass += note(24 + root + (r == 8 ? 12 : 0)) + (bar == 0 && r == 0 ? "@bass " : " ");
                else if (r % 4 == 2)
                    bass += (r == 14 ? note(31 + root) : std::string("off")) + " ";
                else
                    bass += ". ";
                // The chord is a single note with an arpeggio suffix, held by 15 empty rows. The
                // instrument is named only in the first bar, here as in the bass and pads.
                arp += r == 0 ? note(60 + root) + (bar == 0 ? "@arp" : "") + (minor ? ":arp3,7" : ":arp4,7") + " " : ". ";
            }
            const int third = minor ? 3 : 4;
            // Root, third and fifth go to three separate tracks, one note per bar each. Root 9
            // gives 57, 60 and 64, which are a4, c5 and e5.
            const int chord[3] = {48 + root, 48 + root + third, 48 + root + 7};
            for (int v = 0; v < 3; v++)
                pad[v] += note(chord[v]) + (bar == 0 ? "@pad:v40" : "") + " .*15 ";
            bass += "| ";
        }
        s += bass + "\n" + arp + "\n";
        for (int v = 0; v < 3; v++)
            s += pad[v] + "\n";
    }
    // Melodies: phrases of 64 rows from the scale, long notes with vibrato, some slides.
    const int scale[7] = {0, 2, 3, 5, 7, 8, 10};
    for (int m = 0; m < 6; m++) {
        std::string t = "track lead_" + std::to_string(m) + "\n  ";
        int deg = 7, row = 0;
        bool first = true;
        // Each pass writes exactly len cells, so the phrase ends at row 64.
        while (row < 64) {
            int len = std::uniform_int_distribution<int>(0, 3)(rng);
            len = len == 0 ? 1 : len == 1 ? 2 : len == 2 ? 4 : 6;
            // The last note is cut to fit: at row 62 a drawn length of 6 becomes 2.
            if (row + len > 64)
                len = 64 - row;
            // A random walk of at most two scale steps per note. The clamp to 3..13 keeps the
            // table index valid and the tune between 53 (f4) and 70 (a#5); degree 9, for example,
            // gives 60 + 12 + 3 - 12 = 63, or d#5.
            deg += std::uniform_int_distribution<int>(-2, 2)(rng);
            deg = std::max(3, std::min(13, deg));
            int n = 60 + 12 * (deg / 7) + scale[deg % 7] - 12;
            std::string cell = note(n);
            if (first)
                cell += "@lead:v52";
            first = false;
            // The length is tested first, so short notes draw no random number here. Swapping the
            // two conditions would shift the generator and change the rest of the melodies.
            if (len >= 4 && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
                cell += ":pt0.4";
            t += cell + " ";
            // Notes longer than two rows spend their last row on a release: length 4 becomes note,
            // ".", ".", "off", while length 2 is the note and one ".".
            for (int k = 1; k < len; k++)
                t += (k == len - 1 && len > 2) ? "off " : ". ";
            row += len;
        }
        s += t + "\n";
    }
    s += "track bell_a\n  . .*7 g5@bell:v40 .*7 . .*7 d#6 .*7 ( . .*15 )*2\n";
    // Channel 9 is fed from the lead on channel 5, so the patterns below leave it free.
    s += "echo 9 from 5 delay 18 volume -14 pan r\n";
    // Patterns of four bars and the order of a three-minute song.
    auto pattern = [&](const std::string& name, int p, const char* kick, const char* snare,
                       const char* hat, int lead, bool pads, bool arp, bool bell) {
        // Appends one 64-row pattern to s. A null drum name or a negative lead leaves that channel
        // out; the bass is always present. p selects the progression for bass, pads and arpeggio
        // together, so they agree in harmony.
        s += "pattern " + name + " 64\n";
        if (kick)
            s += std::string("  0 ") + kick + "\n";
        if (snare)
            s += std::string("  1 ") + snare + "\n";
        if (hat)
            s += std::string("  2 ") + hat + "\n";
        s += "  3 bass_" + std::to_string(p) + "\n";
        if (lead >= 0)
            s += "  5 lead_" + std::to_string(lead) + "\n";
        if (pads)
            for (int v = 0; v < 3; v++)
                s += "  " + std::to_string(6 + v) + " pad_" + std::to_string(p) + "_" + std::to_string(v) + "\n";
        if (arp)
            s += "  10 arp_" + std::to_string(p) + "\n";
        if (bell)
            s += p % 2 ? "  11 bell_a+5\n" : "  11 bell_a\n";
    };
    pattern("intro", 0, "kick_a", nullptr, "hat_a", -1, true, false, false);
    pattern("a1", 0, "kick_a", "snare_a", "hat_a", 0, true, false, false);
    pattern("a2", 1, "kick_a", "snare_a snare_fill", "hat_b", 1, true, true, false);
    pattern("b1", 2, "kick_b", "snare_a", "hat_b", 2, false, true, true);
    pattern("b2", 3, "kick_b", "snare_a snare_fill", "hat_b", 3, true, true, true);
    pattern("bridge", 2, nullptr, nullptr, "hat_a", 4, true, false, true);
    pattern("c1", 1, "kick_a", "snare_a", "hat_b", 5, true, true, false);
    pattern("outro", 0, "kick_a", nullptr, nullptr, -1, true, false, true);
    // 28 patterns of 64 rows, at 6 frames a row and 60 frames a second, last 179.2 s.
    s += "order intro intro loop a1 a2 a1 a2 b1 b2 b1 b2 bridge bridge a1 a2 c1 c1 b1 b2 a1 a2 c1 b2 a1 a2 bridge b1 b2 outro\n";
    return s;
}

// The song in each form that is compared, made once and then shared read-only by the benchmarks.
struct fixture_t {
    reglog_t log;
    std::string text;
    std::vector<uint8_t> module, module_lz4, text_lz4;
    opmpack_stats_t stats;
};

// Built on the first call and kept, because the library may enter a benchmark function several
// times while it settles the iteration count. A non-empty text marks it as built; a failure
// aborts, so a half-filled fixture is never returned. The benchmarks call this before their timed
// loops, which keeps composing and compiling out of the figures.
const fixture_t& fixture() {
    static fixture_t f;
    if (!f.text.empty())
        return f;
    song_messages_t msgs;
    if (!song_compile_text(compose(), "bench.song", song_options_t(), &f.log, &msgs)) {
        for (const std::string& m : msgs)
            std::fprintf(stderr, "%s\n", m.c_str());
        std::abort();
    }
    f.text = reglog_format(f.log);
    std::string err;
    // The order matters: the module must be encoded before it can be framed. Both frames use level
    // 12, so their sizes compare like with like.
    if (!opmpack_encode(f.log, &f.module, &err, opmpack_options_t(), &f.stats) ||
        !lz4pack_frame(f.module, &f.module_lz4, &err, 12) ||
        !lz4pack_frame(std::vector<uint8_t>(f.text.begin(), f.text.end()), &f.text_lz4, &err, 12)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        std::abort();
    }
    return f;
}

// The sizes come from the fixture, not from the timed output, so they are the same under each
// benchmark. A ratio below 1 means the packed module is smaller than the packed log text.
void report(benchmark::State& state, const fixture_t& f) {
    state.counters["seconds"] = double(f.log.end) / reglog_rate_hz(f.log.rate);
    state.counters["writes"] = double(f.log.writes.size());
    state.counters["log_bytes"] = double(f.text.size());
    state.counters["log_lz4_bytes"] = double(f.text_lz4.size());
    state.counters["opm_bytes"] = double(f.module.size());
    state.counters["opm_lz4_bytes"] = double(f.module_lz4.size());
    state.counters["opm_lz4_vs_log_lz4"] = double(f.module_lz4.size()) / double(f.text_lz4.size());
}

// Baseline: the raw log text through liblz4's frame compressor at level 12.
void BM_LogTextLz4(benchmark::State& state) {
    const fixture_t& f = fixture();
    // The text is copied into a byte vector before timing starts, so the loop measures compression
    // alone.
    std::vector<uint8_t> bytes(f.text.begin(), f.text.end()), out;
    std::string err;
    for (auto _ : state) {
        lz4pack_frame(bytes, &out, &err, 12);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, f);
}
BENCHMARK(BM_LogTextLz4)->Unit(benchmark::kMillisecond);

// The encoder on the same log.
void BM_OpmEncode(benchmark::State& state) {
    const fixture_t& f = fixture();
    std::vector<uint8_t> module;
    std::string err;
    for (auto _ : state) {
        opmpack_encode(f.log, &module, &err);
        benchmark::DoNotOptimize(module.data());
    }
    report(state, f);
    // These two come from the fixture's encode, as the timed calls ask for no statistics.
    state.counters["refs"] = f.stats.refs;
    state.counters["max_depth"] = f.stats.max_depth;
}
BENCHMARK(BM_OpmEncode)->Unit(benchmark::kMillisecond);

// The encoder and the LZ4 frame together: what opmtool build does after compiling.
void BM_OpmEncodeAndLz4(benchmark::State& state) {
    const fixture_t& f = fixture();
    std::vector<uint8_t> module, out;
    std::string err;
    for (auto _ : state) {
        // The module made here is the input of the next call, so this time less that of
        // BM_OpmEncode is roughly the cost of the LZ4 step.
        opmpack_encode(f.log, &module, &err);
        lz4pack_frame(module, &out, &err, 12);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, f);
}
BENCHMARK(BM_OpmEncodeAndLz4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
