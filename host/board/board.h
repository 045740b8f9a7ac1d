// The board of the virtual PC: one record per device, built from the host options through
// the table in board.cpp. The machine owns one board and rebuilds it at every
// machine_init; platform code, frontends, tools and tests reach a device's record through
// machine_board().
#pragma once

#include <string>

#include "devices/cmos.h"
#include "devices/device.h"
#include "devices/esfm/card.h"
#include "devices/keyboard.h"
#include "devices/pci.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga/display.h"
#include "machine/options.h"

// Every device a board can have. One that the options leave out keeps its record in the
// state a default-constructed one has (the card: not present, silent).
struct board_t {
    pic_t pic;
    pit_t pit;
    cmos_t cmos;
    kbd_t keyboard;
    pci_t pci;
    esfm_card_t card;
    display_t display;
};

// Puts every device the options fit on a fresh board, in table order: resets its record,
// maps its ports, adds its event sources and sinks. Called by machine_init.
void board_build(board_t* board, const machine_options_t& options, const device_services_t* services);

// Whether the devices the options fit answer at ports of their own: false with the first
// two whose ports overlap (a sound card based on the timer's ports, say) in *error.
// machine_options_parse refuses such options; board_build maps what it is given.
bool board_ports_apart(const machine_options_t& options, std::string* error);

// The interrupt controllers as the machine's delivery loop sees them: a rising edge on a
// line, the vector to deliver now (-1 when none), and the end of an interrupt whose vector
// has no handler.
void board_raise_irq(board_t* board, int line);
int board_acknowledge(board_t* board);
void board_end_of_interrupt(board_t* board, int vector);
// Whether an unmasked request is latched (a hint: read without the driver's lock).
bool board_request_latched(const board_t* board);

// The current machine's board (valid until the next machine_init).
board_t* machine_board();
