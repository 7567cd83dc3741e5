// Quadric-error edge collapse: reduces a closed triangle mesh to a triangle budget while
// keeping its shape where it bends most (faces, hands, feet) and thinning flat parts.
#pragma once

#include <cstddef>

#include "mesher.hpp"

namespace zp::footballer {

// Returns the reduced mesh (positions and indices; normals are left empty for the caller).
// No edge grows beyond max_edge.
TriMesh decimate(const TriMesh& in, std::size_t target_triangles, float max_edge = 1e9f);

}  // namespace zp::footballer
