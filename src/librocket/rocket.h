// The intro's track reader: maps times to rows and finds tracks by the hash of their name.
// Tracks come from files only; there is no live connection, so the reader is never remote
// and update does nothing. The intro creates one Rocket at init, in text mode, and asks it
// for its tracks every frame in the foreground.
#pragma once

#include <cstdint>
#include <map>

#include "librocket/device.h"
#include "librocket/track.h"

class Rocket {
public:
    explicit Rocket(float row_rate);
    ~Rocket();
    Rocket(const Rocket&) = delete;
    Rocket& operator=(const Rocket&) = delete;

    // Creates the device for the track files under `prefix` ("tracks\" in the intro).
    // Returns true when it could not be created, false otherwise.
    bool open(const char* prefix);
    bool isRemote() const;
    // Nothing to follow without a live connection: returns false.
    bool update(double row);
    // The named track's value at `time` seconds (row = row_rate x time); the first request
    // for a name loads its file. 0.0 before a successful open.
    double getTrack(const char* name, double time);

private:
    bool remote = false;
    float row_rate;
    sync_device* device = nullptr;
    std::map<uint32_t, sync_track*> tracks;  // by sync_name_hash; equal hashes share a track
};
