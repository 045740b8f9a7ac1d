/*
 * Plays modules through opmplay while a bus observer turns port writes into log entries, builds
 * random logs to pack, and runs shell commands. In tc_decode, opmplay_tick sends its writes over
 * the machine bus; observe hands them to the watch in capture_t, which yields register writes, and
 * stamps those with the tick set beforehand. The decoder context is static and the bus and base
 * port are shared, so two decodes must not overlap.
 */
#include "support/toolchain_util.h"

#include <algorithm>
#include <cstdio>

#include "app/mainprops.h"
#include "devices/esfm/ports.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "music/opmplay.h"

namespace {

constexpr uint16_t kBase = 0x220;

struct capture_t {
    esfm_write_watch_t watch{kBase, 0};
    uint32_t tick = 0;
    std::vector<reglog_write_t>* into = nullptr;
};

void observe(void* ctx, const bus_access_t& a) {
    capture_t* c = static_cast<capture_t*>(ctx);
    uint16_t reg;
    // The watch gets each 8-bit write before `into` is tested, so its state keeps up even while
    // nothing is being recorded.
    if (a.dir == BUS_WRITE && a.width == 8 && esfm_watch_write(&c->watch, a.port, uint8_t(a.value), &reg) && c->into)
        c->into->push_back({c->tick, reg, uint8_t(a.value)});
}

}  // namespace

bool tc_decode(const std::vector<uint8_t>& module, reglog_t* log, std::string* error,
               std::vector<reglog_write_t>* second_pass) {
    static opmplay_context_t ctx;
    // In-place I/O points into this buffer, so the copy keeps the decoder off the caller's module
    // and must live until the last tick.
    std::vector<uint8_t> image = module;
    opmplay_io_t io = {};
    io.type = OPMPLAY_IO_MEMORY_INPLACE;
    io.source = image.data();
    io.size = uint32_t(image.size());
    io.pos = 0;
    opmplay_init(&ctx);
    int r = opmplay_load_header(&ctx, &io);
    if (r == 0)
        r = opmplay_load_module(&ctx, &io);
    if (r != 0) {
        *error = "load failed: " + std::to_string(r);
        return false;
    }
    int loop = -1;
    int length = opmplay_get_length(&ctx, &loop);
    if (length < 0) {
        *error = "no length";
        return false;
    }
    *log = reglog_t();
    log->rate = reglog_rate_of(1193181.0 / ctx.header.timer_divisor);
    log->end = uint32_t(length);
    log->loop = loop;

    esfm_set_baseport(kBase);
    _mainprops.fast = true;
    capture_t cap;
    cap.into = &log->writes;
    bus_set_observer(machine_bus(), observe, &cap);
    bool ok = true;
    for (int t = 0; t < length && ok; t++) {
        // Set before the tick, because observe runs inside opmplay_tick and has only this value to
        // stamp writes with.
        cap.tick = ctx.frame;
        r = opmplay_tick(&ctx);
        if (r != 0) {
            *error = "tick " + std::to_string(t) + " returned " + std::to_string(r);
            ok = false;
        }
    }
    // One tick past the length must report the end by returning 1. Its writes are dropped, but it
    // has to run: the second pass carries on from the state it leaves, at the loop point.
    if (ok) {
        cap.tick = ctx.frame;
        cap.into = nullptr;
        r = opmplay_tick(&ctx);
        if (r != 1) {
            *error = "the module did not end at tick " + std::to_string(length);
            ok = false;
        }
    }
    if (ok && second_pass && loop >= 0) {
        cap.into = second_pass;
        for (int t = loop; t < length && ok; t++) {
            cap.tick = ctx.frame;
            r = opmplay_tick(&ctx);
            if (r != 0) {
                *error = "second pass: tick " + std::to_string(t) + " returned " + std::to_string(r);
                ok = false;
            }
        }
    }
    // The observer holds a pointer to the local `cap`, so it must go on success and failure alike;
    // the earlier returns come before it is installed.
    bus_set_observer(machine_bus(), nullptr, nullptr);
    return ok;
}

std::vector<reglog_write_t> tc_writes_from(const reglog_t& log, uint32_t tick) {
    std::vector<reglog_write_t> out;
    for (const reglog_write_t& w : log.writes)
        if (w.tick >= tick)
            out.push_back(w);
    return out;
}

namespace {

// The writes of one channel in one tick.
std::vector<std::pair<uint16_t, uint8_t>> random_channel_tick(std::mt19937& rng, int ch) {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    int n = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int k = 0; k < n; k++) {
        int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        // Two draws in ten are key events. Channels 16 and 17 write both halves of their key
        // together with one value, since the encoder refuses half a key.
        if (kind < 2) {
            uint8_t key = uint8_t(rng() & 1);
            if (ch < 16) {
                out.push_back({uint16_t(0x240 + ch), key});
            } else {
                uint16_t reg = uint16_t(ch == 16 ? 0x250 : 0x252);
                out.push_back({reg, key});
                out.push_back({uint16_t(reg + 1), key});
            }
        } else {
            uint16_t r = uint16_t(rng() % 32);
            uint8_t v = uint8_t(rng());
            // OUT sits in the top three bits and is kept to 0..5: v = 0xFF with a draw of 5 gives
            // 0x1F | 0xA0 = 0xBF.
            if ((r & 7) == 7)
                v = uint8_t((v & 0x1F) | ((rng() % 6) << 5));
            out.push_back({uint16_t(ch * 32 + r), v});
        }
    }
    return out;
}

}  // namespace

reglog_t tc_random_log(std::mt19937& rng, uint32_t ticks, bool with_loop) {
    // A timeline of ticks, each a list of (channel, writes); sections get copied later on.
    std::vector<std::vector<std::vector<std::pair<uint16_t, uint8_t>>>> timeline(ticks);
    for (auto& t : timeline)
        t.resize(18);
    std::uniform_int_distribution<int> pick(0, 99);
    for (uint32_t t = 0; t < ticks; t++) {
        for (int ch = 0; ch < 18; ch++) {
            int density = ch < 6 ? 30 : (ch < 12 ? 10 : 3);
            if (pick(rng) < density)
                timeline[t][ch] = random_channel_tick(rng, ch);
        }
    }
    // Repeats: copy earlier spans of some channels forward, sometimes a copy of a copy.
    int copies = int(ticks / 40);
    for (int c = 0; c < copies; c++) {
        uint32_t len = std::uniform_int_distribution<uint32_t>(4, std::max<uint32_t>(4, ticks / 6))(rng);
        // Leaves room for a source and a destination that do not overlap: with ticks = 397 and len
        // = 66, src is at most 265 and dst runs from src + 66 to 331.
        if (len * 2 >= ticks)
            continue;
        uint32_t src = std::uniform_int_distribution<uint32_t>(0, ticks - 2 * len)(rng);
        uint32_t dst = std::uniform_int_distribution<uint32_t>(src + len, ticks - len)(rng);
        int ch0 = std::uniform_int_distribution<int>(0, 17)(rng);
        int ch1 = std::uniform_int_distribution<int>(ch0, 17)(rng);
        for (uint32_t k = 0; k < len; k++)
            for (int ch = ch0; ch <= ch1; ch++)
                timeline[dst + k][ch] = timeline[src + k][ch];
    }
    reglog_t log;
    log.rate = reglog_rate_of(std::uniform_real_distribution<double>(18.3, 1000.0)(rng));
    log.end = ticks + std::uniform_int_distribution<uint32_t>(1, 5000)(rng);
    if (with_loop)
        log.loop = std::uniform_int_distribution<uint32_t>(0, ticks - 1)(rng);
    // Tick first, then channel, as the encoder refuses a channel that goes back within a tick.
    for (uint32_t t = 0; t < ticks; t++)
        for (int ch = 0; ch < 18; ch++)
            for (auto& w : timeline[t][ch])
                log.writes.push_back({t, w.first, w.second});
    return log;
}

int tc_run(const std::string& command, std::string* output) {
    output->clear();
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output->append(buf, n);
    int status = pclose(p);
    // A command that did not exit by itself, such as one ended by a signal, gives -1 like a failed
    // popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
