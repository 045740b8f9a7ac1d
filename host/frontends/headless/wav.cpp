// WAV writer: RIFF header, fmt chunk for 16-bit stereo PCM, one data chunk.
#include "frontends/headless/wav.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "frontends/resample.h"

namespace {

// Writes the low byte first whatever the host's byte order, as WAV requires.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The RIFF size leaves out its own first 8 bytes: 1000 frames give 4000 data bytes and a size of
// 4036. wav_write keeps frames within WAV_MAX_FRAMES, so the 32-bit sizes can't wrap.
void header(uint8_t h[44], uint32_t rate, uint64_t frames) {
    const uint32_t data = uint32_t(frames * 4);
    const uint8_t tags[4][4] = {{'R', 'I', 'F', 'F'}, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, {'d', 'a', 't', 'a'}};
    for (int i = 0; i < 4; i++) h[0 + i] = tags[0][i], h[8 + i] = tags[1][i], h[12 + i] = tags[2][i], h[36 + i] = tags[3][i];
    put32(h + 4, 36 + data);
    put32(h + 16, 16);        // fmt chunk size
    put16(h + 20, 1);         // PCM
    put16(h + 22, 2);         // channels
    put32(h + 24, rate);
    put32(h + 28, rate * 4);  // bytes per second
    put16(h + 32, 4);         // bytes per frame
    put16(h + 34, 16);        // bits per sample
    put32(h + 40, data);
}

}  // namespace

bool wav_open(wav_writer_t* wav, const char* path, uint32_t rate) {
    *wav = wav_writer_t();
    wav->file = std::fopen(path, "wb");
    if (!wav->file) return false;
    wav->rate = rate;
    uint8_t h[44];
    header(h, rate, 0);
    // A header that can't be written still returns true; the failed flag then makes wav_write and
    // wav_close return false.
    wav->failed = std::fwrite(h, 1, sizeof h, wav->file) != sizeof h;
    return true;
}

bool wav_write(wav_writer_t* wav, const int16_t* stereo, size_t frames) {
    if (wav->failed || !wav->file) return false;
    // Subtracting can't wrap, because frames grows only after this test. A block that would pass
    // the limit is refused whole.
    if (frames > WAV_MAX_FRAMES - wav->frames) {
        wav->failed = true;
        return false;
    }
    uint8_t buf[4096];
    size_t done = 0;
    while (done < 2 * frames) {
        size_t n = 0;
        // done counts samples, two per frame, and each full buffer carries 2048 of them, or 1024
        // frames.
        for (; n < sizeof buf / 2 && done < 2 * frames; n++, done++) put16(buf + 2 * n, uint16_t(stereo[done]));
        if (std::fwrite(buf, 2, n, wav->file) != n) {
            wav->failed = true;
            return false;
        }
    }
    wav->frames += frames;
    return true;
}

bool wav_close(wav_writer_t* wav) {
    if (!wav->file) return false;
    bool ok = !wav->failed;
    // After a failure the header is left as wav_open wrote it, with sizes for no frames.
    if (ok) {
        uint8_t h[44];
        header(h, wav->rate, wav->frames);
        ok = std::fseek(wav->file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, wav->file) == sizeof h;
    }
    // fclose stands first so that the file is closed even when ok is already false.
    ok = std::fclose(wav->file) == 0 && ok;
    wav->file = nullptr;
    return ok;
}

// The resampler is made before the file, so a refused rate neither creates nor empties a file. An
// in_rate of 44099.6 with an out_rate of 44100 needs no resampler.
bool wav_output_open(wav_output_t* out, const char* path, double in_rate, uint32_t out_rate, std::string* error) {
    out->path = path;
    out->resampler = nullptr;
    out->converted.clear();
    // A header holds a whole rate: frames fed at the nearest one are written as they are.
    if (out_rate != uint32_t(std::lround(in_rate))) {
        out->resampler = resample_open(in_rate, double(out_rate));
        if (!out->resampler) {
            *error = "cannot resample to " + std::to_string(out_rate) + " Hz";
            return false;
        }
    }
    if (!wav_open(&out->wav, path, out_rate)) {
        *error = "cannot create " + out->path + ": " + std::strerror(errno);
        resample_close(out->resampler);
        out->resampler = nullptr;
        return false;
    }
    return true;
}

bool wav_output_write(wav_output_t* out, const int16_t* stereo, size_t frames) {
    if (!out->resampler) return wav_write(&out->wav, stereo, frames);
    out->converted.clear();
    // The converter may hold frames back, so converted can be empty here; writing zero frames then
    // succeeds.
    resample_push(out->resampler, stereo, frames, &out->converted);
    return wav_write(&out->wav, out->converted.data(), out->converted.size() / 2);
}

bool wav_output_close(wav_output_t* out, std::string* error) {
    if (out->resampler) {
        out->converted.clear();
        // The held frames must be written before wav_close fills in the sizes. The result of
        // wav_write can be ignored, since a failure stays in the writer and wav_close returns it.
        resample_flush(out->resampler, &out->converted);
        wav_write(&out->wav, out->converted.data(), out->converted.size() / 2);
        resample_close(out->resampler);
        out->resampler = nullptr;
    }
    if (!wav_close(&out->wav)) {
        *error = "writing " + out->path + " failed";
        return false;
    }
    return true;
}
