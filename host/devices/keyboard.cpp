/*
 * Moves key codes from input drivers to the reader through one byte queue guarded by the lock.
 * Keys pushed now go straight in; scheduled ones wait in a map ordered by tick until the event
 * source's fire moves them over. Reads take bytes from the front, and an unread byte goes back
 * there.
 */
#include "devices/keyboard.h"

namespace {

// The caller must hold the lock, which is not recursive. An extended key such as 0, 0x48 takes two
// queue entries, so two reads fetch it.
void enqueue(kbd_t* kbd, uint8_t ascii, uint8_t scan) {
    kbd->queue.push_back(ascii);
    if (ascii == 0) kbd->queue.push_back(scan);
}

uint64_t next_event(void* ctx) {
    kbd_t* kbd = static_cast<kbd_t*>(ctx);
    std::lock_guard<std::mutex> guard(kbd->lock);
    return kbd->scheduled.empty() ? UINT64_MAX : kbd->scheduled.begin()->first;
}

void fire(void* ctx, uint64_t now) {
    kbd_t* kbd = static_cast<kbd_t*>(ctx);
    std::lock_guard<std::mutex> guard(kbd->lock);
    // One call may cover several due keys; those with the same tick leave in the order they were
    // scheduled.
    while (!kbd->scheduled.empty() && kbd->scheduled.begin()->first <= now) {
        enqueue(kbd, kbd->scheduled.begin()->second.first, kbd->scheduled.begin()->second.second);
        kbd->scheduled.erase(kbd->scheduled.begin());
    }
}

}  // namespace

void kbd_reset(kbd_t* kbd) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    kbd->queue.clear();
    kbd->scheduled.clear();
}

void kbd_push(kbd_t* kbd, uint8_t ascii, uint8_t scan) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    enqueue(kbd, ascii, scan);
}

void kbd_schedule(kbd_t* kbd, uint64_t when, uint8_t ascii, uint8_t scan) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    kbd->scheduled.emplace(when, std::make_pair(ascii, scan));
}

bool kbd_pending(kbd_t* kbd) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    return !kbd->queue.empty();
}

bool kbd_future(kbd_t* kbd) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    return !kbd->scheduled.empty();
}

int kbd_read(kbd_t* kbd) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    if (kbd->queue.empty()) return -1;
    int code = kbd->queue.front();
    kbd->queue.pop_front();
    return code;
}

void kbd_unread(kbd_t* kbd, uint8_t code) {
    std::lock_guard<std::mutex> guard(kbd->lock);
    kbd->queue.push_front(code);
}

event_source_t kbd_source(kbd_t* kbd) { return {kbd, next_event, fire}; }
