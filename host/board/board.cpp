// The board: every device of the virtual PC, which host options fit it, where it answers
// (ports, IRQ line, PCI ids), and how it is attached. board_build walks the table top to
// bottom; the order is the order in which devices see the clock's events.
//
// To add a device: give it a record in board_t (board.h), write its attach function below
// (reset the record, map its ports, add its event source, sink, memory and real-mode
// interrupt handlers; see devices/device.h), and add its row to BOARD.
#include "board/board.h"

#include <cstdio>
#include <vector>

namespace {

// Where a row's ports are: fixed addresses, or offsets from the sound card's base port.
enum port_base_t : uint8_t { AT_PORT, AT_CARD_BASE };

struct port_range_t {
    uint16_t first, last;  // inclusive; {0, 0} ends the list
    port_base_t base;
};

// A function on the PCI bus: its ids and slot (device number; the bus comes from options).
struct pci_id_t {
    uint16_t vendor, device;
    uint8_t class_code, subclass, header_type;
    uint8_t slot;
};

constexpr int NO_IRQ = -1;
constexpr pci_id_t NOT_PCI = {0, 0, 0, 0, 0, 0};

struct board_row_t;
typedef void (*attach_t)(board_t* board, const board_row_t& row, const machine_options_t& o,
                         const device_services_t* s);

struct board_row_t {
    const char* name;
    bool (*fitted)(const machine_options_t& o);
    port_range_t ports[2];
    int irq;
    pci_id_t pci;
    attach_t attach;
};

void attach_pic(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_pit(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_cmos(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_keyboard(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_pci(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_host_bridge(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_pci_bridge(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_solo1(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_card(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);
void attach_display(board_t*, const board_row_t&, const machine_options_t&, const device_services_t*);

bool always(const machine_options_t&) { return true; }

// clang-format off
const board_row_t BOARD[] = {
    // device                      fitted when
    //   ports                                        IRQ     PCI vendor, device, class, subclass, header, slot
    {"interrupt controllers",      always,
       {{0x20, 0x21, AT_PORT}, {0xA0, 0xA1, AT_PORT}}, NO_IRQ, NOT_PCI, attach_pic},
    {"interval timer (8254)",      always,
       {{0x40, 0x43, AT_PORT}},                       0,      NOT_PCI, attach_pit},
    {"CMOS clock",                 always,
       {{0x70, 0x71, AT_PORT}},                       8,      NOT_PCI, attach_cmos},
    {"keyboard (through the BIOS)", always,
       {},                                            NO_IRQ, NOT_PCI, attach_keyboard},
    {"PCI configuration space",    [](const machine_options_t& o) { return o.pci; },
       {{0xCF8, 0xCFF, AT_PORT}},                     NO_IRQ, NOT_PCI, attach_pci},
    {"PCI host bridge",            [](const machine_options_t& o) { return o.pci; },
       {},                                            NO_IRQ, {0x8086, 0x1237, 0x06, 0x00, 0x00, 0x00}, attach_host_bridge},
    {"PCI-to-PCI bridge",          [](const machine_options_t& o) { return o.pci && o.pci_bridge; },
       {},                                            NO_IRQ, {0x1011, 0x0026, 0x06, 0x04, 0x01, 0x1E}, attach_pci_bridge},
    {"ESS Solo-1",                 [](const machine_options_t& o) { return o.pci && o.solo1; },
       {},                                            5,      {0x125D, 0x1969, 0x04, 0x01, 0x00, 0x0A}, attach_solo1},
    {"ESFM card, chip and mixer",  [](const machine_options_t& o) { return o.card_base && !o.card_fm_only; },
       {{0, 7, AT_CARD_BASE}, {ESFM_FM_PORT, ESFM_FM_PORT + 3, AT_PORT}}, NO_IRQ, NOT_PCI, attach_card},
    {"ESFM card, FM ports only",   [](const machine_options_t& o) { return o.card_base && o.card_fm_only; },
       {{ESFM_FM_PORT, ESFM_FM_PORT + 3, AT_PORT}},   NO_IRQ, NOT_PCI, attach_card},
    {"VGA with video and VESA BIOS", always,
       {{0x3B0, 0x3BB, AT_PORT}, {0x3C0, 0x3DF, AT_PORT}}, NO_IRQ, NOT_PCI, attach_display},
};
// clang-format on

// ---- How rows are attached ---------------------------------------------------------------

// A Solo-1's ESFM answers at the I/O base its BAR gives, not at an ISA address.
uint16_t card_base(const machine_options_t& o) {
    if (o.pci && o.solo1) return uint16_t(o.solo1_bar & 0xFFF0);
    return uint16_t(o.card_base);
}

void map_ports(const board_row_t& row, const machine_options_t& o, const port_handler_t& handler,
               const device_services_t* s) {
    for (const port_range_t& r : row.ports) {
        if (r.first == 0 && r.last == 0) continue;
        const uint16_t offset = r.base == AT_CARD_BASE ? card_base(o) : 0;
        s->map_ports(s->machine, uint16_t(offset + r.first), uint16_t(offset + r.last), handler);
    }
}

pci_function_t* add_pci_function(board_t* b, const board_row_t& row, uint8_t bus) {
    const pci_id_t& id = row.pci;
    return pci_add_function(&b->pci, bus, id.slot, 0, id.vendor, id.device, id.class_code, id.subclass, 0x00,
                            id.header_type);
}

void attach_pic(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t* s) {
    pic_reset(&b->pic);
    map_ports(row, o, pic_ports(&b->pic), s);
}

void attach_pit(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t* s) {
    pit_reset(&b->pit, s, row.irq);
    map_ports(row, o, pit_ports(&b->pit), s);
    s->add_source(s->machine, pit_source(&b->pit));
}

void attach_cmos(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t* s) {
    cmos_reset(&b->cmos, s, row.irq);
    map_ports(row, o, cmos_ports(&b->cmos), s);
    s->add_source(s->machine, cmos_source(&b->cmos));
}

void attach_keyboard(board_t* b, const board_row_t&, const machine_options_t&, const device_services_t* s) {
    kbd_reset(&b->keyboard);
    s->add_source(s->machine, kbd_source(&b->keyboard));
}

void attach_pci(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t* s) {
    pci_reset(&b->pci);
    map_ports(row, o, pci_ports(&b->pci), s);
}

void attach_host_bridge(board_t* b, const board_row_t& row, const machine_options_t&, const device_services_t*) {
    add_pci_function(b, row, 0);
}

void attach_pci_bridge(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t*) {
    pci_set_bridge_buses(add_pci_function(b, row, 0), 0, o.bridge_secondary);
}

void attach_solo1(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t*) {
    const uint8_t bus = o.pci_bridge && o.bridge_solo1 ? o.bridge_secondary : 0;
    pci_function_t* solo = add_pci_function(b, row, bus);
    // Five I/O BARs; the one at 0x14 is the block with the FM chip and the mixer.
    pci_set_io_bar(solo, 0x10, 0xE801, 64);
    pci_set_io_bar(solo, 0x14, o.solo1_bar & ~0xFu, 16);
    pci_set_io_bar(solo, 0x18, 0xEC01, 16);
    pci_set_io_bar(solo, 0x1C, 0xEC11, 4);
    pci_set_io_bar(solo, 0x20, 0xEC15, 4);
    solo->config[0x3C] = uint8_t(row.irq);   // interrupt line
    solo->config[0x3D] = 1;                  // interrupt pin INTA#
}

void attach_card(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t* s) {
    const bool mixer = !o.card_fm_only;
    esfm_card_reset(&b->card, s, mixer ? card_base(o) : ESFM_FM_PORT, mixer);
    esfm_card_set_line_out(&b->card, o.gain_db, o.card_raw);
    map_ports(row, o, esfm_card_ports(&b->card), s);
    s->add_sink(s->machine, esfm_card_sink(&b->card));
}

// The VESA BIOS as the host options describe it (the mode list was checked when parsed).
vbe_config_t vbe_config(const machine_options_t& o) {
    vbe_config_t c;
    c.version = o.vbe;
    c.vram_kib = o.vram_kib;
    c.dac8 = o.dac8;
    c.notvga = o.notvga;
    std::string ignored;
    if (!o.vbe_modes.empty()) vbe_modes_parse(o.vbe_modes.c_str(), &c.modes, &ignored);
    return c;
}

void attach_display(board_t* b, const board_row_t& row, const machine_options_t& o, const device_services_t* s) {
    display_reset(&b->display, s, vbe_config(o));
    map_ports(row, o, display_ports(&b->display), s);
    s->add_source(s->machine, display_source(&b->display));
    s->add_foreground(s->machine, display_foreground(&b->display));
    s->set_rm_interrupt(s->machine, 0x10, display_int10(&b->display));
}

}  // namespace

bool board_ports_apart(const machine_options_t& options, std::string* error) {
    struct placed_t {
        const board_row_t* row;
        uint32_t first, last;
        bool movable;  // placed by an option (the card's base), so named first
    };
    std::vector<placed_t> placed;
    for (const board_row_t& row : BOARD) {
        if (!row.fitted(options)) continue;
        for (const port_range_t& r : row.ports) {
            if (r.first == 0 && r.last == 0) continue;
            const uint32_t offset = r.base == AT_CARD_BASE ? card_base(options) : 0;
            placed.push_back({&row, offset + r.first, offset + r.last, r.base == AT_CARD_BASE});
        }
    }
    for (size_t i = 0; i < placed.size(); i++)
        for (size_t j = 0; j < i; j++) {
            const placed_t& a = placed[placed[j].movable ? j : i];
            const placed_t& b = placed[placed[j].movable ? i : j];
            if (a.row == b.row || a.last < b.first || b.last < a.first) continue;
            char text[160];
            std::snprintf(text, sizeof text, "ports 0x%03X-0x%03X of the %s overlap 0x%03X-0x%03X of the %s",
                          unsigned(a.first), unsigned(a.last), a.row->name, unsigned(b.first), unsigned(b.last),
                          b.row->name);
            *error = text;
            return false;
        }
    return true;
}

void board_build(board_t* board, const machine_options_t& options, const device_services_t* services) {
    for (const board_row_t& row : BOARD)
        if (row.fitted(options)) row.attach(board, row, options, services);
}

void board_raise_irq(board_t* board, int line) { pic_raise(&board->pic, line); }

int board_acknowledge(board_t* board) { return pic_acknowledge(&board->pic); }

void board_end_of_interrupt(board_t* board, int vector) { pic_end_of_interrupt(&board->pic, vector); }

bool board_request_latched(const board_t* board) {
    for (const pic_chip_t& c : board->pic.chip)
        if (c.irr & ~c.imr) return true;
    return false;
}
