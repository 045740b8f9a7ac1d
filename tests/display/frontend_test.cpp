// The display's frontends: PNG capture of every N-th frame (text screens also as text),
// and the SDL window on SDL's offscreen driver: frames shown, keys as DOS codes, Alt+Enter
// kept from the program, closing the window as a request to end.
#include <SDL.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "devices/textscreen.h"
#include "display_util.h"
#include "frontends/frontend.h"
#include "frontends/sdl/window.h"
#include "machine/session.h"

namespace {

// Runs the frontends against a machine whose clock moves only when a test moves it. Each
// FrontendTest gets its own temporary folder in dir, boots with options that name it, opens the
// frontend with the options of that boot, and then calls run_frames so that retraces produce
// frames to capture. WindowTest adds SDL's dummy video driver and pushes made-up events into SDL's
// queue, which have to come back out of kbhit and getch. The boot has to come before
// frontend_open, because the options are read from it.
class FrontendTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/velmora-capture-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        // The frontend is closed before its folder is deleted and before the machine goes. The
        // error is dropped, since a test may have closed it already or its open may have failed.
        std::string ignored;
        frontend_close(&ignored);
        std::system(("rm -rf " + dir).c_str());
        DisplayTest::TearDown();
    }
    bool exists(const std::string& name) const {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Width and height from a PNG's header.
    std::pair<uint32_t, uint32_t> png_size(const std::string& name) const {
        const std::string b = read(name);
        // The signature takes 8 bytes and the IHDR chunk's length and type 8 more, so width is at
        // 16 and height at 20. A missing file reads as empty and gives {0, 0}.
        if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
        // The uint8_t casts keep a signed char from spreading its sign: 720 is 00 00 02 D0, and D0
        // has to add 208.
        auto be32 = [&](size_t at) { return uint32_t(uint8_t(b[at])) << 24 | uint8_t(b[at + 1]) << 16 | uint8_t(b[at + 2]) << 8 | uint8_t(b[at + 3]); };
        return {be32(16), be32(20)};
    }
    void run_frames(int n) {
        for (int i = 0; i < n; ++i) machine_advance_to(vga_next_retrace(&vga(), machine_now()));
    }
    std::string dir;
};

TEST_F(FrontendTest, CaptureWritesEveryNthFrame) {
    boot_with(("video=none,capture=" + dir + "/frames,capture_every=3").c_str());
    std::string error;
    ASSERT_TRUE(frontend_open(options, &error)) << error;
    // Frames no driver takes are not scanned out at all.
    const device_services_t* s = display().services;
    // With video=none only the capture can want a frame, and 6 is a multiple of 3 while 7 is not.
    EXPECT_TRUE(s->frames_wanted(s->machine, 6));
    EXPECT_FALSE(s->frames_wanted(s->machine, 7));
    const std::string out = "Velmora \xB3 \x1A\r\nsecond line";
    display_console_write(&display(), out.data(), out.size());
    run_frames(7);
    EXPECT_TRUE(exists("frames/frame_000003.png"));
    EXPECT_TRUE(exists("frames/frame_000006.png"));
    EXPECT_FALSE(exists("frames/frame_000001.png"));
    EXPECT_FALSE(exists("frames/frame_000007.png"));
    EXPECT_EQ(png_size("frames/frame_000003.png"), std::make_pair(720u, 400u));
    const std::string text = read("frames/frame_000006.txt");
    // One line end for each of the 25 rows, blank ones included; the next check shows that
    // trailing spaces are dropped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Velmora \u2502 \u2192") << "box line and arrow as Unicode";
    EXPECT_NE(text.find("\nsecond line\n"), std::string::npos);
    // Graphics frames have no text file.
    int10(0x0013);
    // These are frames 8 to 10, so only number 9 is due, and the mode set came before it.
    run_frames(3);
    EXPECT_EQ(png_size("frames/frame_000009.png"), std::make_pair(320u, 400u));
    EXPECT_FALSE(exists("frames/frame_000009.txt"));
    ASSERT_TRUE(frontend_close(&error)) << error;
}

TEST_F(FrontendTest, CaptureIntoSomethingThatIsNotAFolder) {
    // The temporary stream closes at the end of this statement, so the plain file exists before
    // the frontend looks for a folder there.
    std::ofstream(dir + "/file") << "x";
    boot_with(("video=none,capture=" + dir + "/file").c_str());
    std::string error;
    EXPECT_FALSE(frontend_open(options, &error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

// The key codes of keys that type no text.
TEST(WindowKeys, DosCodes) {
    // Keys without a character give ascii 0 and a scan code, and Ctrl with a letter gives its
    // place in the alphabet (z is 26). A plain letter is refused here because it arrives as SDL
    // text input instead.
    struct { SDL_Keycode key; uint16_t mod; bool ok; uint8_t ascii, scan; } cases[] = {
        {SDLK_RETURN, 0, true, 13, 0},        {SDLK_ESCAPE, 0, true, 27, 0},     {SDLK_BACKSPACE, 0, true, 8, 0},
        {SDLK_UP, 0, true, 0, 0x48},          {SDLK_DOWN, 0, true, 0, 0x50},     {SDLK_LEFT, 0, true, 0, 0x4B},
        {SDLK_RIGHT, 0, true, 0, 0x4D},       {SDLK_F1, 0, true, 0, 0x3B},       {SDLK_F10, 0, true, 0, 0x44},
        {SDLK_a, KMOD_LCTRL, true, 1, 0},     {SDLK_z, KMOD_RCTRL, true, 26, 0}, {SDLK_q, KMOD_LALT, true, 0, 0x10},
        {SDLK_TAB, KMOD_LSHIFT, true, 0, 0x0F}, {SDLK_a, 0, false, 0, 0},      {SDLK_LSHIFT, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects 0xEE, so an output left unwritten shows up as a mismatch.
        uint8_t ascii = 0xEE, scan = 0xEE;
        EXPECT_EQ(window_key_code(c.key, c.mod, &ascii, &scan), c.ok) << c.key;
        if (!c.ok) continue;
        EXPECT_EQ(ascii, c.ascii) << c.key;
        EXPECT_EQ(scan, c.scan) << c.key;
    }
    EXPECT_EQ(window_text_code("a"), 'a');
    EXPECT_EQ(window_text_code("+"), '+');
    EXPECT_EQ(window_text_code("\u00E9"), 0x82) << "e acute in code page 437";
    EXPECT_EQ(window_text_code("\u20AC"), -1) << "no euro sign";
}

class WindowTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        // SDL picks its driver when video starts, so this has to be set before frontend_open.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override {
        // The base class closes the window first, while the variable is still set.
        FrontendTest::TearDown();
        unsetenv("SDL_VIDEODRIVER");
    }
    static void key(SDL_Keycode k, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void text(const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The event starts zeroed and the last byte is never copied to, so the text stays
        // terminated.
        std::strncpy(e.text.text, t, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
};

TEST_F(WindowTest, KeysReachTheProgramAsDosCodes) {
    boot_with("video=sdl,input=window,scale=1");
    std::string error;
    if (!frontend_open(options, &error)) GTEST_SKIP() << "no SDL video here: " << error;
    run_frames(1);  // a frame to show
    text("x");
    key(SDLK_UP);
    key(SDLK_RETURN, KMOD_LALT);  // full screen: not the program's
    key(SDLK_ESCAPE);
    std::vector<int> got;
    // Four values are due: x, the pair 0 and 0x48 for the up arrow, and 27. The limit of 50 passes
    // turns a lost key into a failure instead of a hang.
    for (int i = 0; i < 50 && got.size() < 4; ++i) {
        SDL_Delay(3);
        while (kbhit()) got.push_back(getch());
    }
    EXPECT_EQ(got, (std::vector<int>{'x', 0, 0x48, 27}));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    for (int i = 0; i < 50 && !session_quit_requested(); ++i) {
        SDL_Delay(3);
        // The result is ignored; the call is made to give the frontend a chance to notice the quit
        // event.
        kbhit();
    }
    EXPECT_TRUE(session_quit_requested()) << "closing the window asks the program to end";
    // It then reads Esc whenever it looks: twice ends the menu.
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(getch(), 27);
    EXPECT_TRUE(kbhit());
}

TEST_F(WindowTest, WindowKeysNeedTheWindow) {
    boot_with("video=none,input=window");
    std::string error;
    EXPECT_FALSE(frontend_open(options, &error));
    EXPECT_NE(error.find("video=sdl"), std::string::npos) << error;
}

}  // namespace
