// The LZ4 frame unpacker: frames built byte by byte for the header rules, sequences and
// edge cases; frames from liblz4 and from the lz4 command for the real-world variants.
#include <gtest/gtest.h>
#include <unistd.h>
#include <lz4.h>
#include <lz4frame.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/unlz4.h"

namespace {

typedef std::vector<uint8_t> bytes;

struct result_t {
    uint32_t code;
    bytes out;
    // Kept apart from out, which is empty both for a null buffer and for a buffer with no data in
    // it.
    bool out_null;
    std::string err;
};

unlz4_context_t g_ctx;  // large: one for all tests, as the player keeps one

// Runs one unpack on the shared context and copies out what the tests compare. The file stays
// open, so whoever opened it closes it, and a null file can be passed.
result_t unpack_file(FILE* f) {
    g_ctx.file = f;
    testing::internal::CaptureStderr();
    result_t r;
    r.code = unlz4_decompress(&g_ctx);
    r.err = testing::internal::GetCapturedStderr();
    r.out_null = g_ctx.out == nullptr;
    if (g_ctx.out) r.out.assign(g_ctx.out, g_ctx.out + g_ctx.out_size);
    // The output buffer belongs to the caller after the unpack. Clearing the pointer keeps the
    // next run from seeing or freeing a stale one.
    free(g_ctx.out);
    g_ctx.out = nullptr;
    return r;
}

result_t unpack(const bytes& frame) {
    // fmemopen may refuse a size of zero, so an empty temporary file stands for the empty frame.
    // The const_cast is harmless to the frame because the stream is opened for reading.
    FILE* f = frame.empty() ? tmpfile() : fmemopen(const_cast<uint8_t*>(frame.data()), frame.size(), "rb");
    result_t r = unpack_file(f);
    fclose(f);
    return r;
}

// Appends in little-endian order, as the LZ4 frame format stores its numbers: 0x184D2204 becomes
// 04 22 4D 18.
void put32(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// A frame header: magic, FLG, BD, the content size when FLG asks for it, a dictionary id
// when FLG asks for it, and a header checksum byte (not verified, so any value).
bytes frame_header(uint8_t flg, uint64_t content_size) {
    bytes b;
    put32(b, 0x184D2204);
    b.push_back(flg);
    // Block size code 4, a maximum of 64 KB. Some blocks built below unpack to more than that and
    // are still expected to succeed.
    b.push_back(0x40);
    if (flg & 0x08) {
        put32(b, uint32_t(content_size));
        put32(b, uint32_t(content_size >> 32));
    }
    if (flg & 0x01) put32(b, 0xDEADBEEF);
    b.push_back(0xA5);
    return b;
}

// LZ4 sequences written by hand. Lengths above the token's nibble go in extra bytes.
struct seq_writer {
    bytes b;
    // Each 255 means that another byte follows, so the list has to end with a byte below 255: a
    // rest of 300 gives 255, 45 and a rest of exactly 255 gives 255, 0.
    void length_bytes(uint32_t rest) {
        while (rest >= 255) {
            b.push_back(255);
            rest -= 255;
        }
        b.push_back(uint8_t(rest));
    }
    // match_len must be at least 4, since the format stores the length minus 4 and the unsigned
    // subtraction would wrap below that. The order of the parts is fixed: token, extra literal
    // length, literals, offset, extra match length.
    void seq(const bytes& lit, uint16_t offset, uint32_t match_len) {
        const uint32_t ml = match_len - 4;
        const uint32_t ln = uint32_t(lit.size());
        b.push_back(uint8_t((ln < 15 ? ln : 15) << 4 | (ml < 15 ? ml : 15)));
        if (ln >= 15) length_bytes(ln - 15);
        b.insert(b.end(), lit.begin(), lit.end());
        b.push_back(uint8_t(offset));
        b.push_back(uint8_t(offset >> 8));
        if (ml >= 15) length_bytes(ml - 15);
    }
    // The closing sequence of a block has literals and no offset. Nothing in the token marks it;
    // the end of the block does, so nothing may be appended to b after this.
    void last(const bytes& lit) {
        const uint32_t ln = uint32_t(lit.size());
        b.push_back(uint8_t((ln < 15 ? ln : 15) << 4));
        if (ln >= 15) length_bytes(ln - 15);
        b.insert(b.end(), lit.begin(), lit.end());
    }
};

void add_block(bytes& frame, const bytes& block, bool uncompressed = false) {
    // The top bit of the block size marks data that is stored as it is, and the other bits hold
    // the size.
    put32(frame, uint32_t(block.size()) | (uncompressed ? 0x80000000u : 0));
    frame.insert(frame.end(), block.begin(), block.end());
}

bytes text(const char* s) { return bytes(s, s + strlen(s)); }

// Test data with the traits of packed modules: runs, repeats near and far, and stretches
// that do not compress.
bytes sample_data(size_t size, uint32_t seed) {
    // The same size and seed give the same bytes on each run, so a failure can be repeated.
    bytes d;
    d.reserve(size);
    uint32_t x = seed;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the upper half is used.
        // Results are therefore at most 65535.
        return x >> 16;
    };
    while (d.size() < size) {
        const uint32_t kind = rnd() % 4;
        const size_t len = 1 + rnd() % 300;
        // Until 64 bytes exist, noise is forced, so that the copies below have something to refer
        // to.
        if (kind == 0 || d.size() < 64) {
            for (size_t i = 0; i < len; i++) d.push_back(uint8_t(rnd()));
        } else if (kind == 1) {
            d.insert(d.end(), len, uint8_t(rnd() % 3));
        } else {
            const size_t back = 1 + rnd() % (d.size() < 70000 ? d.size() : 70000);
            const size_t from = d.size() - back;
            // Copied byte by byte because len may exceed back, in which case the loop reads bytes
            // it has just appended.
            for (size_t i = 0; i < len; i++) d.push_back(d[from + i]);
        }
    }
    // The last stretch may run past the requested size by up to 299 bytes.
    d.resize(size);
    return d;
}

bytes lz4f_frame(const bytes& data, LZ4F_blockSizeID_t block, LZ4F_blockMode_t mode, bool content_size,
                 bool content_checksum, bool block_checksum) {
    LZ4F_preferences_t prefs;
    memset(&prefs, 0, sizeof(prefs));
    prefs.frameInfo.blockSizeID = block;
    prefs.frameInfo.blockMode = mode;
    // Zero tells the library that the size is unknown, and it then leaves the field out of the
    // header.
    prefs.frameInfo.contentSize = content_size ? data.size() : 0;
    prefs.frameInfo.contentChecksumFlag = content_checksum ? LZ4F_contentChecksumEnabled : LZ4F_noContentChecksum;
    prefs.frameInfo.blockChecksumFlag = block_checksum ? LZ4F_blockChecksumEnabled : LZ4F_noBlockChecksum;
    bytes out(LZ4F_compressFrameBound(data.size(), &prefs));
    const size_t n = LZ4F_compressFrame(out.data(), out.size(), data.data(), data.size(), &prefs);
    EXPECT_FALSE(LZ4F_isError(n));
    out.resize(n);
    return out;
}

// Gives a bare compressed block without its size; add_block puts the size in front, which is the
// layout legacy frames use too.
bytes legacy_block(const bytes& data) {
    bytes block(LZ4_compressBound(int(data.size())));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(block.data()),
                                       int(data.size()), int(block.size()));
    EXPECT_GT(n, 0);
    block.resize(size_t(n));
    return block;
}

// ---- Header rules ----------------------------------------------------------------------

TEST(Unlz4, ContentSizeFrameUnpacksToItsContent) {
    const bytes content = text("register dumps repeat, register dumps repeat");
    // 0x68 is version 1 with independent blocks and a content size. The others change one bit
    // each: 0x6C adds a content checksum, 0x69 a dictionary id, 0x78 block checksums, and 0x48
    // links the blocks.
    for (uint8_t flg : {uint8_t(0x68), uint8_t(0x6C), uint8_t(0x69), uint8_t(0x78), uint8_t(0x48)}) {
        SCOPED_TRACE(flg);
        bytes f = frame_header(flg, content.size());
        seq_writer s;
        // 23 literals and a match of 21 from 23 bytes back make the 44 bytes of content. Both
        // lengths overflow the token, which is 0xFF: the extra bytes are 23 - 15 = 8 and 21 - 4 -
        // 15 = 2.
        s.seq(text("register dumps repeat, "), 23, 21);
        add_block(f, s.b);
        if (flg & 0x10) put32(f, 0x12345678);  // block checksum, skipped
        // A block size of zero is the end mark.
        put32(f, 0);
        if (flg & 0x04) put32(f, 0x9ABCDEF0);  // content checksum, skipped
        const result_t r = unpack(f);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.out, content);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Unlz4, RefusedHeadersPrintTheirMessage) {
    // The first header has version 1 but no size flag. The next two set that flag and differ in
    // the version bits, 2 and 0, so only the version can be the reason. The fourth has a single
    // wrong byte in the magic.
    struct {
        bytes frame;
        const char* err;
    } cases[] = {
        {frame_header(0x40, 0), "no content size in LZ4 header\n\n"},
        {frame_header(0xA8, 10), "only LZ4 file format version 1 supported\n"},
        {frame_header(0x28, 10), "only LZ4 file format version 1 supported\n"},
        {{0x04, 0x22, 0x4D, 0x19, 0x68}, "invalid signature\n"},
        {text("OPM\x1a rest"), "invalid signature\n"},
    };
    for (const auto& c : cases) {
        const result_t r = unpack(c.frame);
        EXPECT_EQ(r.code, 0xFFFFFFFFu);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out_null);
    }
}

// A frame may declare up to the most a module holds; beyond it (the high half of the size
// included) it is refused before anything is allocated.
TEST(Unlz4, ContentSizeUpToTheModuleLimit) {
    bytes at = frame_header(0x68, UNLZ4_MAX_CONTENT);
    seq_writer s;
    // One literal, a match of the limit minus 2 and the closing byte add up to exactly the limit.
    s.seq(text("z"), 1, UNLZ4_MAX_CONTENT - 2);
    s.last(text("!"));
    add_block(at, s.b);
    put32(at, 0);
    const result_t r = unpack(at);
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(r.out.size(), size_t(UNLZ4_MAX_CONTENT));
    EXPECT_EQ(r.out[UNLZ4_MAX_CONTENT / 2], 'z');
    EXPECT_EQ(r.out.back(), '!');

    // The last case has 10 in its low half, so a check that looked at 32 bits alone would let it
    // through.
    struct {
        uint64_t declared;
        const char* err;
    } cases[] = {
        {UNLZ4_MAX_CONTENT + 1ull, "content size 16777217 larger than the 16777216 bytes a module may hold\n"},
        {0xFFFFFFFFull, "content size 4294967295 larger than the 16777216 bytes a module may hold\n"},
        {1ull << 32 | 10, "content size 4294967306 larger than the 16777216 bytes a module may hold\n"},
    };
    for (const auto& c : cases) {
        bytes f = frame_header(0x68, c.declared);
        // The sequences go in without a block size, which does not matter because the header is
        // refused first.
        f.insert(f.end(), s.b.begin(), s.b.end());
        const result_t refused = unpack(f);
        EXPECT_EQ(refused.code, 0xFFFFFFFFu) << c.declared;
        EXPECT_EQ(refused.err, c.err);
        EXPECT_TRUE(refused.out_null);
    }
}

// ---- Blocks and sequences --------------------------------------------------------------

TEST(Unlz4, UncompressedBlockIsCopied) {
    bytes content;
    for (int i = 0; i < 100; i++) content.push_back(uint8_t(i * 7));
    bytes f = frame_header(0x68, content.size());
    add_block(f, content, true);
    put32(f, 0);
    const result_t r = unpack(f);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out, content);
}

TEST(Unlz4, OffsetOneMatchRepeatsThePreviousByte) {
    bytes f = frame_header(0x68, 22);
    seq_writer s;
    // Two literals and 20 copies of the last one make the declared 22 bytes: one x and 21 y.
    s.seq(text("xy"), 1, 20);
    add_block(f, s.b);
    put32(f, 0);
    const result_t r = unpack(f);
    EXPECT_EQ(r.code, 0u);
    bytes want = text("x");
    want.insert(want.end(), 21, 'y');
    EXPECT_EQ(r.out, want);
}

TEST(Unlz4, OverlappingMatchesRepeatTheirPattern) {
    // Offsets below the length, short (fast path) and long (pattern copy).
    for (uint32_t len : {5u, 18u, 19u, 300u, 70000u}) {
        for (uint16_t offset : {2, 3, 7, 10}) {
            const bytes lit = text("0123456789");
            const bytes tail = sample_data(40, len);
            bytes want = lit;
            // The expected data is built one byte at a time, so a match longer than its offset
            // reads bytes it has just produced. The tail after it would show a match that ended
            // too early or too late.
            for (uint32_t i = 0; i < len; i++) want.push_back(want[want.size() - offset]);
            want.insert(want.end(), tail.begin(), tail.end());
            bytes f = frame_header(0x68, want.size());
            seq_writer s;
            s.seq(lit, offset, len);
            s.last(tail);
            add_block(f, s.b);
            put32(f, 0);
            const result_t r = unpack(f);
            ASSERT_EQ(r.code, 0u) << len << " " << offset;
            EXPECT_EQ(r.out, want) << len << " " << offset;
        }
    }
}

TEST(Unlz4, MatchesReachAcrossTheWindowWrap) {
    // 65530 bytes of literals, then a match that crosses index 65536, then a match whose
    // source lies before the wrap while its destination lies after it.
    bytes lit = sample_data(65530, 7);
    bytes want = lit;
    auto match = [&want](uint32_t offset, uint32_t len) {
        for (uint32_t i = 0; i < len; i++) want.push_back(want[want.size() - offset]);
    };
    seq_writer s;
    // The match fills positions 65530 to 65729, so the wrap falls six bytes into it.
    s.seq(lit, 100, 200);
    match(100, 200);
    // After the four literals the output stands at 65734, so the source starts at 5734 while the
    // destination has wrapped to window index 198.
    s.seq(text("tail"), 60000, 5000);
    want.insert(want.end(), {'t', 'a', 'i', 'l'});
    match(60000, 5000);
    // 65535 is the largest offset the 16-bit field can hold. The match starts at position 70735,
    // window index 5199, and reads from 5200, so the source is just one index ahead of the bytes
    // being overwritten.
    s.seq(text("z"), 65535, 40);
    want.push_back('z');
    match(65535, 40);
    s.last(text("end."));
    want.insert(want.end(), {'e', 'n', 'd', '.'});
    bytes f = frame_header(0x68, want.size());
    add_block(f, s.b);
    put32(f, 0);
    const result_t r = unpack(f);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(r.out, want);
}

TEST(Unlz4, OffsetZeroIsReportedAndDecodingGoesOn) {
    bytes f = frame_header(0x68, 10);
    seq_writer s;
    s.seq(text("AB"), 0, 4);
    s.last(text("CDEF"));
    add_block(f, s.b);
    put32(f, 0);
    const result_t r = unpack(f);
    // Offset 0 is not valid in LZ4, yet the unpack counts as a success: the message on stderr is
    // the sole sign of it, and the output keeps its full length.
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.err, "invalid offset\n");
    // The match copies the window onto itself; a fresh window holds zeros.
    EXPECT_EQ(r.out, (bytes{'A', 'B', 0, 0, 0, 0, 'C', 'D', 'E', 'F'}));
}

TEST(Unlz4, HistoryDoesNotLeakFromAnEarlierFile) {
    const bytes first = sample_data(100000, 3);
    // 100000 bytes are more than the window holds, so this run overwrites it completely in the
    // shared context.
    ASSERT_EQ(unpack(lz4f_frame(first, LZ4F_max64KB, LZ4F_blockLinked, true, false, false)).code, 0u);
    // A match reaching before this frame's first byte.
    bytes f = frame_header(0x68, 9);
    seq_writer s;
    // At position 1 an offset of 1000 points before the start of the output. The zeros expected
    // below hold only if the window is cleared between files; otherwise bytes of the first file
    // would appear.
    s.seq(text("Q"), 1000, 4);
    s.last(text("WERT"));
    add_block(f, s.b);
    put32(f, 0);
    const result_t r = unpack(f);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out, (bytes{'Q', 0, 0, 0, 0, 'W', 'E', 'R', 'T'}));
}

// ---- Legacy frames ---------------------------------------------------------------------

TEST(Unlz4, LegacyFrameEndsAfterAShortBlock) {
    const bytes content = sample_data(200000, 11);
    bytes f;
    // The legacy magic is followed directly by a block size. There is no descriptor, so the rule
    // that a content size must be present does not apply.
    put32(f, 0x184C2102);
    add_block(f, legacy_block(content));
    // Bytes after the block are not read as another block.
    f.insert(f.end(), {0x04, 0x22, 0x4D, 0x18, 0xFF, 0xFF});
    const result_t r = unpack(f);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out, content);
}

TEST(Unlz4, LegacyFrameGoesOnAfterAFullBlock) {
    // 8 MiB is the full size of a legacy block. Only a block that unpacks to this much lets
    // another one follow; the 5000 bytes of the second one end the frame.
    bytes first(0x800000);
    for (size_t i = 0; i < first.size(); i++) first[i] = uint8_t((i / 1000) ^ (i % 7));
    const bytes second = sample_data(5000, 5);
    bytes f;
    put32(f, 0x184C2102);
    add_block(f, legacy_block(first));
    add_block(f, legacy_block(second));
    const result_t r = unpack(f);
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(r.out.size(), first.size() + second.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), r.out.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), r.out.begin() + first.size()));

    // A file that ends right after a full block is complete, not cut short.
    bytes whole;
    put32(whole, 0x184C2102);
    add_block(whole, legacy_block(first));
    const result_t w = unpack(whole);
    EXPECT_EQ(w.code, 0u);
    EXPECT_EQ(w.err, "");
    EXPECT_TRUE(w.out == first);
    // Cut inside the next block's size it is.
    whole.insert(whole.end(), {0x10, 0x00});
    const result_t cut = unpack(whole);
    EXPECT_EQ(cut.code, 0xFFFFFFFFu);
    EXPECT_EQ(cut.err, "out of data\n");
}

TEST(Unlz4, LegacyFrameLargerThanItsBufferFails) {
    const bytes full(0x800000, 0x55);
    const bytes block = legacy_block(full);
    bytes f;
    put32(f, 0x184C2102);
    // Running up to and including the quotient gives one block more than fits whole, so the output
    // exceeds the capacity whether or not that is a multiple of 8 MiB.
    for (uint32_t i = 0; i <= UNLZ4_LEGACY_CAPACITY / full.size(); i++) add_block(f, block);
    add_block(f, legacy_block(text("last")));
    const result_t r = unpack(f);
    EXPECT_EQ(r.code, 0xFFFFFFFFu);
    EXPECT_EQ(r.err, "data larger than the output buffer\n");
    EXPECT_TRUE(r.out_null);
}

// ---- Damaged frames --------------------------------------------------------------------

TEST(Unlz4, DataBeyondTheBufferFails) {
    // The buffer is the content size plus 1024 bytes; more data than that is refused.
    for (uint32_t extra : {1024u, 1025u, 70000u}) {
        const uint32_t declared = 100;
        bytes f = frame_header(0x68, declared);
        seq_writer s;
        // The literal, the match and the closing byte come to declared + extra. With 1024 the
        // 1124-byte buffer is filled exactly; with 1025 the match already fills it and the B has
        // no room.
        s.seq(text("A"), 1, declared + extra - 2);
        s.last(text("B"));
        add_block(f, s.b);
        put32(f, 0);
        const result_t r = unpack(f);
        if (extra <= 1024) {
            EXPECT_EQ(r.code, 0u);
            // The size reported is what was unpacked, not what the header declared.
            EXPECT_EQ(r.out.size(), declared + extra);
        } else {
            EXPECT_EQ(r.code, 0xFFFFFFFFu) << extra;
            EXPECT_EQ(r.err, "data larger than the output buffer\n");
            EXPECT_TRUE(r.out_null);
        }
    }
}

TEST(Unlz4, TruncatedFrameFailsWithOutOfData) {
    const bytes content = sample_data(50000, 9);
    // The header takes 15 bytes (magic 4, FLG, BD, size 8, checksum 1), so 16 cuts the first block
    // size and 21 the block data. The frame ends in a 4-byte end mark and a 4-byte checksum, hence
    // size - 8 and size - 2.
    const bytes f = lz4f_frame(content, LZ4F_max64KB, LZ4F_blockIndependent, true, true, false);
    // The whole frame has to unpack first, so that the failures below can be put down to the cuts.
    ASSERT_EQ(unpack(f).code, 0u);
    // Cut in the magic, the descriptor, a block size, a block, before the end mark and
    // inside the content checksum.
    for (size_t keep : {size_t(0), size_t(2), size_t(6), size_t(16), size_t(21), f.size() / 2, f.size() - 8,
                        f.size() - 2}) {
        const result_t r = unpack(bytes(f.begin(), f.begin() + keep));
        EXPECT_EQ(r.code, 0xFFFFFFFFu) << keep;
        EXPECT_EQ(r.err, "out of data\n") << keep;
        EXPECT_TRUE(r.out_null);
    }
}

TEST(Unlz4, NullFileIsOutOfData) {
    // A null file gives the same result as an empty one.
    const result_t r = unpack_file(nullptr);
    EXPECT_EQ(r.code, 0xFFFFFFFFu);
    EXPECT_EQ(r.err, "out of data\n");
}

// ---- Real frames -----------------------------------------------------------------------

TEST(Unlz4, LibraryFramesUnpack) {
    const bytes content = sample_data(600000, 1);
    bytes noise_data(100000);
    for (size_t i = 0; i < noise_data.size(); i++) noise_data[i] = uint8_t((i * 2654435761u) >> 13);
    const bytes& noise = noise_data;
    for (const bytes* data : {&content, &noise}) {
        for (LZ4F_blockSizeID_t block : {LZ4F_max64KB, LZ4F_max256KB, LZ4F_max1MB, LZ4F_max4MB}) {
            for (LZ4F_blockMode_t mode : {LZ4F_blockLinked, LZ4F_blockIndependent}) {
                // The two checksum options are tied to the block mode and to the 1 MB size, which
                // covers them with and without checksums and needs no further loops. The content
                // size is always on, as the unpacker refuses such frames without it.
                const bytes f = lz4f_frame(*data, block, mode, true, mode == LZ4F_blockLinked, block == LZ4F_max1MB);
                const result_t r = unpack(f);
                ASSERT_EQ(r.code, 0u) << block << " " << mode;
                EXPECT_TRUE(r.out == *data) << block << " " << mode;
                EXPECT_EQ(r.err, "");
            }
        }
    }
}

// Frames made by the lz4 command from a file this test writes.
class Unlz4Command : public testing::TestWithParam<const char*> {};

// Per process: ctest runs the cases of this suite side by side.
std::string temp_path(const char* name) {
    return testing::TempDir() + "unlz4_" + std::to_string(getpid()) + "_" + name;
}

TEST_P(Unlz4Command, UnpacksToTheOriginal) {
    const bytes content = sample_data(300000, 21);
    const std::string in = temp_path("in.bin"), packed = temp_path("in.lz4");
    FILE* f = fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    // Closing flushes the data to disk before the command reads it.
    fclose(f);
    const std::string cmd = std::string("lz4 -q -f ") + GetParam() + " " + in + " " + packed;
    // The lz4 command has to be installed: without it the shell returns a nonzero status and the
    // test fails instead of being skipped.
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    f = fopen(packed.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const result_t r = unpack_file(f);
    fclose(f);
    ASSERT_EQ(r.code, 0u) << cmd << ": " << r.err;
    EXPECT_TRUE(r.out == content) << cmd;
}

// -l writes a legacy frame, which has no size field, so it goes without --content-size. -BD links
// the blocks, -BX adds block checksums, and -B4 to -B7 choose block sizes from 64 KB to 4 MB.
INSTANTIATE_TEST_SUITE_P(Variants, Unlz4Command,
                         testing::Values("--content-size", "--content-size -BD", "--content-size -BX",
                                         "--content-size --no-frame-crc", "--content-size -B4", "--content-size -B5",
                                         "--content-size -B6", "--content-size -B7", "--content-size -9 -BD",
                                         "-l"));

TEST(Unlz4, CommandFrameWithoutContentSizeIsRefused) {
    const std::string in = temp_path("plain.bin"), packed = temp_path("plain.lz4");
    FILE* f = fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("no content size here", f);
    fclose(f);
    // The size is switched off explicitly, so the test does not depend on the command's default.
    ASSERT_EQ(system(("lz4 -q -f --no-content-size " + in + " " + packed).c_str()), 0);
    f = fopen(packed.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const result_t r = unpack_file(f);
    fclose(f);
    EXPECT_EQ(r.code, 0xFFFFFFFFu);
    EXPECT_EQ(r.err, "no content size in LZ4 header\n\n");
}

}  // namespace
