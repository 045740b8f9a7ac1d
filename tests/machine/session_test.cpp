// The DOS command interpreter on the host: the command line as DOS expands it, the nested
// interpreter that is the user's shell (here a script standing in for it, without a
// terminal), a command given to that shell, Ctrl+C while it runs, a quit request that hangs
// it up, and the machine going on meanwhile in real time (and standing still in
// deterministic time).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "machine/machine_fixture.h"
#include "machine/session.h"
#include "music/irq0.h"
#include "platform/platform.h"
#include "support/fakeshell.h"

namespace {

struct expand_case_t {
    const char* comspec;  // null: unset
    const char* line;
    const char* expanded;
};

// A doubled percent sign gives one, a lone one stays, and an unset variable vanishes. In the row
// with two variables side by side, the middle %% closes one name and opens the next, so it is not
// taken for an escaped percent sign.
const expand_case_t EXPANSIONS[] = {
    {nullptr, "%COMSPEC%", "C:\\COMMAND.COM"},
    {"D:\\4DOS\\4DOS.COM", "%COMSPEC%", "D:\\4DOS\\4DOS.COM"},
    {"D:\\4DOS\\4DOS.COM", "%comspec% /C dir", "D:\\4DOS\\4DOS.COM /C dir"},
    {nullptr, "100%% sure", "100% sure"},
    {nullptr, "a % b", "a % b"},
    {nullptr, "x%VELMORA_TEST_UNSET%y", "xy"},
    {nullptr, "%VELMORA_TEST_VALUE%%VELMORA_TEST_VALUE%", "ab cab c"},
    {nullptr, "", ""},
};

class ExpandTest : public testing::TestWithParam<expand_case_t> {};

TEST_P(ExpandTest, VariablesAreReplacedAsDosDoes) {
    const expand_case_t& c = GetParam();
    if (c.comspec)
        setenv("COMSPEC", c.comspec, 1);
    else
        unsetenv("COMSPEC");
    unsetenv("VELMORA_TEST_UNSET");
    setenv("VELMORA_TEST_VALUE", "ab c", 1);
    EXPECT_EQ(session_expand(c.line), c.expanded);
    // The environment is shared by the whole process, so the variables are removed before another
    // test can see them.
    unsetenv("COMSPEC");
    unsetenv("VELMORA_TEST_VALUE");
}

INSTANTIATE_TEST_SUITE_P(Table, ExpandTest, testing::ValuesIn(EXPANSIONS));

TEST(SessionEnvironment, ComspecNamesTheDosInterpreterWhenUnset) {
    unsetenv("COMSPEC");
    EXPECT_STREQ(session_getenv("COMSPEC"), "C:\\COMMAND.COM");
    EXPECT_STREQ(dos_getenv("COMSPEC"), "C:\\COMMAND.COM");
    setenv("COMSPEC", "C:\\DOS\\COMMAND.COM", 1);
    EXPECT_STREQ(dos_getenv("COMSPEC"), "C:\\DOS\\COMMAND.COM");
    unsetenv("COMSPEC");
    unsetenv("VELMORA_TEST_UNSET");
    // Other unset names still give null; the built-in answer for COMSPEC does not extend to them.
    EXPECT_EQ(dos_getenv("VELMORA_TEST_UNSET"), nullptr);
}

// A deterministic PC and no COMSPEC; each test stands in the user's shell.
class ShellTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        unsetenv("COMSPEC");
    }
};

TEST_F(ShellTest, TheInterpreterAloneIsTheUsersShellWithAnEmptyInput) {
    const fake_shell_t shell("exit 0");
    // The full path, the bare name, lower case and surrounding blanks must all be recognised as
    // the interpreter without a command.
    for (const char* line : {"%COMSPEC%", "C:\\COMMAND.COM", "command", "  command.com "}) {
        // The log is cleared each time, so the comparison covers one run of the shell.
        shell.forget();
        EXPECT_EQ(dos_system(line), 0) << line;
        EXPECT_EQ(shell.logged(), "args:0:\ninput:end\n") << line;
    }
    // Whatever COMSPEC names counts as the interpreter too, so this path is not handed to the
    // shell as a command.
    setenv("COMSPEC", "D:\\4DOS\\4DOS.COM", 1);
    shell.forget();
    EXPECT_EQ(dos_system("%COMSPEC%"), 0);
    EXPECT_EQ(shell.logged(), "args:0:\ninput:end\n");
    unsetenv("COMSPEC");
}

TEST_F(ShellTest, AnyOtherLineIsGivenToTheShellAndItsStatusComesBack) {
    const fake_shell_t shell("exit 7");
    unsetenv("VELMORA_TEST_VALUE");
    EXPECT_EQ(dos_system("echo %VELMORA_TEST_VALUE%"), 7);
    setenv("VELMORA_TEST_VALUE", "two words", 1);
    EXPECT_EQ(dos_system("echo %VELMORA_TEST_VALUE%"), 7);
    // The shell gets two arguments, -c and the whole expanded line, so the blank in "two words"
    // does not split it. The unset variable leaves "echo " with its trailing blank.
    EXPECT_EQ(shell.logged(), "args:2:-c echo \ninput:end\nargs:2:-c echo two words\ninput:end\n");
    unsetenv("VELMORA_TEST_VALUE");
}

TEST_F(ShellTest, WithoutAUsableShellTheSystemShellStandsIn) {
    const fake_shell_t shell("exit 0");
    // Neither a relative path nor a missing file is accepted as the shell. The statuses 5 and 6
    // show that the command really ran elsewhere, and the empty log that the script did not.
    setenv("SHELL", "relative/sh", 1);
    EXPECT_EQ(dos_system("exit 5"), 5);
    setenv("SHELL", "/nonexistent/velmora/sh", 1);
    EXPECT_EQ(dos_system("exit 6"), 6);
    EXPECT_EQ(shell.logged(), "");
}

// Changed inside a signal handler, hence atomic.
std::atomic<int> interrupts_seen{0};
void count_interrupt(int) { interrupts_seen++; }

TEST_F(ShellTest, CtrlCBelongsToTheShellWhileItRuns) {
    struct sigaction count {}, before{};
    count.sa_handler = count_interrupt;
    sigemptyset(&count.sa_mask);
    sigaction(SIGINT, &count, &before);
    interrupts_seen = 0;
    // $PPID is the shell's parent, so the signal arrives there while the call is still waiting for
    // the script to end.
    const fake_shell_t shell("kill -INT $PPID; exit 0");
    EXPECT_EQ(dos_system("%COMSPEC%"), 0);
    EXPECT_EQ(interrupts_seen.load(), 0);
    raise(SIGINT);  // and the program's own handler is back afterwards
    EXPECT_EQ(interrupts_seen.load(), 1);
    sigaction(SIGINT, &before, nullptr);
}

TEST_F(ShellTest, AQuitRequestHangsUpTheShell) {
    // exec puts sleep in the script's own process, so the hang-up ends the sleep itself and leaves
    // no child behind.
    const fake_shell_t shell("exec sleep 30");
    // The request has to come from another thread, because dos_system blocks this one until the
    // shell ends.
    std::thread quit([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session_request_quit();
    });
    const auto started = std::chrono::steady_clock::now();
    // A shell ended by a signal is reported as 128 plus the signal number, here 128 + 1 = 129.
    EXPECT_EQ(dos_system("%COMSPEC%"), 128 + SIGHUP);
    quit.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "not the whole sleep";
    EXPECT_TRUE(session_quit_requested());
    // The keyboard now reads Esc whenever it is asked and nothing else waits.
    ASSERT_TRUE(kbhit());
    // Two reads show that the Esc is not used up. It lasts until session_reset withdraws the
    // request, which also keeps it from reaching later tests.
    EXPECT_EQ(getch(), 0x1B);
    EXPECT_EQ(getch(), 0x1B);
    session_reset();
    EXPECT_FALSE(kbhit());
}

TEST_F(ShellTest, DeterministicTimeStandsStillWhileTheShellRuns) {
    const fake_shell_t shell("sleep 0.2");
    const uint64_t before = machine_now();
    EXPECT_EQ(dos_system("%COMSPEC%"), 0);
    // Exact equality: the 0.2 s of host time must not add a single tick.
    EXPECT_EQ(machine_now(), before);
}

// The timer callback runs on the driver thread while the test reads the count, hence atomic.
std::atomic<int> ticks{0};
void count_tick(void*) { ticks++; }

TEST_F(ShellTest, InRealTimeTheTimerKeepsRunningWhileTheShellRuns) {
    machine_options_t o;
    o.mode = MACHINE_REALTIME;
    o.card_base = 0;
    boot(o);
    machine_realtime_start();
    irq0_initTimer();
    ticks = 0;
    // 1193182 / 19886 is about 60.
    irq0_setTimer(count_tick, 19886, nullptr);  // 60 a second
    const fake_shell_t shell("sleep 0.5");
    // The timer is already running, so the ticks from before the call are subtracted. The bound of
    // 15 is half the expected number, which leaves room for a busy host.
    const int before = ticks;
    EXPECT_EQ(dos_system("%COMSPEC%"), 0);
    const int during = ticks - before;
    irq0_freeTimer();
    EXPECT_GE(during, 15) << "about 30 ticks in half a second";
}

}  // namespace
