// The DOS shell: a nested command interpreter while the music keeps playing, from the
// menu's D key.
#pragma once

// Leaves graphics for text mode, runs %COMSPEC% and waits for it, puts the current drive
// and directory back, and sets the program's mode again. When that fails the message is
// printed and the music is stopped (close_all); the menu goes on either way. Foreground,
// in graphics mode.
void dos_shell();
