/*
 * Edits and queries a triangle mesh whose face-indexed data is kept in parallel arrays: faces,
 * selection bits, map faces of the switched-on channels and normal faces. Resizing or deleting
 * faces therefore touches all of them together, while vertex deletion rewrites indices through an
 * old-to-new table. Normals and edges are lazy caches: the edits here lower the built flags, and
 * the next query rebuilds. Since the vertex and face arrays are public, code that writes to them
 * directly has to call the matching Invalidate method, or the queries keep returning old results.
 * Per-vertex and per-edge lookups use flat counting-sort buckets instead of maps.
 */
#include "host/mesh/mesh.h"

#include <algorithm>
#include <cassert>

namespace {

// Stable in-place removal of the items whose bit is set; items past the set's size stay.
template <class T> void eraseMarked(std::vector<T>& items, const BitArray& del) {
    // w is the next slot to fill and never passes i, so a kept item is moved down only over slots
    // already read. The test for w != i avoids moving an item onto itself.
    size_t w = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (del[i]) continue;
        if (w != i) items[w] = std::move(items[i]);
        ++w;
    }
    items.resize(w);
}

template <class T> void resizeItems(std::vector<T>& items, int n, bool keep) {
    // With keep, the leading items stay and added ones are value-initialised; without it every
    // item is replaced, even when the size does not change.
    if (keep) items.resize(size_t(n));
    else items.assign(size_t(n), T{});
}

// Twice the area along the unit normal, so sums are area-weighted; zero for a face with a corner out of range.
Point3 areaNormal(const Mesh& m, const Face& f) {
    // Indices are unsigned, so this one upper-bound test also catches values such as ~0 that stand
    // for no vertex.
    const DWORD nv = DWORD(m.getNumVerts());
    if (f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv) return {};
    const Point3& a = m.verts[f.v[0]];
    return CrossProd(m.verts[f.v[1]] - a, m.verts[f.v[2]] - a);
}

// Vertex -> faces using it, as one flat list (each face once per vertex, even when degenerate).
struct VertexFaces {
    std::vector<int> start; // numVerts + 1 offsets into faces
    std::vector<int> faces;

    // A counting sort in two passes over the same uses. With three vertices used by 2, 0 and 1
    // faces, the counts land one place up as {0, 2, 0, 1} and sum to {0, 2, 2, 3}, so the faces of
    // vertex v lie in [start[v], start[v + 1]).
    explicit VertexFaces(const Mesh& m) : start(size_t(m.getNumVerts()) + 1, 0) {
        const DWORD nv = DWORD(m.getNumVerts());
        auto eachUse = [&](auto&& use) {
            for (size_t f = 0; f < m.faces.size(); ++f) {
                const DWORD* v = m.faces[f].v;
                for (int c = 0; c < 3; ++c) {
                    // Skips a corner that repeats an earlier corner of the same face, so a face
                    // such as (5, 5, 7) is listed once under 5 and its normal is not summed twice
                    // there.
                    if (v[c] >= nv || (c > 0 && v[c] == v[0]) || (c == 2 && v[2] == v[1])) continue;
                    use(v[c], int(f));
                }
            }
        };
        eachUse([&](DWORD v, int) { ++start[v + 1]; });
        for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        faces.resize(size_t(start.back()));
        // The write cursors are a copy because start must still hold the bucket offsets
        // afterwards.
        std::vector<int> fill(start.begin(), start.end() - 1);
        eachUse([&](DWORD v, int f) { faces[size_t(fill[v]++)] = f; });
    }
};

} // namespace

// MeshNormalSpec ---------------------------------------------------------------------

void MeshNormalSpec::SetNumNormals(int n) {
    n = std::max(n, 0);
    normals_.resize(size_t(n));
    // The explicit flags run parallel to the normals, so both must change size together.
    explicit_.SetSize(size_t(n), true);
}

Point3 MeshNormalSpec::GetNormal(int face, int corner) const {
    if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2) return {};
    const int id = faces_[size_t(face)].GetNormalID(corner);
    return id >= 0 && id < GetNumNormals() ? normals_[size_t(id)] : Point3{};
}

void MeshNormalSpec::SetNormal(int face, int corner, const Point3& n) {
    if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2) return;
    const int id = faces_[size_t(face)].GetNormalID(corner);
    // Corners may share a normal, in which case all of them see the new value. The explicit flag
    // is not set here, so CheckNormals recomputes the value unless the normal was marked explicit.
    if (id >= 0 && id < GetNumNormals()) normals_[size_t(id)] = n;
}

// Only the normal faces go; the normals they referred to stay, so the IDs held by the remaining
// faces are still right.
void MeshNormalSpec::DeleteFaces(const BitArray& faces) { eraseMarked(faces_, faces); }

void MeshNormalSpec::CheckNormals(const Mesh& mesh) {
    const int numFaces = mesh.getNumFaces();
    // Normal faces added here start with ID -1 at each corner, which the next step counts as
    // missing.
    faces_.resize(size_t(numFaces));

    // Every corner gets a normal of its own when it has none: corners never share a
    // created normal, so rewriting one corner's normal cannot move another's.
    int missing = 0;
    for (const MeshNormalFace& nf : faces_) {
        for (int c = 0; c < 3; ++c) missing += nf.GetNormalID(c) < 0 || nf.GetNormalID(c) >= GetNumNormals();
    }
    if (missing) {
        const int oldCount = GetNumNormals();
        SetNumNormals(oldCount + missing);
        int next = oldCount;
        for (MeshNormalFace& nf : faces_) {
            for (int c = 0; c < 3; ++c) {
                const int id = nf.GetNormalID(c);
                // The test is against the old count, not the grown one. With 8 normals and 5
                // missing, a stale ID of 10 would now look valid although it is the slot reserved
                // for some other corner.
                if (id < 0 || id >= oldCount) nf.SetNormalID(c, next++);
            }
        }
    }

    // Left unnormalised so that the sums below are weighted by face area; setDerived normalises at
    // the end.
    std::vector<Point3> faceN(static_cast<size_t>(numFaces));
    for (int f = 0; f < numFaces; ++f) faceN[size_t(f)] = areaNormal(mesh, mesh.faces[size_t(f)]);

    auto setDerived = [&](int f, int c, const Point3& n) {
        const int id = faces_[size_t(f)].GetNormalID(c);
        // The ID needs no range check because the pass above gave every corner a valid one. When
        // corners share a derived normal, the last one written decides its value.
        if (!explicit_[size_t(id)]) normals_[size_t(id)] = Normalize(n);
    };

    // Corners whose face has no smoothing group, or a vertex out of range, take the face normal.
    const DWORD nv = DWORD(mesh.getNumVerts());
    for (int f = 0; f < numFaces; ++f) {
        const ::Face& face = mesh.faces[size_t(f)];
        for (int c = 0; c < 3; ++c) {
            if (face.smGroup == 0 || face.v[c] >= nv) setDerived(f, c, faceN[size_t(f)]);
        }
    }

    // Per vertex: sum the face normals by smoothing word, then give each word the sum over
    // every word it shares a bit with. Words around one vertex are few, so this stays linear
    // in practice even for high-valence vertices.
    const VertexFaces around(mesh);
    // Sharing a bit is not transitive, so words cannot simply be merged into groups. With words 1,
    // 3 and 2 around a vertex, word 1 totals 1 and 3, word 2 totals 2 and 3, and word 3 totals all
    // of them.
    struct WordSum {
        DWORD word;
        Point3 sum, total;
    };
    std::vector<WordSum> words;
    for (DWORD v = 0; v < nv; ++v) {
        const int* first = around.faces.data() + around.start[v];
        const int* last = around.faces.data() + around.start[v + 1];
        words.clear();
        for (const int* f = first; f != last; ++f) {
            const DWORD w = mesh.faces[size_t(*f)].smGroup;
            if (w == 0) continue;
            auto it = std::find_if(words.begin(), words.end(), [w](const WordSum& s) { return s.word == w; });
            if (it == words.end()) words.push_back({w, faceN[size_t(*f)], {}});
            else it->sum += faceN[size_t(*f)];
        }
        // Totals read only the sum fields, which are complete by now, so the order of the words
        // does not matter. Each nonzero word shares bits with itself and so includes its own sum.
        for (WordSum& a : words) {
            for (const WordSum& b : words) {
                if (a.word & b.word) a.total += b.sum;
            }
        }
        for (const int* f = first; f != last; ++f) {
            const ::Face& face = mesh.faces[size_t(*f)];
            if (face.smGroup == 0) continue;
            // This always finds an entry, since the first loop over the same faces added each
            // nonzero word.
            const auto it = std::find_if(words.begin(), words.end(),
                                         [&](const WordSum& s) { return s.word == face.smGroup; });
            for (int c = 0; c < 3; ++c) {
                // All corners are tested because a degenerate face is listed once under a vertex
                // it may use twice.
                if (face.v[c] == v) setDerived(*f, c, it->total);
            }
        }
    }
}

// Mesh: counts and maps ----------------------------------------------------------------

void Mesh::setNumVerts(int n, bool keep) {
    // Faces are not touched, so after shrinking they may hold indices past the end; the normal and
    // edge builders skip those.
    resizeItems(verts, std::max(n, 0), keep);
    normalsBuilt_ = edgesBuilt_ = false;
}

void Mesh::setNumFaces(int n, bool keep) {
    n = std::max(n, 0);
    resizeItems(faces, n, keep);
    faceSel.SetSize(size_t(n), keep);
    for (MeshMap& m : maps_) {
        if (m.on) resizeItems(m.tf, n, keep);
    }
    if (normalSpec_) {
        // Emptying first makes the normal faces start over with unset IDs; a plain resize would
        // keep the old ones.
        if (!keep) normalSpec_->SetNumFaces(0);
        normalSpec_->SetNumFaces(n);
    }
    normalsBuilt_ = edgesBuilt_ = false;
}

// Without keep the regular channels start switched off; -2 and -1 are not counted and stay.
void Mesh::setNumMaps(int n, bool keep) {
    n = std::clamp(n, 0, MAX_MESHMAPS);
    if (!keep) {
        for (size_t i = NUM_HIDDENMAPS; i < maps_.size(); ++i) maps_[i] = MeshMap();
    }
    // The hidden channels sit at indices 0 and 1, so n = 3 gives five entries. Shrinking discards
    // the data of the channels cut off.
    maps_.resize(size_t(n + NUM_HIDDENMAPS));
}

bool Mesh::mapSupport(int channel) const {
    return channel >= -NUM_HIDDENMAPS && channel < getNumMaps() && Map(channel).on;
}

void Mesh::setMapSupport(int channel, bool on) {
    if (channel < -NUM_HIDDENMAPS || channel >= MAX_MESHMAPS) return;
    if (!on) {
        if (channel < getNumMaps()) Map(channel) = MeshMap();
        return;
    }
    // Room for channel c needs c + 1 regular channels. The reference below must be taken after
    // this, as growing the vector may move its elements.
    if (channel >= getNumMaps()) setNumMaps(channel + 1, true);
    MeshMap& m = Map(channel);
    // A channel that is already on keeps its map faces and is only brought to the face count; one
    // being switched on starts with all (0, 0, 0).
    if (m.on) m.tf.resize(faces.size());
    else m.tf.assign(faces.size(), TVFace{});
    m.on = true;
}

int Mesh::getNumMapVerts(int channel) const { return mapSupport(channel) ? Map(channel).getNumVerts() : 0; }

// Map vertices never exist without their map faces, so sizing them switches the channel on.
void Mesh::setNumMapVerts(int channel, int n, bool keep) {
    if (channel < -NUM_HIDDENMAPS || channel >= MAX_MESHMAPS) return;
    if (!mapSupport(channel)) setMapSupport(channel, true);
    resizeItems(Map(channel).tv, std::max(n, 0), keep);
}

// Null means the channel is off. The pointer goes into the channel's own vector, so resizing or
// switching off the channel invalidates it.
UVVert* Mesh::mapVerts(int channel) { return mapSupport(channel) ? Map(channel).tv.data() : nullptr; }

TVFace* Mesh::mapFaces(int channel) { return mapSupport(channel) ? Map(channel).tf.data() : nullptr; }

void Mesh::setNumVCFaces(int n, bool keep) {
    if (!mapSupport(0)) setMapSupport(0, true);
    resizeItems(Map(0).tf, std::max(n, 0), keep);
}

void Mesh::SpecifyNormals() {
    if (!normalSpec_) normalSpec_.emplace();
}

// Mesh: geometry and topology ---------------------------------------------------------

Box3 Mesh::getBoundingBox(const Matrix3* tm) const {
    Box3 box;
    if (tm) {
        // Transforming each vertex gives the box of the transformed points; transforming a
        // finished box would give a looser one under rotation.
        for (const Point3& p : verts) box += p * *tm;
    } else {
        for (const Point3& p : verts) box += p;
    }
    return box;
}

void Mesh::DeleteFaceSet(const BitArray& faceSet, BitArray* isoVerts) {
    if (faceSet.AnyBitSet()) {
        size_t w = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            if (faceSet[i]) continue;
            if (w != i) {
                faces[w] = faces[i];
                // The selection bits move in step with the faces. Bit i is read before any write
                // can reach it, since w is below i here.
                faceSel.Set(w, faceSel[i]);
            }
            ++w;
        }
        faces.resize(w);
        faceSel.SetSize(w, true);
        for (MeshMap& m : maps_) {
            if (m.on) eraseMarked(m.tf, faceSet);
        }
        if (normalSpec_) normalSpec_->DeleteFaces(faceSet);
        normalsBuilt_ = edgesBuilt_ = false;
    }
    // Runs even when no face was deleted, and judges by the remaining faces alone, so vertices
    // that were already unused before the call are reported too.
    if (isoVerts) {
        isoVerts->SetSize(verts.size());
        isoVerts->SetAll();
        for (const Face& f : faces) {
            for (DWORD v : f.v) isoVerts->Clear(v);
        }
    }
}

void Mesh::DeleteVertSet(const BitArray& vertSet) {
    if (!vertSet.AnyBitSet()) return;
    constexpr DWORD kGone = ~DWORD{0};
    // Maps old to new indices. Deleting vertices 1 and 3 of five gives {0, gone, 1, gone, 2}, and
    // a face (0, 2, 4) becomes (0, 1, 2).
    std::vector<DWORD> remap(verts.size());
    DWORD kept = 0;
    for (size_t i = 0; i < verts.size(); ++i) {
        if (vertSet[i]) {
            remap[i] = kGone;
            continue;
        }
        verts[kept] = verts[i];
        remap[i] = kept++;
    }
    verts.resize(kept);

    BitArray dangling;
    for (size_t f = 0; f < faces.size(); ++f) {
        for (DWORD& v : faces[f].v) {
            if (v >= remap.size()) continue; // already out of range; not ours to judge
            if (remap[v] == kGone) {
                assert(false && "DeleteVertSet: a remaining face uses a deleted vertex");
                // Sized only when the first such face turns up, so a nonzero size later means
                // there is something to delete.
                if (dangling.GetSize() == 0) dangling.SetSize(faces.size());
                dangling.Set(f);
                continue;
            }
            v = remap[v];
        }
    }
    // Release builds drop such faces rather than leave them pointing at other vertices.
    if (dangling.GetSize()) DeleteFaceSet(dangling);
    normalsBuilt_ = edgesBuilt_ = false;
}

void Mesh::DeleteIsoVerts() {
    BitArray iso(verts.size());
    iso.SetAll();
    for (const Face& f : faces) {
        for (DWORD v : f.v) {
            if (v < verts.size()) iso.Clear(v);
        }
    }
    // Only vertices that no face uses are marked, so the renumbering cannot leave a face dangling.
    // If none are marked, the call returns at once and the caches stay.
    DeleteVertSet(iso);
}

void Mesh::DeleteIsoMapVerts() {
    constexpr DWORD kUnused = ~DWORD{0};
    std::vector<DWORD> remap;
    for (MeshMap& m : maps_) {
        if (!m.on) continue;
        const size_t nv = m.tv.size();
        // The table serves twice: first 0 marks a used vertex, then the mark is replaced by the
        // new index. With four map vertices of which 0, 2 and 3 are used, {0, unused, 0, 0}
        // becomes {0, unused, 1, 2}.
        remap.assign(nv, kUnused);
        for (const TVFace& tf : m.tf) {
            for (DWORD t : tf.t) {
                if (t < nv) remap[t] = 0;
            }
        }
        DWORD kept = 0;
        for (size_t i = 0; i < nv; ++i) {
            if (remap[i] == kUnused) continue;
            m.tv[kept] = m.tv[i];
            remap[i] = kept++;
        }
        // Nothing was dropped, so each new index equals the old one and the map faces need no
        // rewrite.
        if (kept == nv) continue;
        m.tv.resize(kept);
        for (TVFace& tf : m.tf) {
            for (DWORD& t : tf.t) {
                if (t < nv) t = remap[t];
            }
        }
    }
}

void Mesh::buildNormals() const {
    faceNormals_.resize(faces.size());
    vertNormals_.assign(verts.size(), Point3{});
    for (size_t f = 0; f < faces.size(); ++f) {
        const Point3 n = areaNormal(*this, faces[f]);
        faceNormals_[f] = Normalize(n);
        // A zero normal is also what a face with a corner out of range yields, so this skip keeps
        // the indexing below within bounds.
        if (n == Point3{}) continue;
        // Area weighting: large faces dominate, slivers barely count.
        const DWORD* v = faces[f].v;
        vertNormals_[v[0]] += n;
        if (v[1] != v[0]) vertNormals_[v[1]] += n;
        if (v[2] != v[0] && v[2] != v[1]) vertNormals_[v[2]] += n;
    }
    for (Point3& n : vertNormals_) n = Normalize(n);
    normalsBuilt_ = true;
}

void Mesh::BuildStripsAndEdges() const {
    // Bucket every face edge under its lower vertex, then merge the edges of one bucket by
    // their upper vertex with a per-vertex stamp: linear, no sorting, no hashing.
    const DWORD nv = DWORD(verts.size());
    std::vector<int> start(size_t(nv) + 1, 0);
    auto eachEdge = [&](auto&& use) {
        for (size_t f = 0; f < faces.size(); ++f) {
            const DWORD* v = faces[f].v;
            for (int e = 0; e < 3; ++e) {
                const DWORD a = v[e], b = v[(e + 1) % 3];
                if (a == b || a >= nv || b >= nv) continue;
                // Face and edge are packed into one int: face 4, edge 2 is stored as 14, and later
                // 14 / 3 = 4 and 14 % 3 = 2 recover them.
                use(std::min(a, b), int(f) * 3 + e);
            }
        }
    };
    eachEdge([&](DWORD lo, int) { ++start[lo + 1]; });
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<int> slots(size_t(start.back()));
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        eachEdge([&](DWORD lo, int fe) { slots[size_t(fill[lo]++)] = fe; });
    }

    edges_.clear();
    // On a closed mesh two faces share each edge, so about half the slots become edges; open
    // meshes may grow past this.
    edges_.reserve(slots.size() / 2 + 1);
    // Stamp = the lower vertex whose bucket last saw this upper vertex; nv means never.
    std::vector<DWORD> stamp(nv, nv);
    std::vector<int> edgeOf(nv);
    for (DWORD lo = 0; lo < nv; ++lo) {
        for (int s = start[lo]; s < start[lo + 1]; ++s) {
            const int f = slots[size_t(s)] / 3, e = slots[size_t(s)] % 3;
            const Face& face = faces[size_t(f)];
            const DWORD a = face.v[e], b = face.v[(e + 1) % 3];
            const DWORD hi = a == lo ? b : a;
            const bool vis = face.getEdgeVis(e);
            // Each lower vertex is visited once, so stamps left by earlier buckets can never match
            // and need no clearing. The edge keeps the corner order of the first face that has it.
            if (stamp[hi] != lo) {
                stamp[hi] = lo;
                edgeOf[hi] = int(edges_.size());
                edges_.push_back(Edge{{a, b}, {f, -1}, vis});
                continue;
            }
            Edge& edge = edges_[size_t(edgeOf[hi])];
            // A third or later face on the same edge is not recorded, but its visibility still
            // counts: the edge is visible if any face shows it.
            if (edge.f[1] < 0) edge.f[1] = f;
            edge.visible = edge.visible || vis;
        }
    }
    edgesBuilt_ = true;
}

// The edges are kept because they depend on face indices and visibility flags, not on vertex
// positions.
void Mesh::InvalidateGeomCache() {
    faceNormals_.clear();
    vertNormals_.clear();
    normalsBuilt_ = false;
    ++geomInvalidations_;
}

void Mesh::InvalidateTopologyCache() {
    faceNormals_.clear();
    vertNormals_.clear();
    edges_.clear();
    normalsBuilt_ = edgesBuilt_ = false;
    ++topoInvalidations_;
}

// The invalidation counters describe the mesh's history and survive freeing.
void Mesh::FreeAll() {
    // Read before the assignment, which would set both counters back to zero.
    const int geom = geomInvalidations_, topo = topoInvalidations_;
    *this = Mesh();
    geomInvalidations_ = geom;
    topoInvalidations_ = topo;
}
