// A test mesh: an icosahedron split `levels` times (2 gives the menu's 320 faces), every
// corner on the unit sphere, faces wound counter-clockwise seen from outside, as OBJ text.
// Shared by the renderer's picture test and its benchmark.
#pragma once

#include <string>

std::string icosphere_obj(int levels);
