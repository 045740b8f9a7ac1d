// What a device model of the virtual PC sees of the machine it sits in, and what it hands
// back. A device includes this header and its own, never the machine's: the machine
// serves these calls for the devices on its board, and a test that builds one device
// alone fills device_services_t with functions of its own.
//
// How a device joins the board (host/board/board.cpp):
//
//   record   Its whole state is one `<name>_t` record, a member of board_t. No file-level
//            state: every function takes the record, so a test can build one alone and two
//            machines could each have their own.
//   reset    `<name>_reset(<name>_t*, const device_services_t*, ...)` puts the record in
//            its power-on state. The device keeps the services pointer for later calls
//            (the machine's outlives the board).
//   ports    `<name>_ports(<name>_t*)` returns its port_handler_t. The device's row in the
//            board table names the port ranges; the board maps the handler there.
//   events   A device whose state changes with time (a timer, a clock, scheduled keys)
//            returns an event_source_t; one that produces output over time (the sound
//            card) an event_sink_t. The board adds them.
//   IRQs     The row names the request line; the device raises it with raise_irq.
//   memory   Device memory seen at a physical address (a linear frame buffer) is added
//            with map_memory; device memory that replaces part of conventional memory (a
//            bank window at 0xA0000) with set_window; conventional memory itself (the BIOS
//            data area, the text buffer at 0xB8000) is reached with `memory`.
//   display  A display device builds the picture it scans out at the start of each
//            vertical retrace as a video_frame_t (pixels, and in text mode a snapshot of the
//            text screen too) and hands it to show_frame, but only when frames_wanted says a
//            video driver takes that frame: for the others nothing is converted. It does so in the
//            foreground, which owns the picture's memory: in deterministic time from its
//            event at the retrace (the waiting foreground runs the clock), in real time
//            from a foreground hook at the first poll after the retrace began.
//   polls    A register the program polls (a status port) reports a poll that found
//            nothing new with `poll`, naming the tick before which nothing changes: the
//            machine advances deterministic time a step, or gives the CPU away in real
//            time. A device that makes the program wait (a BIOS call that returns at the
//            retrace) uses `wait_until`.
//   BIOS     Real-mode interrupt handlers that DPMI 0300h reaches (INT 10h for the video
//            BIOS and the VESA BIOS) are installed with set_rm_interrupt, which returns the
//            handler they replace: a handler passes the functions it does not serve on.
//   row      One line in the board table: the device's name, the host options that fit
//            it, its ports, IRQ line and PCI ids, and a short attach function that resets
//            the record and does the above.
//
// Time is an integer count of master clock ticks (14.31818 MHz), never floating point, so
// deterministic runs repeat bit for bit.
#pragma once

#include <cstdint>

constexpr uint64_t MACHINE_HZ = 14318180;   // master clock ticks per second
constexpr uint32_t PIT_CLOCK_TICKS = 12;    // one PIT input clock (1193181.67 Hz)
constexpr uint32_t ESFM_SAMPLE_TICKS = 288; // one ESFM sample (49715.9 Hz)
constexpr double ESFM_SAMPLE_HZ = double(MACHINE_HZ) / ESFM_SAMPLE_TICKS;  // the chip's exact rate

// A device's port handlers. A device that is not `wide` sees only byte accesses: the bus
// splits a 16- or 32-bit access into byte accesses of consecutive ports, as the ISA bus
// does. Unowned ports read all ones and ignore writes.
// A card whose memory the CPU stores into through a window may also take `select_stores`:
// a `width`-bit write of `value` to `port` after which the CPU stores `bytes` from `address`
// on (the planar kernels' plane select); it returns where those stores go, `address` when
// they go through the window as usual. It serialises its accesses itself: the bus calls it
// unlocked.
struct port_handler_t {
    void* ctx = nullptr;
    uint32_t (*read)(void* ctx, uint16_t port, int width) = nullptr;
    void (*write)(void* ctx, uint16_t port, uint32_t value, int width) = nullptr;
    bool wide = false;
    uint8_t* (*select_stores)(void* ctx, uint16_t port, uint32_t value, int width, uint8_t* address,
                              uint32_t bytes) = nullptr;
};

// A device whose state changes with time: next_event is the tick of its next event
// (UINT64_MAX for none), fire handles the events due at `now`.
struct event_source_t {
    void* ctx;
    uint64_t (*next_event)(void* ctx);
    void (*fire)(void* ctx, uint64_t now);
};

// A device that produces output over time: brought up to `now` before every event and at
// the end of every advance of the clock, so a register write lands on its sample.
struct event_sink_t {
    void* ctx;
    void (*sync)(void* ctx, uint64_t now);
};

// A device the foreground looks after in real time: `poll` runs at every foreground poll
// of the machine (keyboard, clock, retrace, waits) with the host time; `next` is the host
// tick by which it wants to run again (UINT64_MAX: no wish), which bounds how long an idle
// foreground sleeps.
struct foreground_hook_t {
    void* ctx;
    void (*poll)(void* ctx, uint64_t host_now);
    uint64_t (*next)(void* ctx, uint64_t host_now);
};

// A real-mode interrupt handler behind DPMI 0300h; `call` is null when none is installed.
struct _dpmi_rmregs;
struct rm_handler_t {
    void (*call)(void* ctx, _dpmi_rmregs* regs) = nullptr;
    void* ctx = nullptr;
};

// A text screen as the display shows it: `columns` x `rows` cells, each the character in
// the low byte and the attribute in the high byte, row by row.
struct video_text_t {
    uint32_t columns, rows;
    const uint16_t* cells;
    uint32_t cursor_column, cursor_row;
    bool cursor_visible;
    bool blink;  // attribute bit 7 blinks (else it selects a bright background)
};

// What a display shows for one frame: `width` x `height` pixels 0x00RRGGBB, top row first,
// meant to fill a screen of aspect aspect_x:aspect_y (4:3 on a VGA monitor, whatever the
// pixel count); in text mode also a snapshot of the text screen (else text is null). Valid
// only during the show_frame call.
struct video_frame_t {
    uint32_t width, height;
    uint32_t aspect_x, aspect_y;
    const uint32_t* pixels;
    const video_text_t* text;
    uint64_t frame;  // frames shown since power-on
};

struct device_services_t {
    void* machine;  // passed back to every call
    // The clock, in master ticks since power-on.
    uint64_t (*now)(void* machine);
    // The time of day at tick 0, in seconds since 2000-01-01 00:00:00.
    uint64_t (*time_of_day)(void* machine);
    // A rising edge on interrupt request line 0-15.
    void (*raise_irq)(void* machine, int line);
    void (*add_source)(void* machine, const event_source_t& source);
    void (*add_sink)(void* machine, const event_sink_t& sink);
    // Ports first..last (inclusive) belong to `handler` from now on.
    void (*map_ports)(void* machine, uint16_t first, uint16_t last, const port_handler_t& handler);
    // `size` bytes of device memory seen at physical address `physical`; unmap removes it.
    void (*map_memory)(void* machine, uint32_t physical, uint32_t size, uint8_t* host);
    void (*unmap_memory)(void* machine, uint32_t physical);
    // Device memory in place of conventional memory at `linear`; a null host restores it.
    void (*set_window)(void* machine, uint32_t linear, uint32_t size, uint8_t* host);
    // `size` bytes of memory at a linear address, null when not backed.
    uint8_t* (*memory)(void* machine, uint32_t linear, uint32_t size);
    // Installs the handler of real-mode interrupt `number`; returns the one it replaces.
    rm_handler_t (*set_rm_interrupt)(void* machine, uint8_t number, rm_handler_t handler);
    // Display devices: whether a video driver takes frame number `frame` (frames shown since
    // power-on), and the frame at the start of a vertical retrace (called in the foreground).
    bool (*frames_wanted)(void* machine, uint64_t frame);
    void (*show_frame)(void* machine, const video_frame_t& frame);
    // The time the foreground lives in: the host clock in real time, the clock otherwise.
    uint64_t (*host_now)(void* machine);
    bool (*realtime)(void* machine);
    // Whether an interrupt handler is running on the calling thread.
    bool (*in_handler)(void* machine);
    // A foreground poll of the device found nothing new, and nothing changes before host
    // tick `until`: deterministic time advances one wait step but not past `until`; real
    // time sleeps until `until`, a foreground hook's next wish, an interrupt or a key,
    // whichever comes first. Does nothing inside interrupt handlers.
    void (*poll)(void* machine, uint64_t until);
    // A foreground wait that returns at host tick `until` (deterministic: the clock
    // advances to it).
    void (*wait_until)(void* machine, uint64_t until);
    void (*add_foreground)(void* machine, const foreground_hook_t& hook);
    // Platform calls the foreground has made (port accesses, key and clock reads); one more
    // than at a device's last access means nothing else happened between.
    uint64_t (*calls)(void* machine);
};
