// A fresh deterministic PC per test, run in its own temporary folder (where the library's
// log goes), with PIXMORA set as the test asks and the library's globals back at their
// start values.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../machine/machine_fixture.h"
#include "pixmora/cpuid.h"
#include "pixmora/pixmora.h"
#include "pixmora/rtctimer.h"

class PixmoraTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        char tmpl[] = "/tmp/velmora-pxm-XXXXXX";
        dir = mkdtemp(tmpl);
        char here[4096];
        old_dir = getcwd(here, sizeof here) ? here : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
        unsetenv("PIXMORA");
        pxm_flags = 0;
        pxm_device_maxver = 0xFFFFFFFF;
        cpuid = cpuid_t{};
        rtc_tick = 0;
        rtc_timerRate = 0;
    }
    void TearDown() override {
        if (started) pxm_done();
        if (pxm_log) std::fclose(pxm_log);
        pxm_log = nullptr;
        rtc_freeTimer();
        unsetenv("PIXMORA");
        EXPECT_EQ(chdir(old_dir.c_str()), 0);
        std::system(("rm -rf " + dir).c_str());
        MachineTest::TearDown();
    }

    // Boots a PC with these host options (VELMORA_HOST syntax).
    void boot_with(const char* host_options) {
        machine_options_t o;
        std::string error;
        ASSERT_TRUE(machine_options_parse(host_options, &o, &error)) << error;
        boot(o);
    }
    void set_pixmora(const char* value) { setenv("PIXMORA", value, 1); }
    void init(uint32_t flags) {
        pxm_init(flags);
        started = true;
    }
    void done() {
        pxm_done();
        started = false;
    }
    // A file of the test's folder, whole; empty when it does not exist.
    std::string read_file(const std::string& name) const {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }

    std::string dir, old_dir;
    bool started = false;
};
