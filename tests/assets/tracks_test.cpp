// The generated sync tracks, read as the intro reads them (Rocket on "tracks\" at
// ticks / 60 seconds): every track present, the limits of the intro's effects and text at
// every tick it draws, the animation sitting on song 0's music, and the track printer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "intro/atmta.h"
#include "librocket/rocket.h"
#include "machine/machine_fixture.h"
#include "render/bmpload.h"
#include "tracks.h"

namespace {

static const char* const credits[6] = {
#include "texts/credits.inc"
};

// Song 0's hits, read from data/songs/00_firstlight.song: rows of 8 and 7 ticks, patterns
// of 64 rows (480 ticks); pattern b1 starts at 480 with a soft crash, b2 at 960 and b3 at
// 1440 with a crash, and b3 has its snare (track s24) on pattern rows 4 and 12 of each of
// its first three bars, then a roll on every row of the last.
int tick_of(int pattern_start, int row) { return pattern_start + row / 2 * 15 + (row % 2) * 8; }

class IntroTracks : public MachineTest {
protected:
    void SetUp() override {
        machine_options_t o;
        o.data_dir = VELMORA_DATA_DIR;
        boot(o);
        rocket = std::make_unique<Rocket>(24.0f);
        ASSERT_FALSE(rocket->open("tracks\\"));
    }
    double at(const char* track, int tick) { return rocket->getTrack(track, tick * (1.0 / 60)); }
    int whole(const char* track, int tick) { return int(at(track, tick)); }
    std::unique_ptr<Rocket> rocket;
};

}  // namespace

TEST_F(IntroTracks, EveryTrackHasItsFile) {
    for (const char* name : atmta::track_names) {
        const std::string path = std::string(VELMORA_DATA_DIR) + "/tracks/" + track_file_name(name);
        FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr) << name << " has no " << path;
        if (f) std::fclose(f);
    }
}

TEST_F(IntroTracks, StayWithinTheLimitsAtEveryTick) {
    BITMAPV5HEADER h;
    ASSERT_EQ(bmp_load8_header((std::string(VELMORA_DATA_DIR) + "/overlay.bmp").c_str(), &h), 0);
    const int tiles = std::abs(h.bV5Height) / 16;
    for (int n = 0; n < 1920; ++n) {
        int start = whole("text#startline", n), line = whole("text#line", n);
        ASSERT_LE(0, start) << n;
        ASSERT_LE(start, line) << n;
        ASSERT_LE(line, 5) << n;
        ASSERT_GE(whole("text#char", n), 0) << n;
        int max = whole("overlay#max", n);
        ASSERT_GE(max, 0) << n;
        ASSERT_LE(max, tiles - 1) << n;
        int dist = whole("glitch#dist", n);
        ASSERT_GE(dist, 0) << n;
        ASSERT_LE(dist, 80) << n;
        ASSERT_GE(whole("glitch#seg", n), 0) << n;
    }
}

TEST_F(IntroTracks, CreditsAreTypedInTheFirstSixteenSeconds) {
    int done = -1;
    for (int n = 0; n < 960 && done < 0; ++n)
        if (whole("text#line", n) == 5 && whole("text#char", n) >= int(std::string(credits[5]).size())) done = n;
    EXPECT_GE(done, 0) << "the last credits line is not typed by tick 960";
    // Each line is complete before the next one starts.
    for (int n = 1; n < 960; ++n) {
        int line = whole("text#line", n);
        if (line != whole("text#line", n - 1)) {
            EXPECT_GE(whole("text#char", n - 1), int(std::string(credits[line - 1]).size())) << "tick " << n;
        }
    }
}

TEST_F(IntroTracks, FadesInFromBlackAndOutToWhite) {
    EXPECT_EQ(whole("kaleido#fadeout", 0), 2);
    EXPECT_LT(at("kaleido#fadeout_step", 0), 0.05);
    // The last second goes to white, ending (tick 1919, the last frame) all but white.
    for (int n = 1860; n < 1920; ++n) EXPECT_EQ(whole("kaleido#fadeout", n), 1) << n;
    EXPECT_GT(at("kaleido#fadeout_step", 1860), 0.9);
    EXPECT_LT(at("kaleido#fadeout_step", 1919), 0.05);
    for (int n = 1861; n < 1920; ++n) EXPECT_LE(at("kaleido#fadeout_step", n), at("kaleido#fadeout_step", n - 1));
}

TEST_F(IntroTracks, SectionChangesChangeTheFolds) {
    for (int n : {480, 960, 1440}) EXPECT_NE(whole("kaleido#subdiv", n), whole("kaleido#subdiv", n - 1)) << n;
    // ... and nowhere else.
    for (int n = 1; n < 1920; ++n) {
        if (n % 480 == 0) continue;
        EXPECT_EQ(whole("kaleido#subdiv", n), whole("kaleido#subdiv", n - 1)) << n;
    }
}

TEST_F(IntroTracks, GlitchesAndOverlaysSitOnTheHits) {
    std::vector<int> snares;
    for (int bar = 0; bar < 3; ++bar)
        for (int row : {4, 12}) snares.push_back(tick_of(1440, 16 * bar + row));
    for (int hit : snares) {
        EXPECT_GT(whole("glitch#dist", hit), 0) << "snare at tick " << hit;
        EXPECT_EQ(whole("glitch#dist", hit - 5), 0) << "before the snare at " << hit;
        EXPECT_EQ(whole("glitch#dist", hit + 20), 0) << "after the snare at " << hit;
        EXPECT_GT(whole("overlay#count", hit), 0) << "snare at tick " << hit;
    }
    for (int crash : {480, 960, 1440}) {
        EXPECT_GT(whole("overlay#count", crash), whole("overlay#count", crash - 10)) << crash;
        EXPECT_GT(whole("kaleido#fadeout", crash), 0) << "a flash on the crash at " << crash;
    }
    // The roll in the last bar keeps the glitch on.
    for (int row = 49; row < 64; ++row) EXPECT_GT(whole("glitch#dist", tick_of(1440, row)), 0) << row;
    // The calm first eight seconds have neither.
    for (int n = 0; n < 480; ++n) {
        EXPECT_EQ(whole("glitch#dist", n), 0) << n;
        EXPECT_EQ(whole("overlay#count", n), 0) << n;
    }
}

TEST(TrackPrinter, PrintsWhatTheSourceSaid) {
    diag_t diag;
    std::vector<track_src_t> source;
    ASSERT_TRUE(tracks_read(std::string(VELMORA_SOURCE_DIR) + "/data/tracks/intro.txt", &source, &diag));
    for (const track_src_t& t : source) {
        std::string text;
        ASSERT_TRUE(track_print(std::string(VELMORA_DATA_DIR) + "/tracks/" + track_file_name(t.name), &text, &diag));
        // The printed text is track source again: one track, named, with the same keys.
        std::vector<track_src_t> back;
        diag_t parse;
        tracks_parse(text, "printed", &back, &parse);
        ASSERT_EQ(back.size(), 1u) << text;
        EXPECT_EQ(back[0].name, t.name);
        ASSERT_EQ(back[0].keys.size(), t.keys.size()) << t.name;
        for (size_t k = 0; k < t.keys.size(); ++k) {
            EXPECT_EQ(back[0].keys[k].row, t.keys[k].row);
            EXPECT_EQ(back[0].keys[k].value, t.keys[k].value);
            EXPECT_EQ(back[0].keys[k].type, t.keys[k].type);
        }
    }
}
