#pragma once
// glTF 2.0 scenes (.gltf with its buffers, or .glb) brought into a host scene, so that
// real animated scenes can be recorded.
//
// What becomes what:
// - Every node of the imported glTF scene becomes a scene node with the same parent; the
//   node's TRS (or matrix) becomes its transform controller. A node with a mesh shows a
//   triangle-mesh object; one whose mesh deforms (animated morph weights, or a skin) shows
//   a DeformObject that computes the mesh of each tick. Nodes without a mesh have no object.
// - Conventions: glTF's column vectors become our row vectors (p' = p * M), so a glTF
//   matrix's columns are our rows and T * R * S becomes Scale * Rotation * Translation;
//   quaternions (x, y, z, w) are taken as they are. Coordinates and units are not changed
//   (no axis conversion).
// - Primitive i of a mesh gives its faces material ID i (triangle primitives only; points,
//   lines, strips and fans are skipped with a warning). TEXCOORD_0 becomes map channel 1
//   with v flipped (u, 1 - v), since glTF's texture origin is the top left. Faces get
//   smoothing group 1 and all edges visible. Normals are not imported.
// - Materials: a glTF material becomes a Mtl with its name and its base colour as the
//   diffuse colour. A node's mesh of one primitive gets that primitive's material; of
//   several, a MultiMtl (named after the mesh) with one slot per primitive.
// - Animations drive translation, rotation, scale and morph weights with LINEAR, STEP and
//   CUBICSPLINE samplers; a tick t is the time t / 4800 seconds. Skins deform by linear
//   blend skinning with joint matrices inverse bind * joint world, in the skinned node's
//   space (the node's own transform then places the mesh).
//
// The file is untrusted: it is read by ReadGltfModel (gltf_input.h, which bounds its JSON
// nesting and the external files it may name), every index and accessor range is checked,
// counts that no buffer backs are bounded, and a malformed file fails with a message.
// Nothing is added to the scene unless the whole import succeeds.

#include "host/scene/scene.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tsgltf {

struct LoadOptions {
    // The glTF scene to import; -1 takes the file's default scene (or its first).
    int scene = -1;
    // The animation to apply; -1 applies all of them together (as exporters write one
    // animation per object). A later channel on the same node property replaces an earlier one.
    int animation = -1;
};

struct LoadResult {
    bool ok = false;
    std::string error;                 // why the import failed
    bool badOption = false;            // it failed on a scene or animation the file does not have
    std::vector<std::string> warnings; // what was skipped or adjusted
    // The time span the applied animations cover on the imported nodes and the joints of
    // their skins, in seconds (both 0 without such animation).
    bool animated = false;
    double animationStart = 0.0, animationEnd = 0.0;
    int nodesCreated = 0;
    int meshNodes = 0;      // nodes showing an object
    int deformingNodes = 0; // nodes showing a DeformObject
};

LoadResult LoadGltfScene(const std::filesystem::path& path, Scene& scene, const LoadOptions& options = {});

} // namespace tsgltf
