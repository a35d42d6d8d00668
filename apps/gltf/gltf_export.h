#pragma once
// Host scene nodes written as a glTF 2.0 scene (.glb, or .gltf with its buffer beside it in
// a .bin of the same name), the way explode's nodes are taken to other applications.
//
// What becomes what:
// - Every node given becomes one top-level glTF node with its name. Coordinates and units
//   are written as they are (no axis conversion); our row-vector Scale * Rotation *
//   Translation is glTF's T * R * S, and quaternions (x, y, z, w) are the same numbers.
// - Objects: a triangle mesh (or any object that converts to one, at staticTime) becomes a
//   glTF mesh with one triangle primitive per face material ID, positions, normals (the
//   mesh's explicit normals, else smoothing-group normals; vertices are split where their
//   normals differ) and TEXCOORD_0 from map channel 1 with v flipped (u, 1 - v). Nodes
//   showing the same object with the same material share one mesh. Helpers (point
//   helpers) and nodes without an object get no mesh.
// - Materials: the node's material gives each primitive a glTF material with its name and
//   its diffuse colour as the base colour (not metallic); a multi-material picks the
//   sub-material of ID mod its slot count, as the host does.
// - Transform: the node's controller at staticTime is the node's static translation,
//   rotation and scale. A PRS controller's TCB keys become animation channels:
//     position and scale (stretch factors) are converted exactly to CUBICSPLINE samplers
//     when no key has ease in or out: the in and out tangents per second of key i are the
//     segment tangents TD_i / dt_(i-1) and TS_i / dt_i (dt in seconds, as glTF multiplies
//     them by the segment's duration); with eases they are sampled (below);
//     rotation becomes a LINEAR (slerp) sampler: a segment whose squad is a plain slerp
//     (constant turn, no eases) needs only its two keys, any other segment is sampled.
//   Sampling takes the keys' own times plus samples between them (ExportOptions), so the
//   glTF curve passes through every key exactly and stays within the tolerance between
//   them. Controllers of other kinds are sampled over range. A track whose keys all hold
//   one value is written as the static value.
// - Visibility: a node with a visibility track gets the KHR_node_visibility extension
//   (visible = the track's value > 0 at staticTime) and its keys as a STEP sampler of
//   unsigned bytes animating /nodes/N/extensions/KHR_node_visibility/visible through
//   KHR_animation_pointer, as that extension animates node properties. Both extensions
//   are listed in extensionsUsed, not extensionsRequired: a viewer without them still shows
//   the scene, with every node visible.
// - Time: a tick t is t / 4800 seconds, rounded to float. glTF time starts at 0, so a
//   track with keys before tick 0 is sampled from 0 (visibility: the state at 0 is keyed
//   at 0).
// - Not representable, with a warning: a stretch along rotated axes (the scale keys'
//   orientation is dropped; explode writes the identity), a parent outside the node list,
//   an object offset.
// All the nodes' key tracks go into one animation.

#include "host/scene/node.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tsgltf {

struct ExportOptions {
    // Where a track has no exact glTF form it is sampled every sampleStep ticks (raised to
    // 1), and more densely wherever the blend between two samples (straight, or slerp for
    // rotations) strays further than sampleTolerance from the track at a quarter, half or
    // three quarters of the way (scene units; radians for rotations), down to single ticks.
    TimeValue sampleStep = TIME_TICKSPERSEC / 120;
    float sampleTolerance = 1e-4f;
    // The time of the static pose, the meshes and the static visibility.
    TimeValue staticTime = 0;
    // The span sampled for transform controllers that have no keys to say where they change.
    Interval range{0, 0};
    bool normals = true;
    // For importers that ignore KHR_node_visibility: a node with a visibility track also
    // gets a STEP scale track that is 0 wherever the node is hidden and its own scale
    // elsewhere (keyed at the visibility keys, and every sampleStep while the scale
    // changes); its static scale is 0 when it is hidden at staticTime.
    bool visibilityAsScale = false;
    std::string animationName = "Animation";
    std::string generator = "Tessel Cache";
    // Asked once the new files are complete and on disk, just before they replace the old
    // ones; false (a cancel) keeps the old files.
    std::function<bool()> beforeReplace;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;            // beforeReplace said no
    std::string error;                 // why nothing was written, with the system's reason
    std::vector<std::string> warnings; // what could not be represented, each once with a count
    int nodes = 0, meshes = 0, materials = 0;
    int exactChannels = 0;   // CUBICSPLINE, or LINEAR rotation through the keys only
    int sampledChannels = 0; // LINEAR with samples between the keys
    int visibilityChannels = 0;
};

// Writes nodes (in order; null entries are skipped) to path. The file type follows the
// extension: ".glb" binary, anything else glTF JSON with "<stem>.bin" beside it. The files
// are written to temporary files beside them and replace the old ones together, synced to
// disk, only when all are complete (host/file_replace.h); a failure or a cancel leaves the
// old files as they were and no temporary file behind.
ExportResult SaveGltfScene(const std::vector<INode*>& nodes, const std::filesystem::path& path,
                           const ExportOptions& options = {});

} // namespace tsgltf
