// WAV writer: RIFF header, fmt chunk for 16-bit stereo PCM, one data chunk.
#include "frontends/headless/wav.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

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
    wav->failed = std::fwrite(h, 1, sizeof h, wav->file) != sizeof h;
    return true;
}

bool wav_write(wav_writer_t* wav, const int16_t* stereo, size_t frames) {
    if (wav->failed || !wav->file) return false;
    if (frames > WAV_MAX_FRAMES - wav->frames) {
        wav->failed = true;
        return false;
    }
    uint8_t buf[4096];
    size_t done = 0;
    while (done < 2 * frames) {
        size_t n = 0;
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
    if (ok) {
        uint8_t h[44];
        header(h, wav->rate, wav->frames);
        ok = std::fseek(wav->file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, wav->file) == sizeof h;
    }
    ok = std::fclose(wav->file) == 0 && ok;
    wav->file = nullptr;
    return ok;
}
