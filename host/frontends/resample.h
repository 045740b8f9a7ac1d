// Sample-rate conversion of 16-bit stereo with libsoxr at high quality, no dither (so a
// conversion repeats bit for bit). The audio drivers and opmtool render turn the chip's
// rate into the output rate with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct resample_t;

// A converter from in_rate to out_rate frames per second; null if soxr refuses them.
resample_t* resample_open(double in_rate, double out_rate);
// Feeds frames and appends every frame the converter has ready to *out.
void resample_push(resample_t* r, const int16_t* stereo, size_t frames, std::vector<int16_t>* out);
// End of input: appends the converter's remaining frames.
void resample_flush(resample_t* r, std::vector<int16_t>* out);
void resample_close(resample_t* r);
