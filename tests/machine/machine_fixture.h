// A fresh deterministic PC per test.
#pragma once

#include <gtest/gtest.h>

#include "app/mainprops.h"
#include "machine/bus.h"
#include "machine/machine.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { boot(machine_options_t{}); }
    void TearDown() override { machine_shutdown(); }

    void boot(const machine_options_t& o) {
        options = o;
        machine_init(options);
        mainprops_reset();
    }
    // Advances virtual time by whole seconds (or fractions) as a waiting foreground would.
    static void run_seconds(double s) { machine_advance_to(machine_now() + uint64_t(s * MACHINE_HZ)); }

    machine_options_t options;
};
