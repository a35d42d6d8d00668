#pragma once
// The normals a shaded mesh is lit with, one per face corner (face f, corner c at 3f + c):
// the mesh's explicit normals where it has them; otherwise a face with no smoothing group
// is flat (its own normal at every corner) and a corner of a smoothed face averages the
// faces around its vertex that share a smoothing group with it, weighted by area.

#include "host/mesh/mesh.h"

#include <vector>

// Fills out (resized to 3 x faces). Faces with a vertex index out of range get zero normals.
void CornerNormals(const Mesh& mesh, std::vector<Point3>& out);
