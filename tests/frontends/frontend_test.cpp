// The driver tables: names chosen by the host options, defaults per mode, clear errors for
// unknown or incomplete choices, and the wav driver writing exactly the card's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "board/board.h"
#include "frontends/frontend.h"
#include "machine/bus.h"
#include "machine/machine.h"

namespace {

// Opens drivers from host option strings the way a user would give them, then checks which ones
// were chosen, how bad choices are refused and what the wav driver leaves on disk. The machine and
// the open drivers are global, so the fixture puts them back after each test. A wav test opens the
// drivers, starts a note through the card's ports, advances virtual time, closes, and then reads
// the file back.
class Frontends : public ::testing::Test {
protected:
    // Runs after failed opens and after tests that have already closed, so the close error is
    // ignored. Drivers close before the machine they take samples from goes away, and files are
    // removed last, when no driver should still be writing them.
    void TearDown() override {
        std::string ignored;
        frontend_close(&ignored);
        machine_shutdown();
        for (const std::string& f : files) std::remove(f.c_str());
    }
    // The name is recorded before the file exists, so it is cleaned up even if the test stops
    // early. The process id keeps test processes running side by side from sharing a file.
    std::string temp(const char* name) {
        files.push_back(std::string(::testing::TempDir()) + name + std::to_string(getpid()));
        return files.back();
    }
    // Option errors and driver errors come back through the same string, so a table of bad choices
    // needn't know which stage refuses. The machine is set up before the drivers open.
    bool open(const char* host, std::string* error) {
        machine_options_t o;
        if (!machine_options_parse(host, &o, error)) return false;
        machine_init(o);
        return frontend_open(o, error);
    }
    std::vector<std::string> files;
};

TEST_F(Frontends, DeterministicDefaultsAreHeadless) {
    std::string error;
    ASSERT_TRUE(open("", &error)) << error;
    EXPECT_STREQ(frontend_audio()->name, "none");
    EXPECT_STREQ(frontend_video()->name, "none");
    EXPECT_STREQ(frontend_input()->name, "none");
    ASSERT_TRUE(frontend_close(&error));
    EXPECT_EQ(frontend_audio(), nullptr);
}

TEST_F(Frontends, BadChoicesAreRefusedWithTheKnownNames) {
    // Each text is compared as a prefix. Entries ending in "(" leave the list of known names open.
    struct {
        const char* host;
        const char* error;
    } cases[] = {
        {"audio=beeper", "no audio driver 'beeper' (sdl, wav, none)"},
        {"video=crt", "no video driver 'crt' ("},
        {"input=joystick", "no input driver 'joystick' ("},
        {"audio=wav", "audio=wav needs the file: wav=NAME.wav"},
        {"input=script", "input=script needs the file: keys=NAME"},
        {"audio=sdl", "audio=sdl needs mode=realtime"},
        {"audio=wav,wav=/nonexistent/dir/x.wav", "cannot create /nonexistent/dir/x.wav: No such file or directory"},
    };
    for (auto c : cases) {
        std::string error;
        EXPECT_FALSE(open(c.host, &error)) << c.host;
        EXPECT_EQ(error.compare(0, std::strlen(c.error), c.error), 0) << c.host << ": " << error;
        // A refusal must not leave a partial set behind: a bad input choice also leaves no audio
        // driver open.
        EXPECT_EQ(frontend_audio(), nullptr) << c.host;
        EXPECT_EQ(frontend_input(), nullptr) << c.host;
    }
}

// Assumes the plain 44-byte header, with the sample rate at byte 24. A shorter file returns no
// samples and leaves the rate untouched, so callers start it at 0. Left and right alternate in the
// result, making a frame two entries.
std::vector<int16_t> wav_samples(const std::string& path, uint32_t* rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() < 44) return samples;
    std::memcpy(rate, bytes.data() + 24, 4);
    samples.resize((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// The register number goes out in two halves before the value: 0x240 is 0x40 to port 0x222, then
// 0x02 to 0x223. This works only once the card is in native mode.
void native_write(uint16_t reg, uint8_t value) {
    bus_write(machine_bus(), 0x222, reg & 0xFF, 8);
    bus_write(machine_bus(), 0x223, reg >> 8, 8);
    bus_write(machine_bus(), 0x221, value, 8);
}

// A held sine on channel 0: a note the card keeps sounding.
void start_tone() {
    // Before the switch these two ports are still index and data of the upper register bank, so
    // this pair writes 0x80 to register 0x105, which turns native mode on. It has to precede the
    // first native write.
    bus_write(machine_bus(), 0x222, 0x05, 8);
    bus_write(machine_bus(), 0x223, 0x80, 8);
    const uint8_t regs[8] = {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x30, 0xE0};
    for (int r = 0; r < 8; r++) native_write(uint16_t(r), regs[r]);
    // Key-on comes last, so the note starts with its operator fully set.
    native_write(0x240, 0x01);
}

// Ten seconds: longer than the card's buffer holds, so the driver must keep taking.
TEST_F(Frontends, WavDriverWritesEveryFrameTheCardMade) {
    const std::string path = temp("frontend_wav_");
    std::string error;
    ASSERT_TRUE(open(("audio=wav,wav=" + path).c_str(), &error)) << error;
    start_tone();
    machine_advance_to(10 * MACHINE_HZ + 1000);
    ASSERT_TRUE(frontend_close(&error)) << error;
    uint32_t rate = 0;
    const std::vector<int16_t> s = wav_samples(path, &rate);
    EXPECT_EQ(rate, 49716u);
    // A frame that is only partly elapsed at the end isn't counted; the factor 2 is for the stereo
    // pair.
    EXPECT_EQ(s.size(), 2 * ((10 * MACHINE_HZ + 1000) / ESFM_SAMPLE_TICKS));
    EXPECT_EQ(esfm_card_dropped(&machine_board()->card), 0u);
    int peak = 0;
    // Looks at the last 1000 frames. With fewer samples than that the start index wraps to a huge
    // value, the loop doesn't run, and the zero peak fails the check below.
    for (size_t i = s.size() - 2000; i < s.size(); i++) peak = std::max(peak, std::abs(int(s[i])));
    EXPECT_GT(peak, 4000);  // still sounding at the end
}

TEST_F(Frontends, WavDriverResamplesToTheAskedRate) {
    const std::string path = temp("frontend_wav_rate_");
    std::string error;
    ASSERT_TRUE(open(("audio=wav,rate=24000,wav=" + path).c_str(), &error)) << error;
    start_tone();
    machine_advance_to(2 * MACHINE_HZ);
    ASSERT_TRUE(frontend_close(&error)) << error;
    uint32_t rate = 0;
    const std::vector<int16_t> s = wav_samples(path, &rate);
    EXPECT_EQ(rate, 24000u);
    // Two seconds at 24000 are 48000 frames; the tolerance allows the resampler a few frames at
    // the ends.
    EXPECT_NEAR(double(s.size() / 2), 48000.0, 4.0);
}

}  // namespace
