#pragma once
// The retained-mode display: a viewport keeps render items made from an object's mesh and
// draws them itself, asking the object (UpdateDisplay) only when they may be out of date.
// Here an item keeps a copy of the mesh as the viewport would keep its buffers.

#include "host/mesh/mesh.h"
#include "host/time.h"

#include <vector>

struct UpdateDisplayContext {
    TimeValue displayTime = 0;
};

class RenderItemContainer {
public:
    // One item of mesh, replacing what the container held. Throws what copying throws
    // (std::bad_alloc); the container is then left as it was.
    void GenerateFromMesh(const Mesh& mesh) {
        std::vector<Mesh> items{mesh};
        items_.swap(items);
    }
    void ClearAllRenderItems() { items_.clear(); }
    int NumItems() const { return int(items_.size()); }
    const Mesh& Item(int i) const { return items_[size_t(i)]; }

private:
    std::vector<Mesh> items_;
};
