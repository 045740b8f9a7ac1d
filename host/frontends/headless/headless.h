// The headless drivers: sound into a WAV file or nowhere, no frames or frames into PNG
// files, keys from a script or none. With them the machine runs without a window or a sound device (tests, renders,
// scripted runs of the program in deterministic time).
#pragma once

#include "frontends/frontend.h"

extern const audio_driver_t wav_audio_driver;
extern const audio_driver_t none_audio_driver;
extern const video_driver_t none_video_driver;
// Opened beside the video driver when capture= names a folder.
extern const video_driver_t capture_video_driver;
extern const input_driver_t keyscript_input_driver;
extern const input_driver_t none_input_driver;
