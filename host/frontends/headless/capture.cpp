// The capture driver: every capture_every-th frame the display shows goes into the folder
// capture= names as frame_NNNNNN.png (NNNNNN the frame's number since power-on), a text
// screen also as frame_NNNNNN.txt with its rows. It runs beside the video driver.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devices/textscreen.h"
#include "devices/vga/font.h"
#include "frontends/headless/headless.h"
#include "frontends/headless/png.h"

namespace {

struct capture_t {
    std::string folder;
    uint32_t every = 1;
    uint64_t written = 0;
    std::string failure;  // the first write that failed; nothing is written after it
};

// open replaces the whole record, so a second capture starts with no failure and a count of zero.
capture_t cap;

// Frame 42 with "png" gives folder/frame_000042.png. A number above 999999 just gets longer, and
// 64 bytes hold even the 20 digits of the largest 64-bit number.
std::string frame_path(uint64_t frame, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06llu.%s", static_cast<unsigned long long>(frame), extension);
    return cap.folder + name;
}

// With every = 5, frames 0, 5 and 10 are taken. The division is sound because open turns an
// interval of 0 into 1.
bool wants(uint64_t frame) { return cap.failure.empty() && frame % cap.every == 0; }

void frame(const video_frame_t& f) {
    if (!wants(f.frame)) return;
    std::string error;
    if (!png_write_rgb(frame_path(f.frame, "png"), f.pixels, f.width, f.height, &error)) {
        cap.failure = "capture: " + error;
        std::fprintf(stderr, "%s; no more frames are written\n", cap.failure.c_str());
        return;
    }
    if (f.text) {
        std::vector<uint16_t> cells(f.text->cells, f.text->cells + size_t(f.text->columns) * f.text->rows);
        const std::string lines = textscreen_lines(cells, f.text->columns, f.text->rows);
        const std::string path = frame_path(f.frame, "txt");
        FILE* out = std::fopen(path.c_str(), "wb");
        // A null file makes ok false before fwrite is reached. fclose counts too, since buffered
        // data may fail only when it is flushed there.
        bool ok = out && std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
        if (out && std::fclose(out) != 0) ok = false;
        if (!ok) {
            cap.failure = "capture: cannot write " + path;
            std::fprintf(stderr, "%s; no more frames are written\n", cap.failure.c_str());
            return;
        }
    }
    // Reached only when the PNG and, for a text screen, its text file were both written.
    cap.written++;
}

bool open(const machine_options_t& options, std::string* error) {
    cap = capture_t{};
    cap.folder = options.capture;
    cap.every = options.capture_every ? options.capture_every : 1;
    std::string font_error;
    if (!consolefont_system(&font_error)) return *error = "capture: " + font_error, false;
    struct stat st;
    // mkdir makes just the last part of the path, so the parent folder must exist.
    if (stat(cap.folder.c_str(), &st) != 0 && mkdir(cap.folder.c_str(), 0777) != 0)
        return *error = "capture: cannot make the folder " + cap.folder + ": " + std::strerror(errno), false;
    // Asked again because the first stat also succeeds on a plain file; a link to a folder passes.
    if (stat(cap.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return *error = "capture: " + cap.folder + " is not a folder", false;
    return true;
}

bool close(std::string* error) {
    // frame returns nothing to its caller, so a failed write reaches the caller here.
    if (!cap.failure.empty()) return *error = cap.failure, false;
    return true;
}

}  // namespace

const video_driver_t capture_video_driver = {"capture", "frames into PNG files (capture=FOLDER, capture_every=N)",
                                             open, frame, wants, nullptr, close};
