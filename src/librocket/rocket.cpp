/*
 * Turns a track name and a time into a value, keeping a map from name hash to track in front of
 * the device, which loads and owns the tracks.
 */
#include "librocket/rocket.h"

Rocket::Rocket(float rate) : row_rate(rate) {}

Rocket::~Rocket() { sync_destroy_device(device); }

bool Rocket::open(const char* prefix) {
    sync_device* d = sync_create_device(prefix);
    if (!d) return true;
    // Released only once its replacement exists, so a failed open keeps the old tracks; the map
    // must then drop its freed pointers.
    sync_destroy_device(device);
    device = d;
    tracks.clear();
    remote = false;
    return false;
}

bool Rocket::isRemote() const { return remote; }

bool Rocket::update(double) { return false; }

double Rocket::getTrack(const char* name, double time) {
    if (!device || !name) return 0.0;
    uint32_t h = sync_name_hash(name);
    auto it = tracks.find(h);
    if (it == tracks.end()) {
        sync_track* t = sync_get_track(device, name);
        if (!t) return 0.0;
        it = tracks.emplace(h, t).first;
    }
    return sync_get_val(it->second, double(row_rate) * time);
}
