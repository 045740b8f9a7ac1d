/*
 * Shows the machine's latest picture in an SDL window and turns the window's events into keys for
 * the virtual keyboard. frame() only copies a picture into the shared state and marks it fresh;
 * pump() later drains the events, which can also mark it fresh, and then present() uploads and
 * draws it. The key driver works on the same state, so it can open only while the window exists,
 * and closing the window resets its flag too.
 */
#include "frontends/sdl/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "devices/vga/font.h"
#include "machine/machine.h"
#include "machine/session.h"

namespace {

constexpr int BASE_W = 320, BASE_H = 240;  // one unit of the 4:3 area
constexpr auto CLOSE_GRACE = std::chrono::seconds(3);
// Polls that come sooner than this after the last pump skip the event queue, unless a picture is
// waiting, so a tight polling loop stays cheap.
constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(2);

struct window_state_t {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The size the texture was created with, which lags behind width and height until present()
    // sees the difference.
    int texture_w = 0, texture_h = 0;
    std::vector<uint32_t> pixels;  // the latest frame
    uint32_t width = 0, height = 0;
    bool fresh = false;            // a frame not yet presented
    int scale = 1;
    bool keys = false;             // the window input driver is open
    bool closing = false;
    std::chrono::steady_clock::time_point closed_at, pumped_at;
};

window_state_t w;

// Alt with a letter reads as 0 and the letter key's scan code.
const uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// In the table below one of ascii and scan is always 0: a key has either a character or a scan
// code.
struct special_key_t {
    SDL_Keycode key;
    uint8_t ascii, scan;
};
const special_key_t SPECIAL_KEYS[] = {
    {SDLK_RETURN, 13, 0},   {SDLK_KP_ENTER, 13, 0},  {SDLK_ESCAPE, 27, 0},   {SDLK_BACKSPACE, 8, 0},
    {SDLK_TAB, 9, 0},       {SDLK_UP, 0, 0x48},      {SDLK_DOWN, 0, 0x50},   {SDLK_LEFT, 0, 0x4B},
    {SDLK_RIGHT, 0, 0x4D},  {SDLK_HOME, 0, 0x47},    {SDLK_END, 0, 0x4F},    {SDLK_PAGEUP, 0, 0x49},
    {SDLK_PAGEDOWN, 0, 0x51}, {SDLK_INSERT, 0, 0x52}, {SDLK_DELETE, 0, 0x53}, {SDLK_F1, 0, 0x3B},
    {SDLK_F2, 0, 0x3C},     {SDLK_F3, 0, 0x3D},      {SDLK_F4, 0, 0x3E},     {SDLK_F5, 0, 0x3F},
    {SDLK_F6, 0, 0x40},     {SDLK_F7, 0, 0x41},      {SDLK_F8, 0, 0x42},     {SDLK_F9, 0, 0x43},
    {SDLK_F10, 0, 0x44},    {SDLK_F11, 0, 0x85},     {SDLK_F12, 0, 0x86},
};

// The largest whole multiple of 320x240 inside w x h; below one, the largest 4:3 area.
SDL_Rect picture_area(int out_w, int out_h) {
    // Integer division rounds down, so 1000x700 gives min(3, 2) = 2 and a 640x480 picture at (180,
    // 110).
    int s = std::min(out_w / BASE_W, out_h / BASE_H);
    // A 300x200 output has s = 0: the width is min(300, 266) = 266 and the height 199, which still
    // fits.
    int pw = s >= 1 ? BASE_W * s : std::min(out_w, out_h * 4 / 3);
    int ph = s >= 1 ? BASE_H * s : pw * 3 / 4;
    return SDL_Rect{(out_w - pw) / 2, (out_h - ph) / 2, pw, ph};
}

void present() {
    if (!w.fresh || !w.renderer) return;
    w.fresh = false;
    // A change of video mode changes the frame size, and a texture cannot be resized, so a new one
    // is made.
    if (!w.texture || w.texture_w != int(w.width) || w.texture_h != int(w.height)) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, int(w.width),
                                      int(w.height));
        w.texture_w = int(w.width);
        w.texture_h = int(w.height);
        // An expose event before the first frame arrives here with a size of 0x0, for which SDL
        // makes no texture. The next fresh picture tries again.
        if (!w.texture) return;
    }
    // The last argument is the length of a row in bytes, at four bytes a pixel.
    SDL_UpdateTexture(w.texture, nullptr, w.pixels.data(), int(w.width * 4));
    int out_w = 0, out_h = 0;
    // The output is measured in real pixels, which on a high-DPI screen can be more than the
    // window's own size.
    SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
    SDL_Rect area = picture_area(out_w, out_h);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &area);
    SDL_RenderPresent(w.renderer);
}

void push_key(uint8_t ascii, uint8_t scan) {
    // Keys are dropped until the window input driver is open; the window alone does not feed the
    // keyboard.
    if (w.keys) kbd_push(&machine_board()->keyboard, ascii, scan);
}

// Also cleans up after a half-finished open(), hence the tests. The texture goes first because
// destroying the renderer would free it as well.
void close_window() {
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = window_state_t{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The program did not end after Esc twice: end it, with the frontends closed.
[[noreturn]] void end_program() {
    std::fprintf(stderr, "velmora: the window was closed\n");
    std::string ignored;
    frontend_close(&ignored);
    // exit() runs the atexit handlers but does not unwind the stack, so the interrupted program's
    // local objects are not destroyed.
    std::exit(0);
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        // The program leaves through its own exit path: Esc whenever it looks at the keys.
        if (!w.closing) {
            // Only the first close request starts the grace period; further clicks neither extend
            // it nor ask again.
            w.closing = true;
            w.closed_at = std::chrono::steady_clock::now();
            session_request_quit();
        }
        break;
    case SDL_WINDOWEVENT:
        // The picture has not changed, but it must be drawn again from the kept pixels.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) w.fresh = true;
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym& k = e.key.keysym;
        // Tested before the key table, which would otherwise pass Alt+Enter to the program as a
        // plain 13.
        if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
            const bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            w.fresh = true;
            break;
        }
        uint8_t ascii, scan;
        // Keys that type text give false here and arrive as SDL_TEXTINPUT instead, so a letter is
        // not entered twice.
        if (window_key_code(k.sym, k.mod, &ascii, &scan)) push_key(ascii, scan);
        break;
    }
    case SDL_TEXTINPUT: {
        const int c = window_text_code(e.text.text);
        if (c >= 0) push_key(uint8_t(c), 0);
        break;
    }
    default: break;
    }
}

void pump() {
    const auto now = std::chrono::steady_clock::now();
    // Comes before the interval test and reads no events, so the deadline holds at every poll.
    if (w.closing && now - w.closed_at > CLOSE_GRACE) end_program();
    if (now - w.pumped_at < PUMP_INTERVAL && !w.fresh) return;
    w.pumped_at = now;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    // Drawn after the events, so a resize handled just now shows in this same pump.
    present();
}

// Keeps one picture only: a frame that is replaced before the next pump is never shown. Rows must
// follow each other without padding.
void frame(const video_frame_t& f) {
    w.width = f.width;
    w.height = f.height;
    w.pixels.assign(f.pixels, f.pixels + size_t(f.width) * f.height);
    w.fresh = true;
}

// The default scale: the largest whole multiple of 320x240 the screen's usable area holds.
int fitting_scale() {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 2;
    // With usable bounds of 1920x1040 this is min(1888 / 320, 976 / 240) = min(5, 4) = 4, a window
    // of 1280x960. A small screen still gets 1.
    return std::max(1, std::min((bounds.w - 32) / BASE_W, (bounds.h - 64) / BASE_H));
}

bool open(const machine_options_t& options, std::string* error) {
    std::string font_error;
    // Checked before SDL starts, so this failure has nothing to undo.
    if (!consolefont_system(&font_error)) return *error = "video sdl: " + font_error, false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return *error = std::string("video sdl: no window can be opened (") + SDL_GetError() + "); video=none runs without one", false;
    // SDL reads this hint when a texture is created, so it has to be set before the first
    // present().
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    w.scale = options.scale ? int(options.scale) : fitting_scale();
    w.window = SDL_CreateWindow("Velmora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, BASE_W * w.scale,
                                BASE_H * w.scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    // Covers a failed window as well, since the renderer then stays null.
    if (!w.renderer) {
        *error = std::string("video sdl: ") + SDL_GetError();
        // The message is built first because SDL calls made while closing can replace the error
        // text.
        close_window();
        return false;
    }
    w.pumped_at = std::chrono::steady_clock::now();
    // Makes SDL send the SDL_TEXTINPUT events from which handle() takes typed characters.
    SDL_StartTextInput();
    return true;
}

bool close(std::string*) {
    close_window();
    return true;
}

bool open_keys(const machine_options_t&, std::string* error) {
    if (!w.window) return *error = "input window: the window's keys need video=sdl", false;
    w.keys = true;
    return true;
}

}  // namespace

// On false, scan is 0 and ascii is left unwritten, so the caller must not use it.
bool window_key_code(int32_t sdl_keycode, uint16_t mod, uint8_t* ascii, uint8_t* scan) {
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, shift = mod & KMOD_SHIFT;
    *scan = 0;
    // Alt wins when both are held. For the letter C the index is 2: Ctrl gives ascii 3, Alt gives
    // 0 with scan code 0x2E.
    if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z && (ctrl || alt)) {
        const int letter = sdl_keycode - SDLK_a;
        if (alt) {
            *ascii = 0;
            *scan = LETTER_SCAN[letter];
        } else {
            *ascii = uint8_t(letter + 1);
        }
        return true;
    }
    // Must precede the table, whose Tab entry would return 9 with or without Shift.
    if (sdl_keycode == SDLK_TAB && shift) {
        *ascii = 0;
        *scan = 0x0F;
        return true;
    }
    // Modifiers are ignored from here on, so Ctrl+F1 gives the same code as F1.
    for (const special_key_t& k : SPECIAL_KEYS)
        if (k.key == sdl_keycode) {
            *ascii = k.ascii;
            *scan = k.scan;
            return true;
        }
    return false;
}

// Looks at the first character of the text only. A text cut short is not read past its end,
// because the terminating zero fails the test for a continuation byte.
int window_text_code(const char* utf8) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
    uint32_t u;
    if (s[0] < 0x80) {
        u = s[0];
    } else if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
        // The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9, e with an acute accent, which code page 437
        // has at 0x82.
        u = uint32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    } else if ((s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        u = uint32_t(s[0] & 0x0F) << 12 | uint32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    } else {
        // Four-byte sequences end here too; their characters lie outside the code page.
        return -1;
    }
    if (u >= 0x20 && u < 0x7F) return int(u);
    for (int c = 0x80; c < 0x100; ++c)
        if (cp437_unicode(uint8_t(c)) == u) return c;
    return -1;
}

const video_driver_t sdl_video_driver = {"sdl", "a window on the screen (scale=N, Alt+Enter: full screen)", open,
                                         frame, nullptr, pump, close};

// Closing only stops the keys; the window belongs to the video driver and stays open.
const input_driver_t window_input_driver = {"window", "the window's keys (needs video=sdl)", open_keys, nullptr,
                                            [] { w.keys = false; }};
