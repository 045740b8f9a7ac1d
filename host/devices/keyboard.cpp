#include "devices/keyboard.h"

#include <deque>
#include <map>
#include <mutex>

#include "machine/machine.h"

namespace {

std::mutex lock;  // frontends push from their own thread in real time
std::deque<uint8_t> queue;
std::multimap<uint64_t, std::pair<uint8_t, uint8_t>> scheduled;

void enqueue(uint8_t ascii, uint8_t scan) {
    queue.push_back(ascii);
    if (ascii == 0) queue.push_back(scan);
}

uint64_t next_event(void*) {
    std::lock_guard<std::mutex> guard(lock);
    return scheduled.empty() ? UINT64_MAX : scheduled.begin()->first;
}

void fire(void*, uint64_t now) {
    std::lock_guard<std::mutex> guard(lock);
    while (!scheduled.empty() && scheduled.begin()->first <= now) {
        enqueue(scheduled.begin()->second.first, scheduled.begin()->second.second);
        scheduled.erase(scheduled.begin());
    }
}

}  // namespace

void kbd_reset() {
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    scheduled.clear();
}

void kbd_push(uint8_t ascii, uint8_t scan) {
    std::lock_guard<std::mutex> guard(lock);
    enqueue(ascii, scan);
}

void kbd_schedule(uint64_t when, uint8_t ascii, uint8_t scan) {
    std::lock_guard<std::mutex> guard(lock);
    scheduled.emplace(when, std::make_pair(ascii, scan));
}

bool kbd_pending() {
    std::lock_guard<std::mutex> guard(lock);
    return !queue.empty();
}

bool kbd_future() {
    std::lock_guard<std::mutex> guard(lock);
    return !scheduled.empty();
}

int kbd_read() {
    std::lock_guard<std::mutex> guard(lock);
    if (queue.empty()) return -1;
    int code = queue.front();
    queue.pop_front();
    return code;
}

void kbd_attach() { machine_add_source({nullptr, next_event, fire}); }
