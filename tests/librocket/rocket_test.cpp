// The sync-track reader: file names from the name hash and the encoded base, key
// interpolation, track files written here (well-formed, short, lying about their count,
// huge), loading once per name, and the Rocket wrapper's time-to-row mapping.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "librocket/device.h"
#include "librocket/rocket.h"
#include "librocket/track.h"
#include "machine/machine_fixture.h"
#include "platform/platform.h"
#include "support/introdata.h"

namespace {

typedef intro_data::track_key_t key_row_t;

// A track file as stored: the count (which may lie), then the keys.
std::string track_file(int32_t count, const std::vector<key_row_t>& keys) {
    // The keys are laid out first and the count at offset 0 is overwritten afterwards, so the
    // stored number can disagree with the keys behind it. The unsigned cast keeps the bit pattern
    // of a negative count: -3 is stored as 0xFFFFFFFD.
    std::vector<uint8_t> bytes = intro_data::track_bytes(keys);
    put32(bytes, 0, uint32_t(count));
    return std::string(bytes.begin(), bytes.end());
}

// A track in memory over the given keys.
struct memory_track_t {
    std::vector<track_key> keys;
    sync_track track;
    explicit memory_track_t(const std::vector<key_row_t>& rows) {
        for (const key_row_t& k : rows) keys.push_back({k.row, k.value, k.type});
        // The track borrows the vector's storage, so keys must be complete before this line and
        // must not grow after it. A copy of this struct would still point at the keys of the one
        // it was copied from.
        track = {const_cast<char*>("test"), keys.data(), int32_t(keys.size())};
    }
};

}  // namespace

// ---- names ------------------------------------------------------------------------------

TEST(SyncNames, TrackPathsOfTheIntro) {
    // The file name is the hash as eight upper-case hex digits, with leading zeros kept, followed
    // by .trk.
    EXPECT_STREQ(sync_track_path("tracks\\", "kaleido#angle"), "tracks\\4ED12AF5.trk");
    EXPECT_STREQ(sync_track_path("tracks\\", "kaleido#pow"), "tracks\\010836DA.trk");
    EXPECT_STREQ(sync_track_path("", "kaleido#pow"), "010836DA.trk");
}

// With bit 31 dropped, 0x3A26573E and 0xBA26573E become the same value, so two different names can
// collide.
TEST(SyncNames, HashKeepsThirtyOneBits) {
    // The full 32-bit hashes of these two names differ only in bit 31.
    EXPECT_EQ(sync_name_hash("track#ciyxgdqu"), 0x3A26573Eu);
    EXPECT_EQ(sync_name_hash("track#rxrnenwr"), 0x3A26573Eu);
    EXPECT_EQ(sync_name_hash(""), 0u);
}

// A byte outside the accepted set becomes a dash and two upper-case hex digits, so a space turns
// into -20. The encoded base holds at most 143 characters. After 140 plain ones, -23 fills it
// exactly and the y is dropped. After 141, the escape would need 144, and encoding stops there:
// the y is left out too, though it would fit alone.
TEST(SyncNames, BaseIsEncodedAndLimited) {
    struct {
        std::string base;
        std::string encoded;
    } cases[] = {
        {"tracks\\", "tracks\\"},
        {"My_Tracks.2\\", "My_Tracks.2\\"},
        {"a b/c:", "a-20b-2Fc-3A"},
        {"\xE9t\xE9", "-E9t-E9"},
        {std::string(200, 'x'), std::string(143, 'x')},
        // An encoded byte needs three places: at 141 characters it no longer fits.
        {std::string(141, 'x') + "#y", std::string(141, 'x')},
        {std::string(140, 'x') + "#y", std::string(140, 'x') + "-23"},
    };
    for (const auto& c : cases) {
        sync_device* d = sync_create_device(c.base.c_str());
        ASSERT_NE(d, nullptr) << c.base;
        EXPECT_EQ(std::string(d->base), c.encoded) << c.base;
        EXPECT_EQ(d->num_tracks, 0);
        sync_destroy_device(d);
    }
    // A null base and one that starts with a slash are refused with a null device, while a slash
    // further in is merely encoded, as in the cases above.
    EXPECT_EQ(sync_create_device(nullptr), nullptr);
    EXPECT_EQ(sync_create_device("/tracks/"), nullptr);
}

// The whole path shares the limit of 143 characters: 138 from the base leave room for five of the
// hash digits, and a base of 300 leaves none for the file name.
TEST(SyncNames, PathIsCutAtItsLimit) {
    std::string base(138, 'p');
    std::string path = sync_track_path(base.c_str(), "kaleido#pow");
    EXPECT_EQ(path, base + "01083");
    EXPECT_EQ(std::string(sync_track_path(std::string(300, 'q').c_str(), "x")), std::string(143, 'q'));
}

// ---- evaluation -------------------------------------------------------------------------

TEST(SyncValues, InterpolationsBetweenTwoKeys) {
    struct {
        uint8_t type;
        double row;
        double expected;
    } cases[] = {
        {key_linear, 2.5, 0.25},
        {key_linear, 10.0, 1.0},
        {key_linear, 9999.0, 1.0},
        {key_linear, -3.0, 0.0},
        {key_smoothstep, 2.5, 0.15625},
        {key_quadratic, 2.5, 0.0625},
        {key_step, 2.5, 0.0},
        {key_step, 9.99, 0.0},
        {key_linear, 7.5, 0.75},
        {key_smoothstep, 5.0, 0.5},
        // An unknown type is 0.0 up to the next key and leaves that key alone.
        {9, 2.5, 0.0},
        {9, 10.0, 1.0},
    };
    // The first key's type shapes the stretch up to the second key. Row 2.5 of 10 gives t = 0.25:
    // linear 0.25, quadratic t * t = 0.0625, smoothstep t * t * (3 - 2t) = 0.0625 * 2.5 = 0.15625.
    // Rows outside the keys hold the nearest end's value.
    for (const auto& c : cases) {
        memory_track_t t({{0, 0.0f, c.type}, {10, 1.0f, key_step}});
        EXPECT_DOUBLE_EQ(sync_get_val(&t.track, c.row), c.expected) << "type " << int(c.type) << " row " << c.row;
    }
}

TEST(SyncValues, FloorsNegativeRows) {
    // Truncation would place -0.5 on row 0's stretch and give 2.9; the floor is row -1.
    memory_track_t t({{0, 3.0f, key_linear}, {10, 5.0f, key_step}});
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, -0.5), 3.0);
    // Half a row into a stretch of ten is t = 0.05, so the value is 3 + 0.05 * 2 = 3.1.
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, 0.5), 3.1);
}

// A lone key holds its value on both sides, whatever its type. An empty track and a null track
// both evaluate to 0.0.
TEST(SyncValues, SingleKeyAndEmptyTracks) {
    memory_track_t one({{50, -2.5f, key_linear}});
    for (double row : {-1e9, 0.0, 49.9, 50.0, 1e9}) EXPECT_DOUBLE_EQ(sync_get_val(&one.track, row), -2.5);
    memory_track_t none({});
    EXPECT_DOUBLE_EQ(sync_get_val(&none.track, 3.0), 0.0);
    EXPECT_DOUBLE_EQ(sync_get_val(nullptr, 3.0), 0.0);
}

// The keys lie 4,000,000,000 rows apart, more than a signed 32-bit difference can hold. Row 0 is
// halfway, so the value is 1 + 0.5 * 8 = 5. Rows too large for an int take the end on their side,
// and NaN takes the first key's value.
TEST(SyncValues, RowsBeyondThirtyTwoBitsTakeTheEnds) {
    memory_track_t t({{-2000000000, 1.0f, key_linear}, {2000000000, 9.0f, key_step}});
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, 0.0), 5.0);
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, 1e300), 9.0);
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, -1e300), 1.0);
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, std::nan("")), 1.0);
}

// A row without a key gives -(insertion index) - 1. Row 21 belongs at index 3, before 35, hence
// -4. The extra 1 keeps insertion at index 0, which gives -1, apart from a match at index 0.
TEST(SyncValues, FindKeyGivesIndexOrInsertionPoint) {
    memory_track_t t({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {35, 0, 0}});
    struct {
        int row, expected;
    } cases[] = {{0, 0}, {10, 1}, {35, 3}, {-5, -1}, {5, -2}, {21, -4}, {99, -5}};
    for (const auto& c : cases) EXPECT_EQ(sync_find_key(&t.track, c.row), c.expected) << c.row;
}

// ---- files ------------------------------------------------------------------------------

class SyncFiles : public MachineTest {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name into its argument, so the template has to be a
        // writable array. The directory must exist before boot because it serves as the machine's
        // data directory.
        char tmpl[] = "/tmp/velmora-tracks-XXXXXX";
        root = mkdtemp(tmpl);
        machine_options_t o;
        o.data_dir = root;
        boot(o);
        device = sync_create_device("tracks\\");
        ASSERT_NE(device, nullptr);
        std::system(("mkdir -p " + root + "/tracks").c_str());
    }
    void TearDown() override {
        sync_destroy_device(device);
        std::system(("rm -rf " + root).c_str());
        MachineTest::TearDown();
    }
    std::string host_path(const char* name) const {
        // Eight hex digits, .trk and the terminator take 13 of the 16 bytes.
        char file[16];
        std::snprintf(file, sizeof file, "%08X.trk", unsigned(sync_name_hash(name)));
        return root + "/tracks/" + file;
    }
    // A failed ASSERT returns from this helper alone and is recorded as a failure; the calling
    // test continues with its next line.
    void write(const char* name, const std::string& bytes) const {
        FILE* f = std::fopen(host_path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    std::string root;
    sync_device* device = nullptr;
};

TEST_F(SyncFiles, LoadsKeysAsStored) {
    write("kaleido#angle", track_file(3, {{0, 0.5f, key_linear}, {24, -1.25f, key_smoothstep}, {700, 8.0f, key_step}}));
    sync_track* t = sync_get_track(device, "kaleido#angle");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "kaleido#angle");
    ASSERT_EQ(t->num_keys, 3);
    EXPECT_EQ(t->keys[1].row, 24);
    EXPECT_EQ(t->keys[1].value, -1.25f);
    EXPECT_EQ(t->keys[1].type, key_smoothstep);
    EXPECT_EQ(t->keys[2].row, 700);
    // Row 12 is halfway from 0 to 24 on a linear key: 0.5 + 0.5 * (-1.25 - 0.5) = -0.375.
    EXPECT_DOUBLE_EQ(sync_get_val(t, 12.0), -0.375);
}

// The number of keys is the smaller of the stored count and the complete keys present, and a
// negative count gives none. A key cut short by the end of the file is discarded.
TEST_F(SyncFiles, OutsideInputGivesTheKeysActuallyRead) {
    const std::vector<key_row_t> two = {{0, 1.0f, key_linear}, {8, 2.0f, key_step}};
    struct {
        const char* what;
        std::string bytes;
        int32_t keys;
    } cases[] = {
        {"count as stored", track_file(2, two), 2},
        {"count larger than the file", track_file(5, two), 2},
        {"count of 2^31 - 1", track_file(0x7FFFFFFF, two), 2},
        {"negative count", track_file(-3, two), 0},
        {"count of 2^31", track_file(INT32_MIN, two), 0},
        {"zero count", track_file(0, two), 0},
        {"file ends inside a key", track_file(3, two) + std::string("\x10\0\0\0\0", 5), 2},
        {"file ends inside the count", std::string("\x02\0", 2), 0},
        {"empty file", std::string(), 0},
        {"more keys than the count", track_file(1, two), 1},
    };
    for (const auto& c : cases) {
        // The description doubles as the track name, so each case gets its own file and is not
        // answered by a track loaded earlier.
        write(c.what, c.bytes);
        sync_track* t = sync_get_track(device, c.what);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(t->num_keys, c.keys) << c.what;
        if (c.keys > 1) {
            EXPECT_DOUBLE_EQ(sync_get_val(t, 4.0), 1.5) << c.what;
        }
    }
}

TEST_F(SyncFiles, HugeFileGivesAtMostTheKeyLimit) {
    // 4 GiB, sparse: a count that claims everything and keys of zeros after it.
    write("huge", track_file(0x7FFFFFFF, {{0, 7.0f, key_step}}));
    // Truncating to a larger size extends the file with zeros without writing them. The cast comes
    // before the shift because 4 << 30 does not fit a 32-bit int.
    ASSERT_EQ(truncate(host_path("huge").c_str(), off_t(4) << 30), 0);
    sync_track* t = sync_get_track(device, "huge");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->num_keys, SYNC_MAX_KEYS);
    EXPECT_EQ(t->keys[0].value, 7.0f);
}

// A failed open does not show in the pointer: the caller gets a valid track without keys, which
// evaluates to 0.0.
TEST_F(SyncFiles, MissingFileIsAnEmptyTrack) {
    sync_track* t = sync_get_track(device, "kaleido#nothing");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->num_keys, 0);
    EXPECT_DOUBLE_EQ(sync_get_val(t, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(sync_get_val(t, 500.0), 0.0);
}

// The hook is a plain function with no context argument, so its counter lives outside the fixture
// and the test resets it before use.
int opens = 0;
FILE* counting_open(const char* name, const char* mode) {
    ++opens;
    return dos_fopen(name, mode);
}

TEST_F(SyncFiles, EachNameIsLoadedOnce) {
    write("a", track_file(1, {{0, 1.0f, key_step}}));
    write("b", track_file(1, {{0, 2.0f, key_step}}));
    device->io_open = counting_open;
    opens = 0;
    sync_track* a = sync_get_track(device, "a");
    sync_track* b = sync_get_track(device, "b");
    EXPECT_EQ(sync_get_track(device, "a"), a);
    EXPECT_EQ(sync_get_track(device, "b"), b);
    EXPECT_NE(a, b);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(device->num_tracks, 2);
    // Names are compared exactly: another case is another track.
    EXPECT_NE(sync_get_track(device, "A"), a);
    EXPECT_EQ(opens, 3);
}

TEST_F(SyncFiles, RocketMapsSecondsToRows) {
    write("kaleido#scale", track_file(2, {{0, 0.0f, key_linear}, {24, 10.0f, key_step}}));
    Rocket rocket(24.0f);
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#scale", 0.5), 0.0);  // nothing before open
    // False means success here, and true means that no device could be made for the base, as in
    // the last two checks.
    EXPECT_FALSE(rocket.open("tracks\\"));
    EXPECT_FALSE(rocket.isRemote());
    EXPECT_FALSE(rocket.update(3.0));
    // At 24 rows a second, 0.5 s is row 12 of 24 and gives 5.0, and 0.25 s is row 6 and gives 2.5.
    // Two seconds is row 48, past the last key, so its 10.0 holds.
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#scale", 0.5), 5.0);
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#scale", 0.25), 2.5);
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#scale", 2.0), 10.0);
    // The intro's time is ticks / 60: tick 30 is row 12.
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#scale", 30.0 / 60.0), 5.0);
    EXPECT_TRUE(rocket.open("/tracks/"));
    EXPECT_TRUE(rocket.open(nullptr));
}

TEST_F(SyncFiles, RocketLoadsEachNameOnce) {
    write("kaleido#pow", track_file(1, {{0, 1.5f, key_step}}));
    Rocket rocket(24.0f);
    ASSERT_FALSE(rocket.open("tracks\\"));
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#pow", 0.0), 1.5);
    // With the file gone, a second load would give an empty track and 0.0, so 1.5 shows that the
    // loaded track was reused.
    std::remove(host_path("kaleido#pow").c_str());
    EXPECT_DOUBLE_EQ(rocket.getTrack("kaleido#pow", 3.0), 1.5);
}

// Rocket finds a loaded track by its 31-bit hash, so the second name gets the first one's keys.
TEST_F(SyncFiles, RocketSharesATrackBetweenEqualHashes) {
    write("track#ciyxgdqu", track_file(1, {{0, 4.0f, key_step}}));
    Rocket rocket(24.0f);
    ASSERT_FALSE(rocket.open("tracks\\"));
    EXPECT_DOUBLE_EQ(rocket.getTrack("track#ciyxgdqu", 0.0), 4.0);
    // Both names also name the same file: without it, only the shared track can answer.
    std::remove(host_path("track#ciyxgdqu").c_str());
    EXPECT_DOUBLE_EQ(rocket.getTrack("track#rxrnenwr", 0.0), 4.0);
}
