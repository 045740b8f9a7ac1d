// A 16-bit stereo PCM WAV file written as the samples come (headless audio, opmtool
// render). The sizes in the header are filled in when the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct resample_t;

struct wav_writer_t {
    FILE* file = nullptr;
    uint32_t rate = 0;
    uint64_t frames = 0;
    bool failed = false;
};

// Largest number of frames a WAV file can hold (the data size is a 32-bit field).
constexpr uint64_t WAV_MAX_FRAMES = (0xFFFFFFFFull - 36) / 4;
// The longest a WAV file at `rate` frames per second can be, in seconds (21597 at the
// chip's rate): what asks for more is refused before anything is written.
constexpr double wav_max_seconds(uint32_t rate) { return double(WAV_MAX_FRAMES) / rate; }

// Creates the file and writes a header for `rate` frames per second. False when the file
// cannot be created.
bool wav_open(wav_writer_t* wav, const char* path, uint32_t rate);
// Appends frames (left, right interleaved). False on a write error or when the file
// would exceed WAV_MAX_FRAMES; the writer then stays failed.
bool wav_write(wav_writer_t* wav, const int16_t* stereo, size_t frames);
// Fills in the header's sizes and closes the file. False if anything failed.
bool wav_close(wav_writer_t* wav);

// A WAV file fed at one rate and written at another, resampled when they differ (opmtool
// render, the wav audio driver).
struct wav_output_t {
    wav_writer_t wav;
    std::string path;
    resample_t* resampler = nullptr;
    std::vector<int16_t> converted;
};

// Creates `path` for frames fed at in_rate and written at out_rate (as they come when
// out_rate is in_rate rounded). False with a message.
bool wav_output_open(wav_output_t* out, const char* path, double in_rate, uint32_t out_rate, std::string* error);
// Feeds frames; false once writing has failed.
bool wav_output_write(wav_output_t* out, const int16_t* stereo, size_t frames);
// Writes what the resampler still holds and closes the file. False with a message when
// anything failed.
bool wav_output_close(wav_output_t* out, std::string* error);
