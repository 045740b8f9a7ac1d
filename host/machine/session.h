// The program's user outside the virtual PC: the command interpreter that DOS's `system`
// reaches (the user's own shell, on the terminal), the DOS environment it reads, and the
// user's request to end the program (Ctrl+C in the terminal, the window closed).
#pragma once

#include <string>

// The DOS environment: the host's, except that COMSPEC names C:\COMMAND.COM when unset,
// as DOS sets it at boot. Null when unset.
const char* session_getenv(const char* name);

// A command line with every %NAME% replaced by the variable's value (empty when unset) and
// %% by one %, as the DOS interpreter reads it; a lone % stays.
std::string session_expand(const char* command);

// DOS's `system`: the interpreter runs the command line and the caller waits for it. A line
// naming the interpreter alone (what COMSPEC names, COMMAND.COM when unset) is a nested
// interactive interpreter: the user's shell ($SHELL, else /bin/sh) on the terminal, or,
// without a terminal, with an empty input, so it returns at once. Any other line is given
// to that shell to run (-c). In real time the machine goes on meanwhile (music, window);
// in deterministic time it stands still. Ctrl+C belongs to the shell while it runs; a quit
// request hangs it up. Returns its exit status, -1 when it could not be started (said on
// standard error).
int session_system(const char* command);

// The user wants the program to end. From then on the keyboard reads Esc whenever the
// program looks at it and nothing else is waiting, so the program leaves through its own
// exit path (two Esc presses end the menu), and a running shell is hung up. Safe to call
// from a signal handler and from any thread.
void session_request_quit();
bool session_quit_requested();
// Forgets a quit request (a fresh machine).
void session_reset();
