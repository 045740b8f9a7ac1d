// LZ4 frame writer on liblz4's one-call frame compressor.
#include "lz4pack.h"

#include <lz4frame.h>

#include <cctype>
#include <cstdio>
#include <cstring>

// Sizes the buffer for the worst case, compresses in a single call and then trims the frame to the
// length really written.
bool lz4pack_frame(const std::vector<uint8_t>& data, std::vector<uint8_t>* frame,
                   std::string* error, int level) {
    LZ4F_preferences_t prefs;
    // Fields not set below must be zero, which liblz4 takes as their defaults.
    std::memset(&prefs, 0, sizeof prefs);
    prefs.frameInfo.blockSizeID = LZ4F_max64KB;
    prefs.frameInfo.blockMode = LZ4F_blockLinked;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    prefs.frameInfo.contentSize = data.size();
    prefs.compressionLevel = level;
    prefs.autoFlush = 1;
    // The bound depends on the preferences, so the same prefs must go to both calls.
    size_t bound = LZ4F_compressFrameBound(data.size(), &prefs);
    frame->resize(bound);
    size_t n = LZ4F_compressFrame(frame->data(), bound, data.data(), data.size(), &prefs);
    // The returned size_t is either a length or an error code, so it must be tested before it is
    // used as a size.
    if (LZ4F_isError(n)) {
        *error = std::string("lz4: ") + LZ4F_getErrorName(n);
        frame->clear();
        return false;
    }
    frame->resize(n);
    return true;
}

bool lz4pack_wanted(const std::string& path) {
    // Without this test size() - 4 would wrap around for a shorter name.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".lz4";
}

bool lz4pack_save(const std::string& path, const std::vector<uint8_t>& module, std::string* error) {
    std::vector<uint8_t> packed;
    // Points at whichever bytes get written, so an unpacked module is not copied.
    const std::vector<uint8_t>* data = &module;
    if (lz4pack_wanted(path)) {
        // Packing comes before the open, so a failure here leaves an existing file at the path
        // untouched.
        if (!lz4pack_frame(module, &packed, error))
            return false;
        data = &packed;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write '" + path + "'";
        return false;
    }
    bool ok = std::fwrite(data->data(), 1, data->size(), f) == data->size();
    // fclose stands first so that it runs even after a short write; buffered bytes may fail only
    // at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        *error = "cannot write '" + path + "'";
    return ok;
}
