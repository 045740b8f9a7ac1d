// libsoxr behind a small streaming interface.
#include "frontends/resample.h"

#include <soxr.h>

struct resample_t {
    soxr_t soxr;
};

namespace {

constexpr size_t CHUNK = 4096;  // output frames per soxr call

// A null `in` means the end of input. While feeding, a full chunk may have more behind it, so the
// loop ends only when all input is used and a chunk comes back short; when flushing, it ends once
// nothing is made.
void drain(resample_t* r, const int16_t* in, size_t frames, std::vector<int16_t>* out) {
    size_t offset = 0;
    while (true) {
        const size_t before = out->size();
        // Makes room for a full chunk, then trims to what was made: 1000 frames keep 2000 samples.
        out->resize(before + 2 * CHUNK);
        size_t used = 0, made = 0;
        soxr_process(r->soxr, in ? in + 2 * offset : nullptr, in ? frames - offset : 0, &used,
                     out->data() + before, CHUNK, &made);
        out->resize(before + 2 * made);
        offset += used;
        if (in ? (offset >= frames && made < CHUNK) : made == 0) break;
    }
}

}  // namespace

resample_t* resample_open(double in_rate, double out_rate) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t spec = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    spec.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t s = soxr_create(in_rate, out_rate, 2, &error, &spec, &quality, &runtime);
    if (error || !s) return nullptr;
    return new resample_t{s};
}

void resample_push(resample_t* r, const int16_t* stereo, size_t frames, std::vector<int16_t>* out) {
    // An empty block may come with a null pointer, which drain would take for the end of input.
    if (frames) drain(r, stereo, frames, out);
}

// Ends the stream, so no push may follow.
void resample_flush(resample_t* r, std::vector<int16_t>* out) { drain(r, nullptr, 0, out); }

void resample_close(resample_t* r) {
    // Null is allowed: wav_output_open passes it when no resampler was needed.
    if (!r) return;
    soxr_delete(r->soxr);
    delete r;
}
