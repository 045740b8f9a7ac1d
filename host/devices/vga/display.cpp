/*
 * Connects the card and its BIOS to the host machine through port handlers, an event source, a
 * foreground hook, an INT 10h handler and console output. One mutex guards the shared card state
 * among these callbacks. Retraces arrive in one of two ways: as scheduled events, or in real time
 * by counting those passed since the last look. Both ways end in one routine that counts the
 * retrace and, if the host wants a frame, scans out the picture and hands it over.
 */
#include "devices/vga/display.h"

#include "devices/textscreen.h"
#include "devices/vga/font.h"

namespace {

// The input status register answers at 0x3DA in colour and 0x3BA in monochrome addressing.
bool status_port(uint16_t port) { return port == 0x3DA || port == 0x3BA; }

uint64_t host_now(const display_t* d) { return d->services->host_now(d->services->machine); }

// Where the text cursor is on the screen, from the CRTC's cursor location and start.
void describe_text(display_t* d) {
    const vga_t& v = d->vga;
    const vga_frame_t& f = d->frame;
    uint32_t start = uint32_t(v.crtc[0x0C]) << 8 | v.crtc[0x0D];
    uint32_t cursor = uint32_t(v.crtc[0x0E]) << 8 | v.crtc[0x0F];
    // Unsigned, so a cursor before the start wraps to a huge offset; the cursor >= start test
    // below hides it. With start 0, cursor 165 and 80 columns, the cursor is at row 2, column 5.
    uint32_t offset = cursor - start;
    d->text.columns = f.columns;
    d->text.rows = f.rows;
    // Borrowed from d->frame, so it holds only until the next scanout.
    d->text.cells = f.cells.data();
    d->text.cursor_column = f.columns ? offset % f.columns : 0;
    d->text.cursor_row = f.columns ? offset / f.columns : 0;
    // Bit 5 of CRTC register 0x0A switches the cursor off.
    d->text.cursor_visible = !(v.crtc[0x0A] & 0x20) && cursor >= start && d->text.cursor_row < f.rows;
    d->text.blink = v.ac[0x10] & 0x08;
}

// A vertical retrace began: the frame the monitor showed goes to the video driver.
void retrace(display_t* d) {
    vga_retrace_begun(&d->vga);
    d->retraces++;
    const device_services_t* s = d->services;
    if (!s->frames_wanted(s->machine, d->retraces)) return;
    vga_scanout(&d->vga, &d->frame);
    video_frame_t out{};
    out.width = d->frame.width;
    out.height = d->frame.height;
    // The picture fills a 4:3 screen whatever its pixel count, so 320x200 pixels are not square.
    out.aspect_x = 4;
    out.aspect_y = 3;
    out.pixels = d->frame.pixels.data();
    out.frame = d->retraces;
    if (d->frame.text) {
        describe_text(d);
        out.text = &d->text;
    }
    if (out.width && out.height) s->show_frame(s->machine, out);
}

// Real time: the retraces since the last look, the latest of them showing a frame.
void meet_retraces(display_t* d, uint64_t now) {
    if (now <= d->checked) return;
    uint64_t at = vga_next_retrace(&d->vga, d->checked);
    int passed = 0;
    while (at <= now && passed < 1000) {
        passed++;
        at = vga_next_retrace(&d->vga, at);
    }
    d->checked = now;
    if (!passed) return;
    // retrace() accounts for the last one. If three passed, two are added here and only the third
    // can show a frame.
    d->vga.frames += uint64_t(passed - 1);
    d->retraces += uint64_t(passed - 1);
    retrace(d);
}

// Status bits that were clear at the last foreground read and have been set since.
uint8_t began_since(const display_t* d, uint64_t now) {
    const vga_t* v = &d->vga;
    uint8_t began = 0;
    const uint8_t before = vga_status(v, d->last_read);
    if (!(before & 0x08) && vga_next_retrace(v, d->last_read) <= now) began |= 0x08;
    if (!(before & 0x01) && vga_next_status_change(v, d->last_read, 0x01) <= now) began |= 0x01;
    return began;
}

// Besides returning the value, this recognises a foreground loop spinning on the status port and
// lets the host skip ahead to the next change that could matter to it.
uint32_t port_read(void* ctx, uint16_t port, int) {
    display_t* d = static_cast<display_t*>(ctx);
    const device_services_t* s = d->services;
    bool foreground = !s->in_handler(s->machine);
    uint64_t until = 0;
    uint8_t value;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        uint64_t now = host_now(d);
        // Other ports and reads from interrupt handlers leave the run tracking alone, so they do
        // not alter what is known of the foreground loop.
        if (!status_port(port) || !foreground) return vga_port_read(&d->vga, port, now);
        value = vga_port_read(&d->vga, port, now);
        if (s->realtime(s->machine)) {
            meet_retraces(d, now);
            value |= began_since(d, now);
        }
        d->last_read = now;
        uint64_t calls = s->calls(s->machine);
        // A run continues only if the call counter rose by exactly one since the last tracked
        // read; otherwise the record of bit 0 values starts afresh.
        bool first = calls != d->run_calls + 1;
        d->run_calls = calls;
        if (first) d->run_saw[0] = d->run_saw[1] = false;
        d->run_saw[value & 1] = true;
        if (!first && value == d->run_value) {
            // Waiting needs the same value twice in a run. If the run has seen bit 0 both set and
            // clear, the loop is evidently not waiting on that bit, so only a change of bit 3,
            // vertical retrace, ends the wait; otherwise either bit does.
            uint8_t bits = d->run_saw[0] && d->run_saw[1] ? 0x08 : 0x09;
            until = vga_next_status_change(&d->vga, now, bits);
        }
        d->run_value = value;
    }
    // Done after the guard's scope ends, because fire and foreground_poll take the same
    // non-recursive mutex.
    if (until) s->poll(s->machine, until);
    return value;
}

void port_write(void* ctx, uint16_t port, uint32_t value, int) {
    display_t* d = static_cast<display_t*>(ctx);
    std::lock_guard<std::mutex> guard(d->lock);
    vga_port_write(&d->vga, port, uint8_t(value), host_now(d));
}

// The planar kernels' plane select: direct when the card allows it, else the bytes one by
// one as the bus would split the access.
uint8_t* select_stores(void* ctx, uint16_t port, uint32_t value, int width, uint8_t* address, uint32_t bytes) {
    display_t* d = static_cast<display_t*>(ctx);
    std::lock_guard<std::mutex> guard(d->lock);
    // A word write with low byte 2 sets the plane mask from its high byte: 0x0F02 selects all four
    // planes. A null result falls through to the byte writes.
    if (port == 0x3C4 && width == 16 && (value & 0xFF) == 0x02)
        if (uint8_t* at = vga_select_direct(&d->vga, uint8_t(value >> 8), address, bytes)) return at;
    const uint64_t now = host_now(d);
    // Low byte first: 0x0F02 to 0x3C4 writes index 2 there, then 0x0F to 0x3C5. The caller's
    // address is returned unchanged.
    for (int i = 0; i < width / 8; i++) vga_port_write(&d->vga, uint16_t(port + i), uint8_t(value >> (8 * i)), now);
    return address;
}

uint64_t next_event(void* ctx) {
    display_t* d = static_cast<display_t*>(ctx);
    // In real time no event is scheduled, since meet_retraces finds the retraces; doing both would
    // count them twice.
    if (d->services->realtime(d->services->machine)) return UINT64_MAX;
    std::lock_guard<std::mutex> guard(d->lock);
    return vga_next_retrace(&d->vga, d->fired);
}

void fire(void* ctx, uint64_t now) {
    display_t* d = static_cast<display_t*>(ctx);
    std::lock_guard<std::mutex> guard(d->lock);
    // next_event searches from this tick, so it must advance for the following retrace to be
    // found.
    d->fired = now;
    retrace(d);
}

void foreground_poll(void* ctx, uint64_t now) {
    display_t* d = static_cast<display_t*>(ctx);
    // Without real time the retraces come through fire, so there is nothing to catch up on.
    if (!d->services->realtime(d->services->machine)) return;
    std::lock_guard<std::mutex> guard(d->lock);
    meet_retraces(d, now);
}

uint64_t foreground_next(void* ctx, uint64_t now) {
    display_t* d = static_cast<display_t*>(ctx);
    std::lock_guard<std::mutex> guard(d->lock);
    return vga_next_retrace(&d->vga, now);
}

// The lock is held for the whole BIOS call, which bios_wait relies on.
void int10(void* ctx, _dpmi_rmregs* regs) {
    display_t* d = static_cast<display_t*>(ctx);
    std::lock_guard<std::mutex> guard(d->lock);
    videobios_int10(&d->bios, regs);
}

// Takes no lock: the BIOS calls it from inside int10, which already holds it.
uint64_t bios_now(void* ctx) { return host_now(static_cast<display_t*>(ctx)); }

// The BIOS waits for a retrace with the card free for the interrupt handlers that poll it.
void bios_wait(void* ctx, uint64_t tick) {
    display_t* d = static_cast<display_t*>(ctx);
    d->lock.unlock();
    d->services->wait_until(d->services->machine, tick);
    d->lock.lock();
}

}  // namespace

void display_reset(display_t* d, const device_services_t* s, const vbe_config_t& config) {
    d->services = s;
    d->frame = vga_frame_t{};
    d->text = video_text_t{};
    d->retraces = 0;
    // Both retrace clocks start at the present tick, so time before the reset yields no retraces.
    d->checked = d->fired = s->host_now(s->machine);
    d->run_calls = UINT64_MAX;
    d->last_read = d->checked;
    bios_clock_t clock{d, bios_now, bios_wait};
    // Conventional memory is one array: its first 640 KiB lead to the BDA, the ROM and the
    // DOS buffers the BIOS reads and writes.
    uint8_t* conventional = s->memory(s->machine, 0, VGA_WINDOW_BASE);
    videobios_reset(&d->bios, &d->vga, conventional, config, consolefont_system(), clock);
    s->set_window(s->machine, VGA_WINDOW_BASE, VGA_WINDOW_SIZE, d->vga.window);
    // The linear frame buffer exists from VBE 2.0 on. It is mapped after videobios_reset because
    // the card's memory is set up there.
    if (config.version >= 0x0200 && !d->vga.vram.empty())
        s->map_memory(s->machine, VBE_LFB_BASE, uint32_t(d->vga.vram.size()), d->vga.vram.data());
}

// The handler carries d as its context, so d must stay at the same address while the handler is in
// use; the same holds for the three below.
port_handler_t display_ports(display_t* d) {
    port_handler_t h;
    h.ctx = d;
    h.read = port_read;
    h.write = port_write;
    h.select_stores = select_stores;
    return h;
}

event_source_t display_source(display_t* d) { return {d, next_event, fire}; }

foreground_hook_t display_foreground(display_t* d) { return {d, foreground_poll, foreground_next}; }

rm_handler_t display_int10(display_t* d) {
    rm_handler_t h;
    h.call = int10;
    h.ctx = d;
    return h;
}

void display_console_write(display_t* d, const char* text, size_t length) {
    std::lock_guard<std::mutex> guard(d->lock);
    textscreen_write(&d->bios, text, length);
}

// Scans out the current state without counting a retrace. The reference is to d->frame, which the
// next shown retrace or snapshot overwrites.
const vga_frame_t& display_snapshot(display_t* d) {
    std::lock_guard<std::mutex> guard(d->lock);
    vga_scanout(&d->vga, &d->frame);
    return d->frame;
}
