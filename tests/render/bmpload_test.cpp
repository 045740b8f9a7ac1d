// The 8-bit BMP reader: files built in memory by the shared writer (row order, padding,
// header versions, colour tables, refusals, short files, the caller's buffer), and files
// written and read by ImageMagick as a peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "render/bmpload.h"
#include "support/bmpfile.h"

namespace {

// Colour-table entry i as stored: blue, green, red, reserved.
uint32_t palette_word(uint32_t i) { return (i * 3 % 256) << 16 | (255 - i) << 8 | i; }

// Pixel (x, y) is 1 + 16x + 3y modulo 256, so (2, 1) holds 36. In an 8 x 8 picture the 64 values
// all differ and run from 1 to 134, so a swapped row or column shows and no pixel can be mistaken
// for the 0xEE fill that load() uses.
std::vector<uint8_t> test_image(int32_t width, int32_t rows) {
    std::vector<uint8_t> image(size_t(width) * rows);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) image[size_t(y) * width + x] = uint8_t(1 + x * 16 + y * 3);
    return image;
}

// The shared writer with this test's colour table. `image` holds the picture top row
// first, width x |height|.
std::vector<uint8_t> make_bmp(bmp_layout_t s, const std::vector<uint8_t>& image) {
    // s is a copy, so adding the entries here leaves the caller's layout as it was.
    for (uint32_t i = 0; i < s.palette_entries; ++i) s.palette.push_back(palette_word(i));
    return bmp_make(s, image);
}

// Files of this process, removed when it ends.
struct temp_files_t {
    // A path may be listed more than once when a test reuses a name; the second remove then fails
    // and its result is ignored.
    std::vector<std::string> paths;
    ~temp_files_t() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
} temp_files;

// The process id keeps test programs that run at the same time out of each other's files. Within
// one process the same name gives the same path, so a later file replaces an earlier one.
std::string temp_path(const std::string& name) {
    std::string path = ::testing::TempDir() + "velmora_bmpload_" + std::to_string(getpid()) + "_" + name;
    temp_files.paths.push_back(path);
    return path;
}

// A failed write is recorded but does not stop the test, since EXPECT lets the function go on to
// return the path.
std::string temp_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = temp_path(name);
    EXPECT_TRUE(write_file(path, bytes)) << path;
    return path;
}

// Reads a whole file with the two calls into a buffer sized from the header, with guard
// bytes after it that must survive.
struct loaded_t {
    // Both results start at -1, a value the tests do not expect from either call, so a data_result
    // of -1 shows that load() stopped after the header.
    int header_result = -1;
    int data_result = -1;
    BITMAPV5HEADER header{};
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
};

// Counted in bytes behind the pixels and in 32-bit entries behind the palette.
constexpr size_t GUARD = 64;

// A pitch of 0 means rows packed at the picture's width, both here and in the data call. Without
// with_palette the reader gets a null pointer, and the returned palette keeps its fill.
loaded_t load(const std::string& path, int flip = -1, unsigned pitch = 0, bool with_palette = true) {
    loaded_t out;
    out.header_result = bmp_load8_header(path.c_str(), &out.header);
    if (out.header_result != 0) return out;
    // Taken before the data call, while a top-down file's height may still be negative; the data
    // call leaves it positive.
    const int32_t rows = out.header.bV5Height < 0 ? -out.header.bV5Height : out.header.bV5Height;
    const size_t row_bytes = pitch ? pitch : size_t(out.header.bV5Width);
    // The 0xEE fill covers the whole buffer, not just the guard, so tests can also see which bytes
    // inside the picture area were left unwritten.
    out.pixels.assign(row_bytes * rows + GUARD, 0xEE);
    out.palette.assign(256 + GUARD, 0xEEEEEEEE);
    out.data_result = bmp_load8_data(path.c_str(), &out.header, out.pixels.data(),
                                     with_palette ? out.palette.data() : nullptr, flip, pitch);
    for (size_t i = row_bytes * rows; i < out.pixels.size(); ++i)
        EXPECT_EQ(out.pixels[i], 0xEE) << "pixel buffer overrun at " << i;
    for (size_t i = 256; i < out.palette.size(); ++i)
        EXPECT_EQ(out.palette[i], 0xEEEEEEEEu) << "palette overrun at " << i;
    // With the guard cut off, a test can compare pixels with a whole picture directly.
    out.pixels.resize(row_bytes * rows);
    out.palette.resize(256);
    return out;
}

// r counts down from the number of rows: the test compares before the decrement, so five rows are
// taken as 4, 3, 2, 1, 0 and the unsigned counter does not wrap inside the loop. The width must
// not be 0.
std::vector<uint8_t> rows_reversed(const std::vector<uint8_t>& image, size_t width) {
    std::vector<uint8_t> out;
    for (size_t r = image.size() / width; r-- > 0;)
        out.insert(out.end(), image.begin() + r * width, image.begin() + (r + 1) * width);
    return out;
}

// ---- Row order, padding and pitch ------------------------------------------------------

TEST(BmpLoad, RowOrderAndPaddingForBothKindsOfFile) {
    struct row_case_t {
        const char* name;
        int32_t width, height;
        int flip;
        bool image_top_first;  // else memory holds the rows bottom-up
    };
    // Flip -1 puts the top row first in memory for both kinds of file, and flip 0 puts the bottom
    // row first for both. Widths 3 and 5 need one and three padding bytes to reach a multiple of
    // four; widths 4 and 8 need none.
    const row_case_t cases[] = {
        {"bottom-up, flip -1", 8, 8, -1, true},
        {"top-down, flip -1", 8, -8, -1, true},
        {"3 wide bottom-up, flip -1", 3, 5, -1, true},
        {"3 wide top-down, flip -1", 3, -5, -1, true},
        {"3 wide bottom-up, flip 0", 3, 5, 0, false},
        {"5 wide top-down, flip 0", 5, -4, 0, false},
        {"4 wide bottom-up (no padding)", 4, 3, -1, true},
    };
    for (const row_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        bmp_layout_t layout;
        layout.width = c.width;
        layout.height = c.height;
        const int32_t rows = c.height < 0 ? -c.height : c.height;
        std::vector<uint8_t> image = test_image(c.width, rows);
        loaded_t got = load(temp_file("rows.bmp", make_bmp(layout, image)), c.flip);
        ASSERT_EQ(got.header_result, 0);
        ASSERT_EQ(got.data_result, 0);
        EXPECT_EQ(got.header.bV5Height, rows);  // the height reads positive afterwards
        EXPECT_EQ(got.pixels, c.image_top_first ? image : rows_reversed(image, size_t(c.width)));
    }
}

TEST(BmpLoad, BottomUpFileStoresItsLastFileRowInMemoryRowZero) {
    bmp_layout_t layout;
    std::vector<uint8_t> image = test_image(8, 8);
    std::vector<uint8_t> file = make_bmp(layout, image);
    loaded_t got = load(temp_file("last_row.bmp", file));
    ASSERT_EQ(got.data_result, 0);
    // Rows of 8 pixels have no padding, so the last file row is exactly the last 8 bytes. In a
    // bottom-up file that is the top of the picture.
    const size_t last_file_row = file.size() - 8;
    EXPECT_EQ(0, std::memcmp(got.pixels.data(), &file[last_file_row], 8));
}

TEST(BmpLoad, PitchPlacesRowsApartAndLeavesTheGapAlone) {
    bmp_layout_t layout;
    layout.width = 3;
    layout.height = 4;
    std::vector<uint8_t> image = test_image(3, 4);
    // Row r starts at byte 7r and its bytes 3 to 6 are the gap. The file's rows are 4 bytes long
    // with their padding, so a reader that copied whole file rows would overwrite byte 3 of the
    // gap.
    loaded_t got = load(temp_file("pitch.bmp", make_bmp(layout, image)), -1, 7);
    ASSERT_EQ(got.data_result, 0);
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(0, std::memcmp(&got.pixels[r * 7], &image[r * 3], 3)) << "row " << r;
        for (size_t x = 3; x < 7; ++x) EXPECT_EQ(got.pixels[r * 7 + x], 0xEE) << "row " << r;
    }
}

TEST(BmpLoad, PitchNarrowerThanTheWidthIsRefused) {
    bmp_layout_t layout;
    std::string path = temp_file("narrow.bmp", make_bmp(layout, test_image(8, 8)));
    // With 8 pixels on a pitch of 5, each row would run into the next one. The header call knows
    // nothing of the pitch, so it succeeds and the refusal comes from the data call.
    loaded_t got = load(path, -1, 5);
    EXPECT_EQ(got.header_result, 0);
    EXPECT_EQ(got.data_result, 1);
}

// ---- Header versions and colour tables -----------------------------------------------

TEST(BmpLoad, FortyByteHeaderWithFullColourTableYields256Entries) {
    bmp_layout_t layout;
    loaded_t got = load(temp_file("pal40.bmp", make_bmp(layout, test_image(8, 8))));
    ASSERT_EQ(got.header_result, 0);
    EXPECT_EQ(got.header.bV5Size, 40u);
    // The 124-byte read runs on into the colour table.
    EXPECT_EQ(got.header.bV5RedMask, palette_word(0));
    // The table starts 40 bytes into the record and this field lies at byte 120, so it receives
    // entry (120 - 40) / 4 = 20.
    EXPECT_EQ(got.header.bV5Reserved, palette_word(20));
    ASSERT_EQ(got.data_result, 0);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(got.palette[i], palette_word(i)) << i;
}

TEST(BmpLoad, VersionFiveHeaderReadsClrUsedEntriesAtMost256) {
    struct clr_case_t {
        uint32_t clr_used, written, expect_read;
    };
    // A count of 0 stands for the full 256 entries, and 1000 is cut down to 256, which is all the
    // caller's palette has room for.
    const clr_case_t cases[] = {{16, 16, 16}, {0, 256, 256}, {1000, 256, 256}, {256, 256, 256}};
    for (const clr_case_t& c : cases) {
        SCOPED_TRACE(c.clr_used);
        bmp_layout_t layout;
        layout.info_size = 124;
        layout.clr_used = c.clr_used;
        layout.palette_entries = c.written;
        loaded_t got = load(temp_file("pal124.bmp", make_bmp(layout, test_image(8, 8))));
        ASSERT_EQ(got.header_result, 0);
        ASSERT_EQ(got.data_result, 0);
        // With 16 entries used, slots 16 to 255 must still hold the fill: the reader leaves alone
        // what the header does not claim.
        for (uint32_t i = 0; i < 256; ++i)
            EXPECT_EQ(got.palette[i], i < c.expect_read ? palette_word(i) : 0xEEEEEEEEu) << i;
        EXPECT_EQ(got.pixels, test_image(8, 8));
    }
}

TEST(BmpLoad, WithoutPaletteOnlyPixelsAreRead) {
    bmp_layout_t layout;
    // The null palette must not make the data call fail, and the pixels must still be found behind
    // the colour table that was not asked for.
    loaded_t got = load(temp_file("nopal.bmp", make_bmp(layout, test_image(8, 8))), -1, 0, false);
    ASSERT_EQ(got.data_result, 0);
    EXPECT_EQ(got.pixels, test_image(8, 8));
    EXPECT_EQ(got.palette[0], 0xEEEEEEEEu);
}

TEST(BmpLoad, ColourTableCutShortByTheFileEndIsClearedNotLeftStale) {
    // A 40-byte header claims 256 entries but the file holds 40 entries and one row.
    bmp_layout_t layout;
    layout.width = 4;
    layout.height = 1;
    // The table then ends after 160 bytes and the single 4-byte row follows, so a read of 256
    // entries gets 41 words before the file ends.
    layout.palette_entries = 40;
    std::vector<uint8_t> file = make_bmp(layout, test_image(4, 1));
    loaded_t got = load(temp_file("short_pal.bmp", file));
    ASSERT_EQ(got.header_result, 0);
    ASSERT_EQ(got.data_result, 0);
    EXPECT_EQ(got.palette[0], palette_word(0));
    EXPECT_EQ(got.palette[39], palette_word(39));
    EXPECT_EQ(got.palette[40], 0x31211101u);  // the one row's pixels 1, 17, 33, 49
    // load() filled these slots with 0xEEEEEEEE before the call, so a zero here shows that the
    // reader cleared them.
    EXPECT_EQ(got.palette[41], 0u);
    EXPECT_EQ(got.palette[255], 0u);
}

// ---- Refusals ---------------------------------------------------------------------------

TEST(BmpLoad, HeaderRefusesWhatItCannotRead) {
    struct refuse_case_t {
        const char* name;
        size_t at;   // file offset of the field
        int bytes;   // 2 or 4
        uint32_t value;
    };
    // Each case changes one field of a good file. The value 0x4142 is stored low byte first,
    // giving "BA", so the first letter is right and the second wrong. INT32_MIN has no positive
    // counterpart in 32 bits, so it must be refused before the height is negated. 39 is one byte
    // short of the smallest header that is accepted.
    const refuse_case_t cases[] = {
        {"24-bit", 28, 2, 24},
        {"4-bit", 28, 2, 4},
        {"RLE8", 30, 4, 1},
        {"RLE4", 30, 4, 2},
        {"bit fields", 30, 4, 3},
        {"two planes", 26, 2, 2},
        {"width 0", 18, 4, 0},
        {"negative width", 18, 4, uint32_t(-8)},
        {"width beyond the limit", 18, 4, uint32_t(BMP_MAX_SIDE + 1)},
        {"height beyond the limit", 22, 4, uint32_t(BMP_MAX_SIDE + 1)},
        {"height INT32_MIN", 22, 4, 0x80000000u},
        {"not BM", 0, 2, 0x4142},
        {"information header of 12 bytes", 14, 4, 12},
        {"information header of 39 bytes", 14, 4, 39},
    };
    bmp_layout_t layout;
    const std::vector<uint8_t> good = make_bmp(layout, test_image(8, 8));
    BITMAPV5HEADER h;
    // The unchanged file has to pass first; otherwise the refusals below would prove nothing about
    // the changed field.
    ASSERT_EQ(bmp_load8_header(temp_file("refuse_good.bmp", good).c_str(), &h), 0);
    for (const refuse_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy each time, so that one case's damage does not carry over into the next.
        std::vector<uint8_t> file = good;
        if (c.bytes == 2)
            put16(file, c.at, c.value);
        else
            put32(file, c.at, c.value);
        EXPECT_EQ(bmp_load8_header(temp_file("refuse.bmp", file).c_str(), &h), 1);
    }
}

TEST(BmpLoad, HeaderAndColourTableShorterThan124BytesFail) {
    // A valid 40-byte header, a 2-entry colour table and one 4-pixel row: 52 bytes
    // after the file header, so the 124-byte read cannot complete.
    bmp_layout_t layout;
    layout.width = 4;
    layout.height = 1;
    layout.palette_entries = 2;
    std::vector<uint8_t> file = make_bmp(layout, test_image(4, 1));
    // Keeps the premise true: should the writer's output ever grow to 124 bytes after the file
    // header, the test stops here and not at a puzzling result below.
    ASSERT_LT(file.size() - 14, 124u);
    BITMAPV5HEADER h;
    EXPECT_EQ(bmp_load8_header(temp_file("short_header.bmp", file).c_str(), &h), 1);
}

TEST(BmpLoad, BothCallsRefuseBadFileHeaders) {
    bmp_layout_t layout;
    std::vector<uint8_t> good = make_bmp(layout, test_image(8, 8));
    BITMAPV5HEADER h;
    std::string good_path = temp_file("good.bmp", good);
    // h becomes a valid record, so when the data call fails below the cause is the file and not
    // the record.
    ASSERT_EQ(bmp_load8_header(good_path.c_str(), &h), 0);
    std::vector<uint8_t> pixels(64);

    std::vector<uint8_t> offset_beyond_size = good;
    // The field at offset 10 says where the pixels start; here it points one byte past the end of
    // the file.
    put32(offset_beyond_size, 10, uint32_t(good.size()) + 1);
    std::vector<uint8_t> not_bm = good;
    not_bm[1] = 'N';
    // The third file has 13 bytes, one fewer than the 14-byte file header.
    const std::vector<uint8_t> bad_files[] = {offset_beyond_size, not_bm,
                                              std::vector<uint8_t>(good.begin(), good.begin() + 13)};
    for (const std::vector<uint8_t>& bad : bad_files) {
        std::string path = temp_file("bad_file_header.bmp", bad);
        BITMAPV5HEADER bad_header;
        EXPECT_EQ(bmp_load8_header(path.c_str(), &bad_header), 1);
        // The data call may change the record it is given, as it does with the height, so each
        // file gets its own copy.
        BITMAPV5HEADER copy = h;
        EXPECT_EQ(bmp_load8_data(path.c_str(), &copy, pixels.data(), nullptr, -1, 0), 1);
    }
    EXPECT_EQ(bmp_load8_header("/nonexistent/velmora.bmp", &h), 1);
    EXPECT_EQ(bmp_load8_data("/nonexistent/velmora.bmp", &h, pixels.data(), nullptr, -1, 0), 1);
    EXPECT_EQ(bmp_load8_header(good_path.c_str(), nullptr), 1);
    EXPECT_EQ(bmp_load8_data(good_path.c_str(), nullptr, pixels.data(), nullptr, -1, 0), 1);
}

TEST(BmpLoad, HeaderIsClearedEvenWhenItFails) {
    BITMAPV5HEADER h;
    // The record is filled with a non-zero pattern, so the zeros checked below can come only from
    // the call, even though there is no file to open.
    std::memset(&h, 0x5A, sizeof h);
    EXPECT_EQ(bmp_load8_header("/nonexistent/velmora.bmp", &h), 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&h);
    for (size_t i = 0; i < sizeof h; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(BmpLoad, FileShorterThanItsRowsFailsTheDataCall) {
    bmp_layout_t layout;
    layout.width = 6;
    layout.height = 6;
    std::vector<uint8_t> file = make_bmp(layout, test_image(6, 6));
    // Rows of 6 pixels take 8 bytes with padding, so 10 bytes are the whole last row and the two
    // padding bytes before it. The header and colour table stay intact, which is why the header
    // call still succeeds.
    file.resize(file.size() - 10);  // inside the last row
    loaded_t got = load(temp_file("short_rows.bmp", file));
    EXPECT_EQ(got.header_result, 0);
    EXPECT_EQ(got.data_result, 1);
}

TEST(BmpLoad, MissingPaddingAfterTheLastRowIsNotAnError) {
    bmp_layout_t layout;
    layout.width = 6;
    layout.height = 3;
    std::vector<uint8_t> file = make_bmp(layout, test_image(6, 3));
    // Takes away exactly the two padding bytes of the last 6-pixel row, so the file ends on its
    // last pixel.
    file.resize(file.size() - 2);
    loaded_t got = load(temp_file("no_last_pad.bmp", file));
    ASSERT_EQ(got.data_result, 0);
    EXPECT_EQ(got.pixels, test_image(6, 3));
}

// The caller sized its buffer from the record; a record that disagrees with the file
// must still never make the reader write past that size.
TEST(BmpLoad, DataCallWritesOnlyWhatTheCallersRecordAllows) {
    bmp_layout_t layout;
    layout.width = 16;
    layout.height = 16;
    std::string path = temp_file("big.bmp", make_bmp(layout, test_image(16, 16)));
    BITMAPV5HEADER h;
    ASSERT_EQ(bmp_load8_header(path.c_str(), &h), 0);
    // The record now says 3 x 2 while the file holds 16 x 16. The buffer has room for those 6
    // pixels, with the guard right behind, and the negative height counts as two rows.
    h.bV5Width = 3;
    h.bV5Height = -2;
    std::vector<uint8_t> buffer(6 + GUARD, 0xEE);
    EXPECT_EQ(bmp_load8_data(path.c_str(), &h, buffer.data(), nullptr, -1, 0), 0);
    for (size_t i = 6; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << i;

    // The data call has to check the record's sides itself, on both axes and for both signs of the
    // height, because the caller may have changed them since the header call.
    const int32_t bad_sides[][2] = {{0, 4}, {-3, 4}, {BMP_MAX_SIDE + 1, 1}, {4, -BMP_MAX_SIDE - 1},
                                    {4, INT32_MIN}};
    for (const auto& side : bad_sides) {
        BITMAPV5HEADER bad = h;
        bad.bV5Width = side[0];
        bad.bV5Height = side[1];
        EXPECT_EQ(bmp_load8_data(path.c_str(), &bad, buffer.data(), nullptr, -1, 0), 1)
            << side[0] << " x " << side[1];
    }
    // The file is still an 8-bit one and the sides were accepted above, so the refusal comes from
    // the record's bit count.
    BITMAPV5HEADER not_8bit = h;
    not_8bit.bV5BitCount = 24;
    EXPECT_EQ(bmp_load8_data(path.c_str(), &not_8bit, buffer.data(), nullptr, -1, 0), 1);
}

TEST(BmpLoad, OS2CoreHeaderIsRefused) {
    // 12-byte core header: 16-bit width and height, planes, bit count, 3-byte colours.
    std::vector<uint8_t> f(14 + 12 + 3 * 256 + 8 * 8, 0);
    put16(f, 0, 0x4D42);
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, 14 + 12 + 3 * 256);
    put32(f, 14, 12);
    // The two sides are 16 bits each. Read as a longer header's 32-bit width at offset 18, they
    // would run together into 8 + 8 * 65536 = 524296.
    put16(f, 18, 8);
    put16(f, 20, 8);
    put16(f, 22, 1);
    put16(f, 24, 8);
    // Colour bytes that would read as planes 1, 8 bits, no compression at the later offsets.
    put16(f, 26, 1);
    put16(f, 28, 8);
    BITMAPV5HEADER h;
    EXPECT_EQ(bmp_load8_header(temp_file("core.bmp", f).c_str(), &h), 1);
}

// ---- ImageMagick as a peer --------------------------------------------------------------

constexpr const char* CONVERT = "/usr/bin/convert";

bool have_convert() { return access(CONVERT, X_OK) == 0; }

// GTEST_SKIP returns from the function it stands in, so this must be used in the test body itself;
// in a helper it would leave only the helper.
#define REQUIRE_CONVERT()                                                                  \
    if (!have_convert())                                                                   \
    GTEST_SKIP() << CONVERT << " is missing: install ImageMagick (apt-get install -y "     \
                    "imagemagick) for the peer checks"

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// The command goes through the shell, which is why the callers put their paths in single quotes.
// Any exit status but 0 counts as failure.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A 7 x 5 picture (rows of 7 bytes need one padding byte) in 23 colours, more than a
// 4-bit file can hold, so ImageMagick writes 8 bits per pixel.
constexpr int PEER_W = 7, PEER_H = 5;

// The colour is packed as 0xRRGGBB. Pixel (1, 0) has i = 3, giving red 33, green 159 and blue 234,
// or 0x219FEA. Blue falls by 7 for each step of i, from 255 to 101, so the 23 colours all differ.
uint32_t peer_colour(int x, int y) {
    uint32_t i = uint32_t(x * 3 + y * 5) % 23;
    return (i * 11 % 256) << 16 | (i * 53 % 256) << 8 | (255 - i * 7);
}

// A binary PPM holds three bytes per pixel, red first and top row first. The header text counts
// too, because the peer test compares this file byte for byte with the one convert writes back.
std::string write_peer_ppm() {
    std::string ppm = "P6\n" + std::to_string(PEER_W) + " " + std::to_string(PEER_H) + "\n255\n";
    for (int y = 0; y < PEER_H; ++y)
        for (int x = 0; x < PEER_W; ++x) {
            uint32_t c = peer_colour(x, y);
            ppm += char(c >> 16);
            ppm += char(c >> 8);
            ppm += char(c);
        }
    return temp_file("peer.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
}

// Checks a load against the picture: each pixel's palette entry is its colour.
void expect_peer_picture(const loaded_t& got) {
    // These checks end only this helper, not the calling test. They must come first, because the
    // loop below indexes the pixels by the expected size.
    ASSERT_EQ(got.header_result, 0);
    ASSERT_EQ(got.data_result, 0);
    ASSERT_EQ(got.header.bV5Width, PEER_W);
    ASSERT_EQ(got.header.bV5Height, PEER_H);
    for (int y = 0; y < PEER_H; ++y)
        for (int x = 0; x < PEER_W; ++x)
            EXPECT_EQ(got.palette[got.pixels[size_t(y) * PEER_W + x]] & 0xFFFFFF, peer_colour(x, y))
                << "pixel " << x << ", " << y;
}

// The same file with its rows stored top first: height negated, rows reversed.
std::vector<uint8_t> as_top_down(const std::vector<uint8_t>& bottom_up, int width, int rows) {
    std::vector<uint8_t> f = bottom_up;
    // Bytes promote to int, so the top one is made unsigned before the shift; a value of 128 or
    // more would otherwise reach the sign bit.
    const uint32_t offset = f[10] | f[11] << 8 | f[12] << 16 | uint32_t(f[13]) << 24;
    // Rounds up to a multiple of four: 7 pixels give (7 + 3) / 4 * 4 = 8 bytes.
    const size_t stride = (size_t(width) + 3) / 4 * 4;
    put32(f, 22, uint32_t(-rows));
    // Rows are copied from the untouched original into the copy, so none is overwritten before it
    // is read. With five rows, row 0 takes file row 4, and padding moves along with its row.
    for (int r = 0; r < rows; ++r)
        std::memcpy(&f[offset + r * stride], &bottom_up[offset + (rows - 1 - r) * stride], stride);
    return f;
}

TEST(BmpLoadPeer, ImageMagickFilesReadBackToTheSamePixels) {
    REQUIRE_CONVERT();
    struct flavour_t {
        const char* name;
        uint32_t info_size;
    };
    // The name serves as the format prefix on convert's output path and as part of the file name;
    // the number is the header size that format must turn out to have.
    const flavour_t flavours[] = {{"BMP3", 40}, {"BMP", 124}};
    const std::string ppm = write_peer_ppm();
    for (const flavour_t& fl : flavours) {
        SCOPED_TRACE(fl.name);
        const std::string bmp = temp_path(std::string("peer_") + fl.name + ".bmp");
        // Palette type without compression asks for the one kind of file the reader accepts:
        // indexed colours stored plainly.
        ASSERT_TRUE(run(std::string(CONVERT) + " '" + ppm + "' -type Palette -compress None " +
                        fl.name + ":'" + bmp + "'"));
        loaded_t bottom_up = load(bmp);
        EXPECT_EQ(bottom_up.header.bV5Size, fl.info_size);
        EXPECT_EQ(bottom_up.header.bV5BitCount, 8);
        expect_peer_picture(bottom_up);

        // ImageMagick 6 writes only bottom-up files; it reads top-down ones, so the
        // top-down copy is checked against both readers.
        const std::string top_down =
            temp_file(std::string("peer_td_") + fl.name + ".bmp",
                      as_top_down(read_file(bmp), PEER_W, PEER_H));
        // The same check fits both copies, since flip -1 gives the top row first and the height
        // reads positive after the data call.
        expect_peer_picture(load(top_down));
        const std::string back = temp_path("peer_back.ppm");
        ASSERT_TRUE(run(std::string(CONVERT) + " '" + top_down + "' PPM:'" + back + "'"));
        // The whole files are compared, so convert must have read the reversed rows and negative
        // height as the same picture.
        EXPECT_EQ(read_file(back), read_file(ppm));
    }
}

TEST(BmpLoadPeer, ImageMagickOS2FileIsRefused) {
    REQUIRE_CONVERT();
    const std::string ppm = write_peer_ppm();
    const std::string bmp = temp_path("peer_BMP2.bmp");
    ASSERT_TRUE(run(std::string(CONVERT) + " '" + ppm + "' -type Palette -compress None BMP2:'" +
                    bmp + "'"));
    // at() throws when the file is too short or could not be read, so a missing header fails the
    // test here.
    ASSERT_EQ(read_file(bmp).at(14), 12);  // the core header indeed
    BITMAPV5HEADER h;
    EXPECT_EQ(bmp_load8_header(bmp.c_str(), &h), 1);
}

}  // namespace
