// The program's console: what it writes to standard output and standard error goes to the
// terminal, as the console log, and through the BIOS teletype onto the virtual text screen
// at the cursor, as DOS shows it (each line end as carriage return and line feed), so that
// what the program draws on the screen itself comes out below what it printed.
#pragma once

// Puts stdout (line-buffered) and stderr (unbuffered) on the console of the current
// machine's display. Once, after machine_init.
void console_open();
// Flushes both and puts the plain streams back. Harmless when not open.
void console_close();
