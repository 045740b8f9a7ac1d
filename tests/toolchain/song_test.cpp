// The song compiler: a tiny song's register log written out by hand, the effects that shape
// notes, the loop refresh, the documentation's example, and errors with file, line, column.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "opmpack.h"
#include "song.h"
#include "support/toolchain_util.h"

namespace {

bool compile(const std::string& text, reglog_t* log, song_messages_t* msgs, int from = 0) {
    song_options_t opt;
    opt.from = from;
    return song_compile_text(text, "t.song", opt, log, msgs);
}

std::string join(const song_messages_t& m) {
    std::string s;
    for (const std::string& x : m)
        s += x + "\n";
    return s;
}

std::string writes_text(const reglog_t& log) {
    std::string s = reglog_format(log);
    return s.substr(s.find('\n') + 1);  // without the rate line
}

const char* kTiny =
    "rate 50\n"
    "speed 2\n"
    "instrument sine\n"
    "  op0 mult=1 ar=15 dr=0 sl=0 rr=8 out=5\n"
    "track t\n"
    "  a4@sine .:pu1 off .\n"
    "pattern p 4\n"
    "  0 t\n"
    "order p\n";

// A note on, a slide up a semitone per tick, a key off during the slide. Operators 1-3
// are heard by nobody, so nothing is written for them.
TEST(Song, TinySongLogByHand) {
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(kTiny, &log, &msgs)) << join(msgs);
    EXPECT_TRUE(msgs.empty()) << join(msgs);
    EXPECT_EQ(reglog_rate_hz(log.rate), 50.0);
    EXPECT_EQ(writes_text(log),
              "0 000 01\n"   // mult 1
              "0 002 f0\n"   // ar 15 dr 0
              "0 003 08\n"   // sl 0 rr 8
              "0 004 44\n"   // 440 Hz: fnum 580, block 4
              "0 005 12\n"
              "0 006 30\n"   // left and right
              "0 007 a0\n"   // out 5
              "0 240 01\n"   // key on
              "3 004 67\n"   // a#4: fnum 615 (the slide starts the tick after its row)
              "4 004 8b\n"   // b4: 651
              "4 240 00\n"   // key off; the slide goes on
              "5 004 b2\n"   // c5: 690
              "6 004 db\n"   // c#5: 731
              "7 004 06\n"   // d5: 774 = 0x306
              "7 005 13\n"
              "8 end\n");
}

// A second note on a sounding channel: the key goes off one tick before the new attack.
// Notes on consecutive ticks play legato. Channel 16 keys both halves together.
TEST(Song, KeysAroundNewNotes) {
    const char* song =
        "speed 3\n"
        "instrument s\n  op3 out=5\n"
        "track t\n  c4@s c4 c4:nd2 d4:nd0\n"
        "pattern p\n  16 t\n"
        "order p\n";
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(song, &log, &msgs)) << join(msgs);
    std::vector<std::string> keys;
    for (const reglog_write_t& w : log.writes)
        if (w.reg >= 0x250)
            keys.push_back(std::to_string(w.tick) + ":" + std::to_string(w.reg - 0x250) + "=" +
                           std::to_string(w.value));
    // on at 0; off 2, on 3; off 7, on 8 (nd2 of the row at 6); the row at 9 follows 8
    // directly: legato, only the pitch changes.
    std::vector<std::string> want = {"0:0=1", "0:1=1", "2:0=0", "2:1=0", "3:0=1", "3:1=1",
                                     "7:0=0", "7:1=0", "8:0=1", "8:1=1"};
    EXPECT_EQ(keys, want);
    bool pitch_at_9 = false;
    for (const reglog_write_t& w : log.writes)
        if (w.tick == 9 && w.reg == 16 * 32 + 24 + 4)
            pitch_at_9 = true;
    EXPECT_TRUE(pitch_at_9);
}

// Volume, per-operator levels, panning, cut and retrigger land in the registers they name.
TEST(Song, EffectsReachTheirRegisters) {
    const char* song =
        "speed 4\n"
        "instrument s\n  op0 tl=10 mod=2\n  op1 tl=4 mod=7 out=5 pan=l\n  volume 60\n"
        "track t\n  c4@s:v50 .:tl0,20 .:panr .:rt2 cut\n"
        "pattern p\n  2 t\n"
        "order p\n";
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(song, &log, &msgs)) << join(msgs);
    auto value_at = [&](uint32_t tick, uint16_t reg) {
        int v = -1;
        for (const reglog_write_t& w : log.writes)
            if (w.tick <= tick && w.reg == reg)
                v = w.value;
        return v;
    };
    const uint16_t c = 2 * 32;
    EXPECT_EQ(value_at(0, c + 1), 10);            // op0 tl 10, a modulator: no volume
    EXPECT_EQ(value_at(0, c + 9), 4 + 63 - 50);   // op1 carrier: tl 4 + (63 - v50)
    EXPECT_EQ(value_at(4, c + 1), 20);            // tl0,20
    EXPECT_EQ(value_at(4, c + 14), 0x10 | 7 << 1);  // pan=l, mod 7
    EXPECT_EQ(value_at(8, c + 14), 0x20 | 7 << 1);  // panr
    std::vector<uint32_t> key_on;
    for (const reglog_write_t& w : log.writes)
        if (w.reg == 0x242 && w.value == 1)
            key_on.push_back(w.tick);
    EXPECT_EQ(key_on, (std::vector<uint32_t>{0, 14}));  // rt2: 2 ticks into the row at 12
    EXPECT_EQ(value_at(16, c + 15), 0);                       // cut: out 0
    EXPECT_EQ(value_at(16, 0x242), 0);
}

// MULT multiplies a note's frequency: the chip's frequency FNUM * 2^BLOCK * MULT is the
// note times the multiple (MULT 0 is one half, 11 acts as 10); a fixed operator keeps its Hz.
TEST(Song, MultMultipliesTheNotesFrequency) {
    const char* song =
        "instrument s\n"
        "  op0 mult=1 out=5\n  op1 mult=2 out=5\n  op2 mult=0 out=5\n  op3 mult=11 out=5 fixed=300\n"
        "track t\n  a3@s\n"
        "pattern p\n  0 t\n"
        "order p\n";
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(song, &log, &msgs)) << join(msgs);
    uint8_t regs[0x20] = {};
    for (const reglog_write_t& w : log.writes)
        if (w.tick == 0 && w.reg < 0x20) regs[w.reg] = w.value;
    auto sounding_hz = [&](int o, double mult) {
        const int fnum = regs[8 * o + 4] | (regs[8 * o + 5] & 3) << 8;
        const int block = (regs[8 * o + 5] >> 2) & 7;
        return fnum * double(1 << block) * mult * 49716.0 / 1048576.0;
    };
    EXPECT_NEAR(sounding_hz(0, 1), 220.0, 0.5);
    EXPECT_NEAR(sounding_hz(1, 2), 440.0, 0.5);
    EXPECT_NEAR(sounding_hz(2, 0.5), 110.0, 0.5);
    EXPECT_NEAR(sounding_hz(3, 10), 300.0, 0.5);
}

// Pitch over ticks: the instrument's pitch envelope moves fixed operators too (200 Hz then
// 100 Hz: FNUM 527 in block 3, then block 2), and an arpeggio steps through its offsets.
TEST(Song, PitchEnvelopeAndArpeggio) {
    const char* song =
        "speed 4\n"
        "instrument kick\n  op1 fixed=100 out=5\n  pitch 12 0\n"
        "instrument a\n  op1 out=5\n"
        "track k\n  c1@kick\n"
        "track t\n  a4@a:arp4,7\n"
        "pattern p\n  0 k\n  1 t\n"
        "order p\n";
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(song, &log, &msgs)) << join(msgs);
    std::vector<std::string> freq;
    for (const reglog_write_t& w : log.writes)
        if ((w.reg & 0x1F) == 12 || (w.reg & 0x1F) == 13)
            freq.push_back(std::to_string(w.tick) + ":" + std::to_string(w.reg) + "=" + std::to_string(w.value));
    // 440, 554.37, 659.26 Hz: FNUM 580, 731, 869 in block 4 (registers 0x2c, 0x2d).
    std::vector<std::string> want = {"0:12=15", "0:13=14", "0:44=68", "0:45=18", "1:13=10",
                                     "1:44=219", "2:44=101", "2:45=19", "3:44=68", "3:45=18"};
    EXPECT_EQ(freq, want);
}

// Everything differing between the loop start and the end is written again at the loop,
// so the second pass through the packed module writes what the first did.
TEST(Song, LoopRefreshAndRoundTrip) {
    const char* song =
        "instrument a\n  op1 out=5 ar=9\n"
        "instrument b : a\n  op1 ar=3 wave=2\n"
        "track x\n  c4@a . . . e4 . . off\n"
        "track y\n  g4@b . a4:vib6,0.5 . . . b4:pd0.25 .\n"
        "pattern one 8\n  0 x\n"
        "pattern two 8\n  0 y\n  1 x+7\n"
        "order one loop two one\n";
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(song, &log, &msgs)) << join(msgs);
    ASSERT_EQ(log.loop, 48);
    std::vector<uint8_t> module;
    std::string err;
    ASSERT_TRUE(opmpack_encode(log, &module, &err)) << err;
    reglog_t back;
    std::vector<reglog_write_t> second;
    ASSERT_TRUE(tc_decode(module, &back, &err, &second)) << err;
    EXPECT_EQ(back.end, log.end);
    EXPECT_TRUE(back.writes == log.writes);
    // The state the chip reaches at the loop tick is the same on both passes.
    uint8_t first_pass[0x254] = {}, second_pass[0x254] = {};
    for (const reglog_write_t& w : log.writes)
        if (w.tick <= 48)
            first_pass[w.reg] = w.value;
    std::copy(first_pass, first_pass + 0x254, second_pass);
    for (const reglog_write_t& w : log.writes)
        second_pass[w.reg] = w.value;  // the whole song, then the loop tick again
    for (const reglog_write_t& w : second)
        if (w.tick == 48)
            second_pass[w.reg] = w.value;
    for (int r = 0; r < 0x254; r++)
        EXPECT_EQ(first_pass[r], second_pass[r]) << std::hex << r;
}

// The example of docs/song-format.md compiles cleanly and packs.
TEST(Song, DocumentedExampleBuilds) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/docs/song-format.md");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string doc = ss.str();
    size_t head = doc.find("## A complete small song");
    ASSERT_NE(head, std::string::npos);
    size_t a = doc.find("```\n", head) + 4, b = doc.find("```", a);
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(doc.substr(a, b - a), &log, &msgs)) << join(msgs);
    EXPECT_TRUE(msgs.empty()) << join(msgs);
    EXPECT_EQ(log.loop, 16 * 6);
    EXPECT_EQ(log.end, 48u * 6);
    std::vector<uint8_t> module;
    std::string err;
    EXPECT_TRUE(opmpack_encode(log, &module, &err)) << err;
}

// Every mistake is named with its file, line and column.
TEST(Song, ErrorsWithLineAndColumn) {
    struct case_t {
        const char* song;
        const char* message;
    };
    const char* tail = "pattern p\n  0 t\norder p\n";
    const case_t cases[] = {
        {"instrument s\n  op1 out=6\ntrack t\n  c4@s\n", "t.song:2:7: error: out=6: a module plays at most OUT 5"},
        {"instrument s\n  op1 tl=64\ntrack t\n  c4@s\n", "t.song:2:7: error: tl must be a whole number from 0 to 63"},
        {"instrument s\n  op2 noise=1\ntrack t\n  c4@s\n", "t.song:2:7: error: noise works only on op3"},
        {"instrument s\n  op1 colour=3\ntrack t\n  c4@s\n", "t.song:2:7: error: unknown operator field 'colour'"},
        {"instrument s : nobody\ntrack t\n  c4@s\n", "t.song:1:16: error: unknown instrument 'nobody'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s h4\n", "t.song:4:8: error: expected a note"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s c9\n", "t.song:4:8: error: a note's octave is one digit"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s . e4:zz3\n", "t.song:4:13: error: unknown effect 'zz3'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s:v64\n", "t.song:4:8: error: the volume must be a whole number"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s ( d4 .\n", "t.song:4:8: error: '(' without ')'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@x\n", "t.song:4:3: error: unknown instrument 'x'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4\n", "t.song:4:3: error: a note on channel 0 before any instrument"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s:rt1\n", "t.song:4:8: error: a retrigger interval must be"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s:nd6\n", "t.song:4:8: error: a note delay of 6 ticks does not fit a row of 6"},
        {"rate 5\ninstrument s\n  op1 out=5\ntrack t\n  c4@s\n", "t.song:1:6: error: the rate must be from 18.21"},
        {"speed 0\n", "t.song:1:7: error: the speed must be a whole number from 1 to 255"},
        {"wibble 3\n", "t.song:1:1: error: unknown keyword 'wibble'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s\npattern q 1\n  0 t t\norder q\n",
         "t.song:6:3: error: channel 0's tracks have 2 rows, more than pattern 'q' has (1)"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s\npattern q\n  0 u\norder q\n", "t.song:6:5: error: unknown track 'u'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s\npattern q\n  0 t\norder q r\n", "t.song:7:9: error: unknown pattern 'r'"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s\necho 1 from 0 delay 3\npattern q\n  0 t\n  1 t\norder q\n",
         "t.song:8:3: error: channel 1 is an echo and cannot play tracks of its own"},
        {"instrument s\n  op1 out=5\ntrack t\n  c4@s\n", "t.song:1:1: error: the song has no order list"},
        {"instrument a : b\ninstrument b : a\ntrack t\n  c4@a\n", "is its own base"},
    };
    for (const case_t& c : cases) {
        std::string text = c.song;
        if (text.find("order") == std::string::npos && std::string(c.message).find("no order") == std::string::npos)
            text += tail;
        reglog_t log;
        song_messages_t msgs;
        EXPECT_FALSE(compile(text, &log, &msgs)) << text;
        EXPECT_NE(join(msgs).find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << join(msgs);
    }
}

// Out-of-range notes are played clamped, with a warning at the note.
TEST(Song, WarnsForNotesOutOfRange) {
    const char* song =
        "instrument s\n  op1 out=5\ntrack t\n  c4@s b8\npattern p\n  0 t\norder p\n";
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(compile(song, &log, &msgs)) << join(msgs);
    ASSERT_EQ(msgs.size(), 1u) << join(msgs);
    EXPECT_NE(msgs[0].find("t.song:4:8: warning: operator 1 of 's'"), std::string::npos) << msgs[0];
}

// Includes are read relative to the including file; groups and repeats expand in place.
TEST(Song, IncludesGroupsAndRepeats) {
    std::string dir = std::string(VELMORA_BIN_DIR) + "/../toolchain_test";
    std::string mk = "mkdir -p '" + dir + "'", out;
    ASSERT_EQ(tc_run(mk, &out), 0);
    {
        std::ofstream f(dir + "/kit.inc");
        f << "instrument s\n  op1 out=5\n";
    }
    std::string main_path = dir + "/main.song";
    {
        std::ofstream f(main_path);
        f << "include \"kit.inc\"\nspeed 1\ntrack t\n  (c4@s .*2 | (d4)*2)*2 e4*2\npattern p\n  0 t\norder p\n";
    }
    reglog_t log;
    song_messages_t msgs;
    ASSERT_TRUE(song_compile_file(main_path, song_options_t(), &log, &msgs)) << join(msgs);
    EXPECT_EQ(log.end, 12u);  // (1 + 2 + 2) * 2 + 2 rows of one tick
}

// What the reader takes in is limited: each file, all files together, includes in all
// (however deep), rows of all tracks, order positions and a row's effects. Every limit is
// met exactly by one song and passed by one more byte, include, row or position; the
// limits are the test's own, small ones.
TEST(Song, ReadingStopsAtItsLimits) {
    const std::string dir = std::string(VELMORA_BIN_DIR) + "/../toolchain_test/limits";
    std::string out;
    ASSERT_EQ(tc_run("mkdir -p '" + dir + "/sub'", &out), 0);
    auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f << text;
    };
    const std::string body = "instrument s\n  op1 out=5\ntrack t\n  c4@s\npattern p\n  0 t\norder p\n";
    put("empty.inc", "; nothing\n");  // 10 bytes
    std::string bomb;  // ten times itself: 10^8 readings at the depth limit, without a count
    for (int i = 0; i < 10; i++) bomb += "include \"bomb.song\"\n";
    put("bomb.song", bomb);
    struct case_t {
        const char* what;
        std::string song;
        song_options_t limits;
        const char* message;  // null: it compiles
    };
    song_options_t includes3, bytes, file, rows8, order4;
    includes3.max_includes = 3;
    const std::string inc = "include \"empty.inc\"\n";
    bytes.max_total_bytes = body.size() + 2 * inc.size() + 2 * 10;  // the song and empty.inc twice
    file.max_file_bytes = 10;
    rows8.max_rows = 8;
    order4.max_order = 4;
    const std::string fx16 = "c4@s:v1:v2:v3:v4:v5:v6:v7:v8:v9:v10:v11:v12:v13:v14:v15:v16";
    const case_t cases[] = {
        {"three includes", inc + inc + inc + body, includes3, nullptr},
        {"a fourth", inc + inc + inc + inc + body, includes3, "main.song:4:9: error: more than 3 includes in all"},
        {"includes deeper down count too", inc + "include \"sub/../bomb.song\"\n" + body, song_options_t(),
         "bomb.song:5:9: error: more than 256 includes in all"},
        {"bytes up to the limit", inc + inc + body, bytes, nullptr},
        {"one byte more", inc + inc + "\n" + body, bytes, "main.song:2:9: error: the song and what it includes are larger than"},
        {"a file at the limit", inc + body, file, "main.song: error: larger than 10 bytes, the most a song file may be"},
        {"a directory", "include \"sub\"\n" + body, song_options_t(), "main.song:1:9: error: cannot read '"},
        {"a device that does not end", "include \"/dev/zero\"\n" + body, song_options_t(),
         "main.song:1:9: error: cannot read '/dev/zero': larger than 1 MiB, the most a song file may be"},
        {"eight rows", "instrument s\n  op1 out=5\ntrack t\n  c4@s .*7\npattern p\n  0 t\norder p\n", rows8, nullptr},
        {"nine rows in two tracks", "instrument s\n  op1 out=5\ntrack t\n  c4@s .*7\ntrack u\n  . .\npattern p\n  0 t\norder p\n",
         rows8, "main.song:6:3: error: the tracks hold more than 8 rows in all"},
        {"four positions", body.substr(0, body.size() - 8) + "order p p*3\n", order4, nullptr},
        {"five", body.substr(0, body.size() - 8) + "order p*2\norder p*3\n", order4,
         "main.song:8:7: error: the order list may have at most 4 positions"},
        {"sixteen effects", "instrument s\n  op1 out=5\ntrack t\n  " + fx16 + "\npattern p\n  0 t\norder p\n",
         song_options_t(), nullptr},
        {"seventeen", "instrument s\n  op1 out=5\ntrack t\n  " + fx16 + ":v17\npattern p\n  0 t\norder p\n",
         song_options_t(), "main.song:4:62: error: a row may carry at most 16 effects"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        put("main.song", c.song);
        reglog_t log;
        song_messages_t msgs;
        const bool ok = song_compile_file(dir + "/main.song", c.limits, &log, &msgs);
        if (!c.message) {
            EXPECT_TRUE(ok) << join(msgs);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(join(msgs).find(c.message), std::string::npos) << join(msgs);
    }
    // The song file itself: a directory is not an empty song.
    reglog_t log;
    song_messages_t msgs;
    EXPECT_FALSE(song_compile_file(dir + "/sub", song_options_t(), &log, &msgs));
    EXPECT_NE(join(msgs).find("sub: error: is a directory"), std::string::npos) << join(msgs);
}

// The song's own words are quoted in messages as printable text, never as raw bytes.
TEST(Song, MessagesQuoteOutsideBytesPrintably) {
    reglog_t log;
    song_messages_t msgs;
    EXPECT_FALSE(compile("w\x01\xff" "bble 3\n", &log, &msgs));
    ASSERT_FALSE(msgs.empty());
    EXPECT_NE(msgs[0].find("unknown keyword 'w\\x01\\xffbble'"), std::string::npos) << msgs[0];
    EXPECT_FALSE(compile(std::string("wib") + std::string(5000, 'b') + "le\n", &log, &msgs));
    EXPECT_LT(msgs.back().size(), 320u);
}

// A song compiled into a sink: the header (rate, loop, length) comes first, then every
// write as the whole log has it; a sink that stops the compiler is heard; a song with an
// error gives the sink nothing, and neither does one longer than the longest allowed,
// which is met exactly by a song of that length. Echo chains (an echo of an echo, and an
// echo of one defined after it, which is silent) come out as the whole log has them.
TEST(Song, CompilesIntoASink) {
    const std::string dir = std::string(VELMORA_BIN_DIR) + "/../toolchain_test/sink";
    std::string out;
    ASSERT_EQ(tc_run("mkdir -p '" + dir + "'", &out), 0);
    const std::string song =
        "speed 4 3\n"
        "instrument s\n  op0 tl=20 mod=3\n  op1 out=5 detune=4\n  vibrato 5 0.2 4\n"
        "track a\n  c4@s:v50 d4:rt2 e4:nd1 f4:ko2 g4:pt0.5 . off a4:arp3,7\n"
        "pattern p 10\n  0 a\n  16 a-12\n"
        "order p loop p p\n"
        "echo 4 from 0 delay 5 volume -6\n"
        "echo 5 from 4 delay 7 pan r\n"
        "echo 7 from 6 delay 2\n"
        "echo 6 from 0 delay 3\n";
    {
        std::ofstream f(dir + "/s.song");
        f << song;
    }
    struct heard_t {
        reglog_t log;
        int headers = 0;
        size_t stop_after = SIZE_MAX;  // writes
    };
    auto sink = [](heard_t* h) {
        return reglog_sink_t{h,
                             [](void* ctx, const reglog_rate_t& rate, int64_t loop, uint32_t end) {
                                 heard_t* h = static_cast<heard_t*>(ctx);
                                 h->headers++;
                                 h->log.rate = rate;
                                 h->log.loop = loop;
                                 h->log.end = end;
                                 return h->log.writes.empty();
                             },
                             [](void* ctx, const reglog_write_t& w) {
                                 heard_t* h = static_cast<heard_t*>(ctx);
                                 h->log.writes.push_back(w);
                                 return h->log.writes.size() < h->stop_after;
                             }};
    };
    reglog_t whole;
    song_messages_t msgs;
    ASSERT_TRUE(song_compile_text(song, dir + "/s.song", song_options_t(), &whole, &msgs)) << join(msgs);
    heard_t all;
    ASSERT_TRUE(song_compile_file_to(dir + "/s.song", song_options_t(), sink(&all), &msgs)) << join(msgs);
    EXPECT_EQ(all.headers, 1);
    EXPECT_EQ(all.log.end, whole.end);
    EXPECT_EQ(all.log.loop, whole.loop);
    EXPECT_TRUE(all.log.writes == whole.writes);
    bool echo[18] = {};
    for (const reglog_write_t& w : whole.writes)
        echo[w.reg < 0x240 ? w.reg >> 5 : w.reg - 0x240] = true;
    EXPECT_TRUE(echo[4] && echo[5] && echo[6]);
    EXPECT_FALSE(echo[7]);  // its source was still silent when it was defined

    heard_t some;
    some.stop_after = 10;
    EXPECT_FALSE(song_compile_file_to(dir + "/s.song", song_options_t(), sink(&some), &msgs));
    EXPECT_EQ(some.log.writes.size(), 10u);

    song_options_t exact, short_by_one;
    exact.max_ticks = whole.end;
    short_by_one.max_ticks = whole.end - 1;
    heard_t at, past, broken;
    EXPECT_TRUE(song_compile_file_to(dir + "/s.song", exact, sink(&at), &msgs)) << join(msgs);
    EXPECT_EQ(at.log.end, whole.end);
    msgs.clear();
    EXPECT_FALSE(song_compile_file_to(dir + "/s.song", short_by_one, sink(&past), &msgs));
    EXPECT_NE(join(msgs).find("error: the song is longer than " + std::to_string(whole.end - 1) + " ticks"),
              std::string::npos)
        << join(msgs);
    EXPECT_EQ(past.headers, 0);
    {
        std::ofstream f(dir + "/s.song");
        f << song << "track b\n  c4@nobody\npattern q\n  1 b\norder q\n";
    }
    EXPECT_FALSE(song_compile_file_to(dir + "/s.song", song_options_t(), sink(&broken), &msgs));
    EXPECT_EQ(broken.headers, 0);
    EXPECT_TRUE(broken.log.writes.empty());
}

}  // namespace
