#pragma once
// The played mesh seen element by element: where each element's vertices and faces sit,
// the vertices of every element whether the mesh holds it or not (the fixed layout a point
// cache needs), and per-vertex velocities.

#include "apps/tscache/mesh_export.h"
#include "apps/tscache/playback_cli.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tscache {

// One element of the source mesh (the combined full mesh, or the combined boxes in box
// mode): the vertices and faces it owns, in element order.
struct ElementRange {
    std::string name;
    int32_t firstVert = 0, numVerts = 0, firstFace = 0, numFaces = 0;
};
std::vector<ElementRange> SourceLayout(const TesselTools::tsCacheReader& reader, bool boxMode);

// The elements of the played mesh, named, with the faces they own there: removed elements
// hold nothing in it and are left out.
std::vector<MeshElement> PlayedElements(const std::vector<ElementRange>& layout,
                                        const TesselTools::MeshAssembly& assembly);

// Every element's vertices in the source layout at the object's last build: those of an
// element the mesh shows are the played mesh's; a hidden or removed element's all sit at its
// position (its transform's translation, unit scale applied), so that the topology never
// changes. False when the played mesh does not match the layout.
bool FixedPoints(TesselTools::tsCache_obj& object, TesselTools::tsCacheReader& reader,
                 const std::vector<ElementRange>& layout, std::vector<Point3>& out);

// Per-vertex velocity in units per second at t, in the source layout: the difference of
// where each vertex is moved (transforms and deformation, shown, hidden or removed alike)
// half a frame before and after t, over that time. An element outside its play range on
// one side takes the frame itself for that side; outside on both, it stands still. Builds
// the object at both sides and at t last, so the played mesh is that of t. False when a
// build fails.
bool Velocities(PlaybackSession& session, TesselTools::tsCacheReader& reader, TimeValue t,
                const std::vector<ElementRange>& layout, std::vector<Point3>& out);

// The values of the layout's vertices that the played mesh holds, in its order.
std::vector<Point3> PlayedValues(const std::vector<ElementRange>& layout, const TesselTools::MeshAssembly& assembly,
                                 const std::vector<Point3>& fixed);

} // namespace tscache
