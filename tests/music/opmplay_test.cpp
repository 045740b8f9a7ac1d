// The OPM loader and decoder: modules built in memory by a few lines of helper code,
// played tick by tick on the virtual PC; the chip writes are read back from the recording
// bus (base+2/base+3/base+1) and compared with annotated per-tick traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "machine/machine.h"
#include "music/opmplay.h"
#include "support/opmimage.h"

namespace {

typedef std::vector<uint8_t> bytes;
typedef std::vector<std::string> trace_t;

typedef opm_module_t module_t;

std::string fmt(const char* f, unsigned a, unsigned b = 0, unsigned c = 0) {
    char buf[64];
    snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

class Opmplay : public testing::Test {
protected:
    void SetUp() override {
        machine_init(machine_options_t{});
        mainprops_reset();
    }
    void TearDown() override { machine_shutdown(); }

    // Loads the image in place, as the player does.
    int load(const bytes& image_bytes) { return tracer.load(image_bytes); }
    // The chip writes since the last call, as "RRR VV".
    std::vector<std::string> chip_writes() { return tracer.chip_writes(); }
    // n ticks as "T RRR VV" lines, "T end" and "T error".
    trace_t play(int n) { return tracer.play(n); }

    opm_tracer_t tracer;
    opmplay_context_t& ctx = tracer.ctx;
    const bytes& image = tracer.image;
};

// ---- Loader ------------------------------------------------------------------------------

TEST_F(Opmplay, LoaderRefusesBadImages) {
    const bytes good = module_t().image();
    bytes bad_magic = good;
    bad_magic[3] = 0x1B;
    bytes zero_divisor = good;
    zero_divisor[8] = zero_divisor[9] = 0;
    bytes past_end = good;
    past_end[12 + 4 * 18] += 1;  // the last stream one byte longer than the image holds
    bytes huge = good;
    for (int i = 12; i < 88; i++) huge[i] = 0xFF;  // sizes whose sum wraps 32 bits
    struct {
        bytes image;
        int code;
    } cases[] = {
        {bytes(good.begin(), good.begin() + 11), OPMPLAY_ERR_IO},
        {bytes(good.begin(), good.begin() + 12), OPMPLAY_ERR_IO},
        {bytes(good.begin(), good.begin() + 87), OPMPLAY_ERR_IO},
        {bytes(good.begin(), good.end() - 1), OPMPLAY_ERR_IO},
        {bad_magic, OPMPLAY_ERR_FORMAT},
        {zero_divisor, OPMPLAY_ERR_FORMAT},
        {past_end, OPMPLAY_ERR_IO},
        {huge, OPMPLAY_ERR_IO},
        {good, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.image), c.code) << c.image.size();
        if (c.code != 0) {
            // A refused module leaves a decoder that ticks silently and never ends.
            EXPECT_EQ(play(70), trace_t{});
            EXPECT_EQ(ctx.frame, 70u);
        }
    }
    // The copying loader refuses sizes beyond the image before it allocates anything.
    for (const bytes* b : {&past_end, &huge}) {
        opmplay_io_t mem = {OPMPLAY_IO_MEMORY, const_cast<uint8_t*>(b->data()), uint32_t(b->size()), 0, nullptr, nullptr};
        opmplay_init(&ctx);
        ASSERT_EQ(opmplay_load_header(&ctx, &mem), 0);
        EXPECT_EQ(opmplay_load_module(&ctx, &mem), OPMPLAY_ERR_IO);
        for (const opmplay_channel_context_t& ch : ctx.channel) EXPECT_EQ(ch.data, nullptr);
    }
}

TEST_F(Opmplay, LoaderChecksItsArguments) {
    bytes img = module_t().image();
    opmplay_io_t no_read = {OPMPLAY_IO_USER, img.data(), uint32_t(img.size()), 0, nullptr, opmplay_mem_seek};
    opmplay_io_t no_seek = {OPMPLAY_IO_USER, img.data(), uint32_t(img.size()), 0, opmplay_mem_read, nullptr};
    opmplay_io_t type4 = {4, img.data(), uint32_t(img.size()), 0, opmplay_mem_read, opmplay_mem_seek};
    EXPECT_EQ(opmplay_load_header(&ctx, &no_read), OPMPLAY_ERR_BAD_IO_TYPE);
    EXPECT_EQ(opmplay_load_header(&ctx, &no_seek), OPMPLAY_ERR_BAD_IO_TYPE);
    EXPECT_EQ(opmplay_load_header(&ctx, &type4), OPMPLAY_ERR_BAD_IO_TYPE);
    EXPECT_EQ(opmplay_init(nullptr), OPMPLAY_ERR_NULLPTR);
    EXPECT_EQ(opmplay_load_header(nullptr, &type4), OPMPLAY_ERR_NULLPTR);
    EXPECT_EQ(opmplay_load_header(&ctx, nullptr), OPMPLAY_ERR_NULLPTR);
    EXPECT_EQ(opmplay_load_module(nullptr, &type4), OPMPLAY_ERR_NULLPTR);
    EXPECT_EQ(opmplay_load_module(&ctx, nullptr), OPMPLAY_ERR_NULLPTR);

    // The memory reader and seeker.
    opmplay_io_t mem = {OPMPLAY_IO_MEMORY, img.data(), 20, 0, nullptr, nullptr};
    uint8_t buf[32];
    EXPECT_EQ(opmplay_mem_seek(&mem, 20), 0u);
    EXPECT_EQ(opmplay_mem_seek(&mem, 21), uint32_t(OPMPLAY_ERR_IO));
    EXPECT_EQ(mem.pos, 20u);
    EXPECT_EQ(opmplay_mem_seek(&mem, 8), 0u);
    EXPECT_EQ(opmplay_mem_read(&mem, buf, 13), uint32_t(OPMPLAY_ERR_IO));
    EXPECT_EQ(mem.pos, 8u);
    EXPECT_EQ(opmplay_mem_read(&mem, buf, 12), 12u);
    EXPECT_EQ(mem.pos, 20u);
    EXPECT_EQ(buf[0], 0xAE);  // timer divisor 19886 = 0x4DAE
    EXPECT_EQ(buf[1], 0x4D);
    EXPECT_EQ(opmplay_mem_read(&mem, nullptr, 1), uint32_t(OPMPLAY_ERR_NULLPTR));
    EXPECT_EQ(opmplay_mem_read(nullptr, buf, 1), uint32_t(OPMPLAY_ERR_NULLPTR));
    EXPECT_EQ(opmplay_mem_seek(nullptr, 0), uint32_t(OPMPLAY_ERR_NULLPTR));
}

TEST_F(Opmplay, InPlaceStreamsLieWhereTheTableSays) {
    module_t m;
    m.channel(0) = {0x00, 0x11, 0xFF, 0xFE};
    m.channel(1) = {};  // empty: starts where channel 2's stream starts
    m.channel(2) = {0x00, 0x22, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    EXPECT_EQ(ctx.flags, OPMPLAY_FLAG_INPLACE);
    EXPECT_EQ(ctx.header.timer_divisor, 19886);
    size_t offset = 88;
    for (int k = 0; k < 19; k++) {
        EXPECT_EQ(ctx.channel[k].data, image.data() + offset) << k;
        EXPECT_EQ(ctx.channel[k].pos, ctx.channel[k].data);
        EXPECT_EQ(ctx.channel[k].delay_count, 1);
        offset += m.stream[k].size();
    }
    EXPECT_EQ(ctx.channel[2].data, ctx.channel[3].data);
    // Freeing a module used in place leaves the caller's image alone.
    EXPECT_EQ(opmplay_free(&ctx), 0);
    EXPECT_EQ(ctx.channel[1].data, image.data() + 88 + m.stream[0].size());
}

TEST_F(Opmplay, HeaderIsReadFromTheCurrentPosition) {
    bytes img = {1, 2, 3, 4, 5};
    module_t m;
    m.divisor = 1234;
    const bytes mod = m.image();
    img.insert(img.end(), mod.begin(), mod.end());
    opmplay_io_t mem = {OPMPLAY_IO_MEMORY, img.data(), uint32_t(img.size()), 5, nullptr, nullptr};
    ASSERT_EQ(opmplay_load_header(&ctx, &mem), 0);
    EXPECT_EQ(ctx.header.timer_divisor, 1234);
    EXPECT_EQ(mem.pos, 17u);
}

// Every source gives the same module: in place, copied, from a file, through callbacks.
TEST_F(Opmplay, AllSourcesPlayTheSame) {
    module_t m;
    m.channel(0) = {0x00, 0x11, 0xC1, 0xFF, 0x02, 0x33, 0xFF, 0xFE};
    m.channel(17) = {0xF1, 0xFF, 0xF0, 0xFE};
    const bytes img = m.image();
    ASSERT_EQ(load(img), 0);
    const trace_t want = play(5);
    ASSERT_EQ(want, (trace_t{"0 000 11", "0 252 01", "0 253 01", "1 252 00", "1 253 00", "2 002 33"}));

    FILE* f = tmpfile();
    fwrite(img.data(), 1, img.size(), f);
    rewind(f);
    struct user_t {
        static uint32_t read(opmplay_io_t* io, void* d, uint32_t n) { return opmplay_mem_read(io, d, n); }
        static uint32_t seek(opmplay_io_t* io, uint32_t o) { return opmplay_mem_seek(io, o); }
    };
    opmplay_io_t sources[] = {
        {OPMPLAY_IO_MEMORY, const_cast<uint8_t*>(img.data()), uint32_t(img.size()), 0, nullptr, nullptr},
        {OPMPLAY_IO_FILE, f, 0, 0, nullptr, nullptr},
        {OPMPLAY_IO_USER, const_cast<uint8_t*>(img.data()), uint32_t(img.size()), 0, user_t::read, user_t::seek},
    };
    for (opmplay_io_t& src : sources) {
        opmplay_init(&ctx);
        ASSERT_EQ(opmplay_load_header(&ctx, &src), 0) << src.type;
        ASSERT_EQ(opmplay_load_module(&ctx, &src), 0) << src.type;
        EXPECT_EQ(ctx.flags, 0u);
        EXPECT_TRUE(ctx.channel[1].data < img.data() || ctx.channel[1].data >= img.data() + img.size());
        EXPECT_EQ(play(5), want) << src.type;
        opmplay_free(&ctx);
        for (const opmplay_channel_context_t& ch : ctx.channel) EXPECT_EQ(ch.data, nullptr);
        // A freed module reads nothing more, even when a stream is due.
        opmplay_loop(&ctx);
        EXPECT_EQ(opmplay_tick(&ctx), -1);
    }
    fclose(f);
}

TEST_F(Opmplay, ShortFileFailsTheStreamRead) {
    bytes img = module_t().image();
    img.pop_back();
    FILE* f = tmpfile();
    fwrite(img.data(), 1, img.size(), f);
    rewind(f);
    opmplay_io_t src = {OPMPLAY_IO_FILE, f, 0, 0, nullptr, nullptr};
    ASSERT_EQ(opmplay_load_header(&ctx, &src), 0);
    EXPECT_EQ(opmplay_load_module(&ctx, &src), OPMPLAY_ERR_IO);
    // The copies made so far stay for opmplay_free; the decoder stays silent.
    EXPECT_NE(ctx.channel[0].data, nullptr);
    EXPECT_EQ(play(3), trace_t{});
    fclose(f);
}

TEST_F(Opmplay, FreshContextTicksSilently) {
    EXPECT_EQ(play(3), trace_t{});
    EXPECT_EQ(ctx.frame, 3u);
}

// ---- Delays --------------------------------------------------------------------------------

TEST_F(Opmplay, DelayOpcodesDecode) {
    struct {
        bytes code;
        uint32_t delay;
        size_t length;
    } cases[] = {
        {{0xC0}, 1, 1},
        {{0xCF}, 16, 1},
        {{0xD3, 0x20}, 800, 2},
        {{0xDF, 0xFF}, 4095, 2},
        {{0xF8, 0x10, 0x27}, 10000, 3},
        {{0xF9, 0x01, 0x02, 0x03, 0x04}, 0x04030201, 5},
        {{0xD0, 0x00}, 0, 2},
        {{0xFF}, 0, 0},
        {{0x00}, 0, 0},
        {{0xE1}, 0, 0},
    };
    for (const auto& c : cases) {
        bytes code = c.code;
        uint8_t* p = code.data();
        EXPECT_EQ(opmplay_set_delay(&p), c.delay);
        EXPECT_EQ(size_t(p - code.data()), c.length);
    }
}

TEST_F(Opmplay, DelayAppliesFromTheFrameEnd) {
    module_t m;
    m.channel(5) = {0xC2, 0xF3, 0xF2, 0xD0, 0x01, 0xF3, 0xF2, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    EXPECT_EQ(play(8), (trace_t{"0 245 01", "3 245 00", "6 245 01", "7 245 00"}));
}

// ---- Register writes and keys -------------------------------------------------------------

TEST_F(Opmplay, RegisterWritesAreAdjusted) {
    struct {
        uint8_t reg, value;
        const char* sent;
    } cases[] = {
        {0x07, 0xA5, "067 65"},  // OUT 5 plays as 3
        {0x07, 0x05, "067 05"},  // OUT 0 stays
        {0x07, 0xFF, "067 bf"},
        {0x1F, 0x45, "07f 05"},  // OUT 2 plays as 0
        {0x07, 0x3F, "067 1f"},  // OUT 1 cannot drop by two: it plays as 0
        {0x01, 0x3F, "061 3f"},
        {0x09, 0xC5, "069 c5"},
        {0x00, 0xA5, "060 a5"},
        {0x06, 0x30, "066 30"},
    };
    for (const auto& c : cases) {
        module_t m;
        m.channel(3) = {c.reg, c.value, 0xFF, 0xFE};
        ASSERT_EQ(load(m.image()), 0);
        EXPECT_EQ(play(1), trace_t{std::string("0 ") + c.sent});
        unsigned v = 0;
        sscanf(c.sent + 4, "%x", &v);
        EXPECT_EQ(ctx.channel[4].regs[c.reg], v);
        EXPECT_EQ(ctx.channel[4].written, 1u << c.reg);
    }
}

TEST_F(Opmplay, KeyEventsOnEveryKind) {
    module_t m;
    m.channel(2) = {0xF0, 0x00, 0x10, 0xFF, 0xFE};  // key off, reading goes on
    m.channel(15) = {0xF1, 0xFF, 0xFE};
    m.channel(16) = {0xF3, 0x00, 0x20, 0xFF, 0xFE};  // key on and the frame ends
    m.channel(17) = {0xF2, 0xFF, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    EXPECT_EQ(play(2), (trace_t{"0 242 00", "0 040 10", "0 24f 01", "0 250 01", "0 251 01", "0 252 00",
                                "0 253 00", "1 200 20"}));
    EXPECT_EQ(ctx.channel[3].key_flags, 2);
    EXPECT_EQ(ctx.channel[16].key_flags, 3);
    EXPECT_EQ(ctx.channel[17].key_flags, 3);
}

TEST_F(Opmplay, NoOperationsAndDivisorChange) {
    module_t m;
    m.stream[0] = {0xFC, 0xFB, 0x34, 0x12, 0xFD, 0xFF, 0xFF, 0xFE};
    m.channel(0) = {0xFC, 0x00, 0x01, 0xFD, 0xFF, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    EXPECT_EQ(play(1), trace_t{"0 000 01"});
    EXPECT_EQ(ctx.header.timer_divisor, 0x1234);
}

// ---- Back-references ---------------------------------------------------------------------

TEST_F(Opmplay, BackReferences) {
    struct {
        const char* what;
        bytes stream;
        trace_t trace;
    } cases[] = {
        {"count 1 replays one frame and goes on after its three bytes",
         {0x00, 0x11, 0xFF, 0x00, 0x22, 0xFF, 0xE0, 0x06, 0x01, 0x00, 0x33, 0xFF, 0xFE},
         {"0 000 11", "1 000 22", "2 000 11", "3 000 33"}},
        {"count 2 replays two frames",
         {0x00, 0x11, 0xFF, 0x00, 0x22, 0xFF, 0xE0, 0x06, 0x02, 0x00, 0x33, 0xFF, 0xFE},
         {"0 000 11", "1 000 22", "2 000 11", "3 000 22", "4 000 33"}},
        {"inner and outer end on the same frame",
         {0x00, 0xAA, 0xFF, 0xE0, 0x03, 0x01, 0x00, 0xBB, 0xFF, 0xE0, 0x06, 0x01, 0x00, 0xCC, 0xFF, 0xFE},
         {"0 000 aa", "1 000 aa", "2 000 bb", "3 000 aa", "4 000 cc"}},
        {"an inner reference counts once for the outer one",
         {0x00, 0xAA, 0xFF, 0xE0, 0x03, 0x01, 0x00, 0xBB, 0xFF, 0xE0, 0x06, 0x02, 0x00, 0xCC, 0xFF, 0xFE},
         {"0 000 aa", "1 000 aa", "2 000 bb", "3 000 aa", "4 000 bb", "5 000 cc"}},
        {"a key event with a frame end ends the referenced frame",
         {0x00, 0x01, 0xF3, 0xE0, 0x03, 0x01, 0x00, 0x02, 0xFF, 0xFE},
         {"0 000 01", "0 240 01", "1 000 01", "1 240 01", "2 000 02"}},
        {"four nested references are allowed",
         {0x00, 0x11, 0xFF, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01, 0xFE},
         {"0 000 11", "1 000 11", "2 000 11", "3 000 11", "4 000 11"}},
    };
    for (const auto& c : cases) {
        module_t m;
        m.channel(0) = c.stream;
        ASSERT_EQ(load(m.image()), 0);
        EXPECT_EQ(play(8), c.trace) << c.what;
    }
}

// ---- Errors ----------------------------------------------------------------------------------

// Each stream is played on channel 1 (stream 2) with a write on channel 2 in every tick:
// the failing tick must stop before channel 2 and keep its frame count.
TEST_F(Opmplay, ChannelErrorsStopTheTick) {
    struct {
        const char* what;
        bytes stream;
        uint32_t error_tick;
        size_t frame_start;  // where the failing stream stays
        trace_t own;         // the failing stream's writes
    } cases[] = {
        {"undefined 0x20", {0x00, 0x01, 0x20, 0xFF}, 0, 0, {"0 020 01"}},
        {"undefined 0xBF", {0xBF, 0xFF}, 0, 0, {}},
        {"undefined 0xF4", {0x00, 0x01, 0xFF, 0xF4}, 1, 3, {"0 020 01"}},
        {"undefined 0xF7", {0xF7}, 0, 0, {}},
        {"undefined 0xFB", {0xFB, 0x01, 0x01}, 0, 0, {}},
        {"delay of 0", {0x00, 0x01, 0xFF, 0xD0, 0x00, 0xFF}, 1, 3, {"0 020 01"}},
        {"reference of distance 0", {0xE0, 0x00, 0x01, 0xFF}, 0, 0, {}},
        {"reference before the stream", {0x00, 0x01, 0xFF, 0xE0, 0x04, 0x01}, 1, 3, {"0 020 01"}},
        {"reference of count 0", {0x00, 0x01, 0xFF, 0xE0, 0x03, 0x00, 0xFF}, 1, 3, {"0 020 01"}},
        {"five nested references",
         {0x00, 0x01, 0xFF, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01, 0xE0, 0x03, 0x01},
         5, 15, {"0 020 01", "1 020 01", "2 020 01", "3 020 01", "4 020 01"}},
        {"no end mark", {0x00, 0x01, 0xFF, 0x00, 0x02}, 1, 3, {"0 020 01", "1 020 02"}},
        {"register write cut short", {0x00}, 0, 0, {}},
        {"reference cut short", {0x00, 0x01, 0xFF, 0xE0, 0x03}, 1, 3, {"0 020 01"}},
        {"long delay cut short", {0xF9, 0x01, 0x00, 0x00}, 0, 0, {}},
        {"empty stream", {}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        module_t m;
        m.channel(1) = c.stream;
        m.channel(2) = {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFF, 0x00, 0x01, 0xFF, 0x00, 0x01, 0xFF,
                   0x00, 0x01, 0xFF, 0x00, 0x01, 0xFF, 0x00, 0x01, 0xFF, 0xFE};
        ASSERT_EQ(load(m.image()), 0);
        trace_t want = c.own;
        for (uint32_t t = 0; t < c.error_tick; t++) want.push_back(fmt("%u 040 01", t));
        std::sort(want.begin(), want.end());
        want.push_back(fmt("%u error", c.error_tick));
        const trace_t got = play(int(c.error_tick) + 1);
        trace_t got_sorted = got;
        std::sort(got_sorted.begin(), got_sorted.end() - (got.empty() ? 0 : 1));
        EXPECT_EQ(got_sorted, want) << c.what;
        // After the error: the stream rests at its frame's start with its countdown at 0,
        // the frame count did not advance, the later channel was not visited.
        const opmplay_channel_context_t& ch = ctx.channel[2];
        EXPECT_EQ(ch.pos, ch.data + c.frame_start) << c.what;
        EXPECT_EQ(ch.delay_count, 0) << c.what;
        EXPECT_EQ(ctx.frame, c.error_tick) << c.what;
        EXPECT_EQ(ctx.channel[3].delay_count, 1) << c.what;
        // Ticking on, as the player does: the failed stream is never read again and the
        // later channel goes on where it was.
        const trace_t next = play(1);
        EXPECT_EQ(next, trace_t{"0 040 01"}) << c.what;
    }
}

TEST_F(Opmplay, StreamDoesNotRunIntoTheNextOne) {
    // In place the streams lie back to back: channel 0 has no end mark, and channel 1's
    // bytes right after it must not be read as channel 0's.
    module_t m;
    m.channel(0) = {0x00, 0x01};
    m.channel(1) = {0xFF, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    EXPECT_EQ(play(1), (trace_t{"0 000 01", "0 error"}));
}

TEST_F(Opmplay, ControlErrorsStopTheTick) {
    struct {
        const char* what;
        bytes stream;
    } cases[] = {
        {"register opcode", {0x00, 0x01, 0xFF}},
        {"back-reference", {0xE0, 0x01, 0x01}},
        {"key event", {0xF1}},
        {"delay of 0", {0xD0, 0x00, 0xFF}},
        {"divisor of 0", {0xFB, 0x00, 0x00, 0xFF}},
        {"divisor cut short", {0xFB, 0x01}},
        {"no end mark", {0xFC}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        module_t m;
        m.stream[0] = c.stream;
        m.channel(0) = {0x00, 0x01, 0xFF, 0xFE};
        ASSERT_EQ(load(m.image()), 0);
        EXPECT_EQ(play(3), (trace_t{"0 error", "1 000 01"})) << c.what;
        EXPECT_EQ(ctx.channel[0].pos, ctx.channel[0].data) << c.what;
        EXPECT_EQ(ctx.header.timer_divisor, 19886) << c.what;
    }
}

// ---- End of module and loop points ----------------------------------------------------------

TEST_F(Opmplay, EndOfModuleLoops) {
    module_t m;
    m.stream[0] = {0xFF, 0xFA, 0xFF, 0xFF, 0xFE};
    m.channel(0) = {0x00, 0x01, 0xFF, 0xFA, 0x00, 0x02, 0xFF, 0x00, 0x03, 0xFF, 0x00, 0x04, 0xFF, 0xFE};
    m.channel(1) = {0x00, 0x11, 0xFF, 0x00, 0x12, 0xFF, 0xFE};
    m.channel(2) = {0x00, 0x21, 0xFF, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    EXPECT_EQ(play(3), (trace_t{"0 000 01", "0 020 11", "0 040 21", "1 000 02", "1 020 12", "2 000 03"}));
    // The end mark: nothing is sent, the module is at its loop points.
    EXPECT_EQ(play(1), trace_t{"0 end"});
    EXPECT_EQ(ctx.loop_frame, 1u);
    EXPECT_EQ(ctx.frame, 1u);
    // Channel 0 goes on from its own loop point, the others from their starts (channel 2
    // was silent after its end mark until now).
    EXPECT_EQ(play(1), (trace_t{"0 000 02", "0 020 11", "0 040 21"}));
    EXPECT_EQ(ctx.frame, 2u);
    EXPECT_EQ(play(3), (trace_t{"0 000 03", "0 020 12", "1 end", "2 000 02", "2 020 11", "2 040 21"}));
}

// ---- Length ------------------------------------------------------------------------------

TEST_F(Opmplay, LengthWalksTheControlStream) {
    struct {
        bytes control;
        int length, loop;
    } cases[] = {
        {{0xC1, 0xFF, 0xFF, 0xFA, 0xC3, 0xFF, 0xFF, 0xFE}, 12, 4},
        {{0xFF, 0xC0, 0xFF, 0xFE}, 1, -5},  // the first frame counts 0 ticks
        {{0xFB, 0x10, 0x00, 0xFC, 0xF8, 0x10, 0x27, 0xFD, 0xFF, 0xFE}, 10000, -5},
        {{0xF9, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFE}, 0x7FFFFFFF, -5},
        {{0xF9, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFE}, -1, -5},  // delay above 2^31 - 1
        {{0xF9, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFE}, -1, -5},  // total above 2^31 - 1
        {{0xD0, 0x00, 0xFF, 0xFE}, -1, -5},
        {{0x00, 0xFE}, -1, -5},
        {{0xC0, 0xFF}, -1, -5},
        {{0xFB, 0x10}, -1, -5},
    };
    for (const auto& c : cases) {
        module_t m;
        m.stream[0] = c.control;
        ASSERT_EQ(load(m.image()), 0);
        int loop = -5;
        EXPECT_EQ(opmplay_get_length(&ctx, &loop), c.length);
        EXPECT_EQ(loop, c.loop);
        EXPECT_EQ(opmplay_get_length(&ctx, nullptr), c.length);
        EXPECT_EQ(chip_writes(), std::vector<std::string>{});
        EXPECT_EQ(ctx.channel[0].pos, ctx.channel[0].data);
        EXPECT_EQ(ctx.channel[0].delay, 1);
    }
}

TEST_F(Opmplay, LengthMatchesPlayback) {
    module_t m;
    m.stream[0] = {0xC1, 0xFF, 0xFF, 0xC4, 0xFF, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    const int length = opmplay_get_length(&ctx, nullptr);
    ASSERT_EQ(length, 9);
    int ticks = 0;
    while (opmplay_tick(&ctx) == 0) ticks++;
    EXPECT_EQ(ticks, length);
}

// ---- Volume offset -----------------------------------------------------------------------

TEST_F(Opmplay, VolumeOffsetAppliesToTheModuleLevels) {
    module_t m;
    m.channel(0) = {0x01, 0x50, 0x09, 0x3A, 0xFF, 0x01, 0x4F, 0xFF, 0xFE};
    m.channel(17) = {0x19, 0xC0, 0xFF, 0xFE};
    ASSERT_EQ(load(m.image()), 0);
    play(1);
    opmplay_set_volume(&ctx, 8);
    const std::vector<std::string> w = chip_writes();
    ASSERT_EQ(w.size(), 72u);
    EXPECT_EQ(w[0], "001 58");
    EXPECT_EQ(w[1], "009 3f");  // 0x3A + 8 stops at 63
    EXPECT_EQ(w[2], "011 08");
    EXPECT_EQ(w[4], "021 08");
    EXPECT_EQ(w[71], "239 c8");
    EXPECT_EQ(ctx.channel[1].regs[9], 0x3F);
    // A write while the offset is set is sent with it.
    EXPECT_EQ(play(1), trace_t{"0 001 57"});
    // Back to 0: the module's own levels again, not the clipped ones.
    opmplay_set_volume(&ctx, 0);
    const std::vector<std::string> back = chip_writes();
    ASSERT_EQ(back.size(), 72u);
    EXPECT_EQ(back[0], "001 4f");
    EXPECT_EQ(back[1], "009 3a");
    EXPECT_EQ(back[71], "239 c0");
    EXPECT_EQ(ctx.volume_offset, 0);
}

// ---- Return-point stack ------------------------------------------------------------------

TEST_F(Opmplay, StackPushAndPop) {
    opmplay_channel_context_t ch;
    memset(&ch, 0, sizeof ch);
    uint8_t b[8];
    for (int i = 0; i < 5; i++) {
        ch.pos = b + i;
        ch.frames_left = i;
        opmplay_push_stack(&ch);
    }
    EXPECT_EQ(ch.sp, 4);  // a fifth return point does not fit
    for (int i = 3; i >= 0; i--) {
        opmplay_pop_stack(&ch);
        EXPECT_EQ(ch.pos, b + i);
        EXPECT_EQ(ch.frames_left, i);
    }
    opmplay_pop_stack(&ch);
    EXPECT_EQ(ch.sp, 0);
}

}  // namespace
