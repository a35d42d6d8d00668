/*
 * Translates between two vertex numberings: the source layout, where every element has a fixed
 * range, and the played mesh, where removed elements take no room. SourceLayout gives the ranges,
 * and the functions that deal with the played mesh walk them in order beside the MeshAssembly
 * flags, so the layout must be made for the same reader and box mode as the build. What is read
 * from the object describes its last build, so building again changes the answers.
 */
#include "apps/tscache/element_points.h"

#include "host/text.h"

namespace tscache {

using namespace TesselTools;

namespace {

constexpr int kBoxVerts = 8, kBoxFaces = 12;

bool Removed(const MeshAssembly& assembly, size_t i) { return assembly.removed[i]; }

// Read at the time of the last build, so that the scale is the one that belongs to the built mesh.
float UnitScale(const tsCache_obj& object) { return object.params().GetFloat(pb_scaleUnits, object.lastBuiltTime()); }

// Where every vertex of the layout is moved at the object's last build, shown or not:
// deformed (outside box mode) and moved by its element's transform and the unit scale, as
// the mesh assembly moves it.
void MovedPoints(tsCache_obj& object, tsCacheReader& reader, const std::vector<ElementRange>& layout,
                 std::vector<Point3>& out) {
    const PlaybackState& state = object.playbackState();
    const bool boxMode = state.settings.boxMode;
    std::vector<Matrix3> transforms;
    reader.interpolatedTransforms(transforms, state);
    std::vector<float> deformed;
    if (!boxMode) {
        std::vector<float> times;
        // One fractional sample position per element: index 5 with fraction 0.25 gives 5.25.
        for (const ElementPlayState& e : state.elements) times.push_back(float(e.sampleIndex) + e.sampleFraction);
        reader.evaluateDeformation(times, object.params().GetInt(pb_loadTypeLocal), deformed);
    }
    const Mesh& source = boxMode ? reader.boxMesh() : reader.fullMesh();
    const float scale = UnitScale(object);
    out.resize(source.verts.size());
    for (size_t i = 0; i < layout.size() && i < transforms.size(); ++i) {
        const Matrix3 m = transforms[i] * scale;
        const ElementRange& e = layout[i];
        for (int32_t k = 0; k < e.numVerts; ++k) {
            const size_t v = size_t(e.firstVert + k);
            // A vertex that deformed does not reach keeps its source position; in box mode
            // deformed is empty, so that holds for all of them. Vertex 2 needs floats 6 to 8.
            const Point3 p = 3 * v + 2 < deformed.size() ? Point3(deformed[3 * v], deformed[3 * v + 1], deformed[3 * v + 2])
                                                         : source.verts[v];
            out[v] = p * m;
        }
    }
}

} // namespace

std::vector<ElementRange> SourceLayout(const tsCacheReader& reader, bool boxMode) {
    std::vector<ElementRange> layout;
    const int32_t count = reader.cacheNumNodes();
    layout.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const ElementInfo& info = reader.element(i);
        ElementRange e;
        e.name = ToUTF8(info.name);
        if (boxMode) {
            // Boxes are packed in element order: element 2 owns vertices 16 to 23 and faces 24 to
            // 35.
            e.firstVert = i * kBoxVerts, e.numVerts = kBoxVerts;
            e.firstFace = i * kBoxFaces, e.numFaces = kBoxFaces;
        } else {
            e.firstVert = info.vertOffset, e.numVerts = info.numVerts;
            e.firstFace = info.faceOffset, e.numFaces = info.numFaces;
        }
        layout.push_back(std::move(e));
    }
    return layout;
}

std::vector<MeshElement> PlayedElements(const std::vector<ElementRange>& layout, const MeshAssembly& assembly) {
    std::vector<MeshElement> out;
    uint32_t face = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
        // A removed element does not advance face: of three 12-face elements with the middle one
        // removed, the third starts at face 12 but still carries its source index 2.
        if (Removed(assembly, i)) continue;
        out.push_back({layout[i].name, face, uint32_t(layout[i].numFaces), uint32_t(i)});
        face += uint32_t(layout[i].numFaces);
    }
    return out;
}

std::vector<Point3> PlayedValues(const std::vector<ElementRange>& layout, const MeshAssembly& assembly,
                                 const std::vector<Point3>& fixed) {
    std::vector<Point3> out;
    for (size_t i = 0; i < layout.size(); ++i) {
        if (Removed(assembly, i)) continue;
        // fixed is indexed by the source layout, so it must cover every range, as the results of
        // FixedPoints and Velocities do.
        const auto first = fixed.begin() + layout[i].firstVert;
        out.insert(out.end(), first, first + layout[i].numVerts);
    }
    return out;
}

bool FixedPoints(tsCache_obj& object, tsCacheReader& reader, const std::vector<ElementRange>& layout,
                 std::vector<Point3>& out) {
    const MeshAssembly& assembly = object.meshAssembly();
    const Mesh& mesh = object.mesh;
    if (assembly.size() != layout.size()) return false;
    // The transforms are asked for only when an element is collapsed to its position.
    std::vector<Matrix3> transforms;
    const float scale = UnitScale(object);
    // The last range gives the total, which relies on the elements being stored in ascending
    // vertex order.
    const size_t total = layout.empty() ? 0 : size_t(layout.back().firstVert) + size_t(layout.back().numVerts);
    out.resize(total);
    size_t played = 0;
    // With every face removed the assembly empties the mesh, even of elements without faces.
    const bool emptied = mesh.verts.empty();
    for (size_t i = 0; i < layout.size(); ++i) {
        const ElementRange& e = layout[i];
        const auto first = out.begin() + e.firstVert, last = first + e.numVerts;
        const bool inMesh = !Removed(assembly, i) && !emptied;
        // Tested before the copy, so a mesh shorter than the layout expects is refused and not
        // read past its end.
        if (inMesh && played + size_t(e.numVerts) > mesh.verts.size()) return false;
        // A hidden element still occupies vertices in the mesh. They are not copied, but played
        // must step over them or every later element would read the wrong ones.
        if (inMesh && !assembly.hidden[i]) {
            std::copy_n(mesh.verts.begin() + std::ptrdiff_t(played), e.numVerts, first);
        } else {
            if (transforms.empty()) reader.interpolatedTransforms(transforms, object.playbackState());
            std::fill(first, last, transforms[i].GetTrans() * scale);
        }
        if (inMesh) played += size_t(e.numVerts);
    }
    // Vertices left over mean that mesh and layout disagree, even though each copy stayed in
    // bounds.
    return played == mesh.verts.size();
}

// Uses MovedPoints and not FixedPoints, because the latter collapses hidden elements to a point,
// and a change of visibility between the two sides would look like fast movement.
bool Velocities(PlaybackSession& session, tsCacheReader& reader, TimeValue t, const std::vector<ElementRange>& layout,
                std::vector<Point3>& out) {
    tsCache_obj& object = *session.object;
    const TimeValue tpf = session.scene.GetTicksPerFrame();
    // Half a frame either side; with one tick per frame the earlier side is the frame itself.
    const TimeValue before = tpf / 2, after = tpf - before;
    std::vector<Point3> early, late, now;
    std::vector<bool> earlyIn(layout.size()), lateIn(layout.size());
    auto side = [&](TimeValue at, std::vector<Point3>& points, std::vector<bool>& present) {
        if (!session.Build(at)) return false;
        // Points and play range flags are taken before the next build replaces the state they come
        // from.
        MovedPoints(object, reader, layout, points);
        // Outside its play range an element has no sample to say where it is.
        const PlaybackState& state = object.playbackState();
        for (size_t i = 0; i < layout.size() && i < state.elements.size(); ++i) present[i] = state.elements[i].inPlayRange;
        return true;
    };
    // When this side is skipped earlyIn stays all false, so the loop below falls back to now and
    // never reads the empty early.
    if (before > 0 && !side(t - before, early, earlyIn)) return false;
    if (!side(t + after, late, lateIn)) return false;
    if (!session.Build(t)) return false;
    MovedPoints(object, reader, layout, now);
    // Starts at zero, which is the answer for an element outside its play range on both sides.
    out.assign(now.size(), Point3());
    for (size_t i = 0; i < layout.size(); ++i) {
        const bool e = earlyIn[i], l = lateIn[i];
        if (!e && !l) continue;
        const std::vector<Point3>& from = e ? early : now;
        const std::vector<Point3>& to = l ? late : now;
        // Divides by the time really spanned. With both sides that is a whole frame, so at 24 fps
        // the movement is multiplied by 24; with one side of an even split it is multiplied by 48.
        const float perSecond = float(TIME_TICKSPERSEC) / float((e ? before : 0) + (l ? after : 0));
        for (int32_t k = 0; k < layout[i].numVerts; ++k) {
            const size_t v = size_t(layout[i].firstVert + k);
            out[v] = (to[v] - from[v]) * perSecond;
        }
    }
    return true;
}

} // namespace tscache
