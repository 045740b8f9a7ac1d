// Bounded whole-file reading for the tools.
#include "infile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Both infile_read overloads run this one body, which needs only the clear, insert and size that
// std::string and std::vector share. The limit is tested twice: against the reported size before
// reading, and against the bytes really read, which also covers pipes and files that grow
// meanwhile.
template <typename container_t>
bool read_bounded(const std::string& path, uint64_t limit, const char* what, container_t* data,
                  std::string* error) {
    data->clear();
    // Gives up the storage as well as the contents, and returns false so that each error path can
    // return it directly.
    auto fail = [&](const std::string& why) {
        data->clear();
        data->shrink_to_fit();
        *error = why;
        return false;
    };
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(std::strerror(errno));
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::fclose(f);
            return fail("is a directory");
        }
        // Only a regular file's st_size is its length; other kinds are left to the check in the
        // loop.
        if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
            std::fclose(f);
            return fail(std::string("larger than ") + infile_size_text(limit) + ", the most " + what + " may be");
        }
    }
    char buf[1 << 16];
    bool too_long = false;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        // A zero count means end of file or an error alike; ferror tells them apart after the
        // loop.
        if (n == 0) break;
        // Reads stop one byte past the limit: what does not end is not read on.
        if (data->size() + n > limit) {
            too_long = true;
            break;
        }
        data->insert(data->end(), buf, buf + n);
    }
    const bool read_error = std::ferror(f) != 0;
    // Saved now because fclose may overwrite errno before the message is built.
    const int read_errno = errno;
    std::fclose(f);
    if (too_long) return fail(std::string("larger than ") + infile_size_text(limit) + ", the most " + what + " may be");
    if (read_error) return fail(std::string("cannot read: ") + std::strerror(read_errno));
    return true;
}

}  // namespace

bool infile_read(const std::string& path, uint64_t limit, const char* what, std::string* data, std::string* error) {
    return read_bounded(path, limit, what, data, error);
}

bool infile_read(const std::string& path, uint64_t limit, const char* what, std::vector<uint8_t>* data,
                 std::string* error) {
    return read_bounded(path, limit, what, data, error);
}

std::string infile_size_text(uint64_t bytes) {
    // 1048576 gives "1 MiB" and 1049600 gives "1025 KiB", while 1536 is no whole number of KiB and
    // stays "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string infile_printable(const std::string& text, size_t max) {
    std::string out;
    // Unsigned, because a negative char would make the shift below index outside the hex table. A
    // newline comes out as \x0a.
    for (unsigned char c : text) {
        if (out.size() >= max) return out + "...";
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
