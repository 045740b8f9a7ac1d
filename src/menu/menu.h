// The menu: the music disk's main screen and main loop. A translucent, tumbling sphere
// over a scanlined tunnel, ringed by level lines driven by the chip's operators; the song
// list, progress and time, icons, the logo and a scroller. One key per frame moves the
// cursor, changes songs, the volume and the play mode, opens a DOS shell or leaves.
#pragma once

namespace menu {

// Start-up, in text mode, after the shared resources: the surface, the palette, the
// sphere, the icons, the logo and the scroller. Prints "a" once the mesh is read. 0 on
// success; 1 after "can't load texture!" (or "can't allocate memory!").
int init();
// The frame loop, in graphics mode with the music playing: returns when the user has left
// (the picture and the music faded out, or Esc pressed twice).
void run();
// After run. The menu's memory goes with the process.
void done();

}  // namespace menu
