/*
 * Replaces stdout and stderr with stdio streams whose write function sends the text to the virtual
 * display first and then to the terminal. The machine must exist while they are open, because each
 * write reaches for its board.
 */
#include "launcher/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "board/board.h"

namespace {

struct console_stream_t {
    int fd;        // the terminal side
    FILE* plain;   // the stream it stands in for
    FILE* stream;  // the console stream, while open
};

console_stream_t out{STDOUT_FILENO, nullptr, nullptr};
console_stream_t err{STDERR_FILENO, nullptr, nullptr};

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        // A signal that arrives before anything was written is no failure, so the write is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

ssize_t console_write(void* cookie, const char* data, size_t size) {
    const console_stream_t* s = static_cast<const console_stream_t*>(cookie);
    std::string screen;
    screen.reserve(size + size / 8);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') screen += '\r';
        screen += data[i];
    }
    display_console_write(&machine_board()->display, screen.data(), screen.size());
    // A terminal that has gone away does not stop the program; the screen still shows it.
    write_all(s->fd, data, size);
    // Reports the full size even if the terminal failed; a smaller count would put the stream into
    // its error state.
    return ssize_t(size);
}

FILE* open_stream(console_stream_t* s, int buffering) {
    cookie_io_functions_t io{};
    io.write = console_write;
    FILE* f = fopencookie(s, "w", io);
    // Without a stream the caller keeps the plain one.
    if (f) setvbuf(f, nullptr, buffering, BUFSIZ);
    return f;
}

}  // namespace

void console_open() {
    // Text still buffered in the plain streams goes out before anything written through the new
    // ones.
    std::fflush(stdout);
    std::fflush(stderr);
    out.plain = stdout;
    err.plain = stderr;
    out.stream = open_stream(&out, _IOLBF);
    err.stream = open_stream(&err, _IONBF);
    if (out.stream) stdout = out.stream;
    if (err.stream) stderr = err.stream;
}

void console_close() {
    for (console_stream_t* s : {&out, &err}) {
        if (!s->stream) continue;
        std::fflush(s->stream);
        // The global is switched back before fclose, so it never points to a closed stream.
        if (s == &out) stdout = s->plain;
        if (s == &err) stderr = s->plain;
        std::fclose(s->stream);
        s->stream = nullptr;
    }
}
