// The menu's mesh: an icosahedron split `levels` times (2 gives ico320.obj: 162 vertices,
// 320 faces), every corner on the unit sphere, faces wound counter-clockwise seen from
// outside, as OBJ text. Also the fixture of the renderer's picture test and benchmark.
#pragma once

#include <string>

std::string icosphere_obj(int levels);
