#pragma once
// Writes a mesh for other tools to read: Wavefront OBJ text and binary PLY.
//
// Both leave hidden faces out, as the viewport does. Every vertex is written, so vertex
// numbers match the mesh. The writers never throw: a failure returns false and says why in
// error (an I/O failure with the system's reason, or a face that refers to a vertex the
// mesh does not have). The ...File writers replace the file only once the new one is
// complete and synced (host/file_replace.h): a failure leaves the old file as it was. Given
// a staged file, they write into it and the caller commits it, with the other files of a
// sequence; a failure marks it failed, so that the commit replaces nothing.

#include "host/file_replace.h"
#include "host/mesh/mesh.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tscache {

// A run of the mesh's faces that belongs to one element, with the element's name (any
// bytes: the writers put it on one line, with every blank or control character as '_').
struct MeshElement {
    std::string name;
    uint32_t firstFace = 0, numFaces = 0;
    uint32_t index = 0; // the element's index in the cache
};

// What the writers add to the bare mesh.
struct ExportExtras {
    // Faces by element in this order (each face once; faces outside every element are not
    // written). OBJ opens each element with "o NAME" ("g NAME" with objGroups, so that an
    // importer keeps one object with a group per element); PLY adds a face property
    // element_index and a header comment "element INDEX NAME" per element. Empty: OBJ
    // groups the faces by material as below, PLY has no element_index.
    std::vector<MeshElement> elements;
    bool objGroups = false;
    // Hidden faces are written too (a base mesh whose vertices a point cache moves).
    bool hiddenFaces = false;
    // PLY: per-vertex velocity (units per second) as float vx, vy, vz; one per vertex.
    const std::vector<Point3>* velocities = nullptr;
};

// OBJ: "v x y z" per vertex; with map channel 1, "vt u v" per map vertex and faces as
// "f v/vt v/vt v/vt", otherwise "f v v v" (1-based). Faces are grouped by material ID in
// ascending order, each group opened by "g mat<ID>" and "usemtl mat<ID>", keeping the
// mesh's face order inside a group. With elements, each element's faces follow its "o" (or
// "g") line in mesh order, with "usemtl mat<ID>" wherever the material changes. Floats are
// the shortest text that reads back as the same float.
bool WriteObj(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras = {});
bool WriteObjFile(const Mesh& mesh, const std::filesystem::path& path, std::string& error,
                  const ExportExtras& extras = {});
bool WriteObjFile(const Mesh& mesh, StagedFile& file, std::string& error, const ExportExtras& extras = {});

// PLY, format binary_little_endian 1.0: element vertex (float x, y, z [, float vx, vy, vz])
// and element face (list uchar int vertex_indices, int material_index [, int
// element_index]), faces in mesh order (by element with elements).
bool WritePly(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras = {});
bool WritePlyFile(const Mesh& mesh, const std::filesystem::path& path, std::string& error,
                  const ExportExtras& extras = {});
bool WritePlyFile(const Mesh& mesh, StagedFile& file, std::string& error, const ExportExtras& extras = {});

// name on one line of an OBJ or PLY header: blanks and control bytes become '_', and an
// empty name "element_<index>".
std::string ExportName(const std::string& name, uint32_t index);

// The file of one frame of a sequence: "_" and the frame number go between the stem and
// the extension, in the same folder. The number has at least width digits, zero-padded
// (a longer number is never cut); a negative frame keeps its '-' before the digits.
//   NumberedPath("out/frame.obj", 12, 4) -> "out/frame_0012.obj"
//   NumberedPath("out/frame.obj", -3, 4) -> "out/frame_-0003.obj"
//   NumberedPath("frame", 7, 1)          -> "frame_7"
// width is taken as 1 below 1 and as 32 above 32.
std::filesystem::path NumberedPath(const std::filesystem::path& path, int frame, int width = 4);

} // namespace tscache
