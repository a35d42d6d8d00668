#pragma once
// The rows the writer takes: the element table recording hands it, and the elements it
// owns while it writes. The element data reads these without knowing the writer.

#include "host/mesh/mesh.h"

#include <cstdint>
#include <memory>

class INode;

namespace TesselTools {

// One row of the element table recording hands the writer: a scene node and the ticks
// during which the element exists (outside them it is recorded invisible).
struct RecordElement {
    INode* node = nullptr; // borrowed
    int32_t startTick = 0;
    int32_t endTick = 0;
};

struct WriterElement {
    INode* node = nullptr;      // borrowed
    std::unique_ptr<Mesh> mesh; // the element's base mesh, owned by the writer
    int32_t matOffset = 0;      // added to every face material ID of this element
};

} // namespace TesselTools
