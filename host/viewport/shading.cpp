/*
 * Computes a unit normal for each face corner. Area normals and a table of the faces around each
 * vertex are built first; each corner then takes an explicit normal, the face's own or a smoothed
 * sum. Faces with bad indices are skipped in every pass, so their corners keep the initial zero.
 */
#include "host/viewport/shading.h"

namespace {

bool FaceOk(const Face& f, size_t nv) { return f.v[0] < nv && f.v[1] < nv && f.v[2] < nv; }

// The length is twice the face's area, so summing these unnormalized gives the area weighting.
Point3 AreaNormal(const Mesh& m, const Face& f) {
    const Point3 &a = m.verts[f.v[0]], &b = m.verts[f.v[1]], &c = m.verts[f.v[2]];
    return CrossProd(b - a, c - a);
}

} // namespace

void CornerNormals(const Mesh& mesh, std::vector<Point3>& out) {
    const size_t nf = mesh.faces.size(), nv = mesh.verts.size();
    out.assign(nf * 3, Point3{});
    std::vector<Point3> area(nf);
    // Faces around each vertex, bucketed (a count pass, then a fill pass): linear in the corners.
    std::vector<int> start(nv + 1, 0), around;
    for (size_t f = 0; f < nf; ++f) {
        if (!FaceOk(mesh.faces[f], nv)) continue;
        area[f] = AreaNormal(mesh, mesh.faces[f]);
        for (DWORD v : mesh.faces[f].v) ++start[v + 1];
    }
    // Turns counts into bucket starts: counts 2, 0, 3 become 0, 2, 2, 5, and vertex v owns
    // start[v] up to but not including start[v + 1].
    for (size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    around.resize(size_t(start[nv]));
    // A moving copy of the starts, since start itself is still needed to read the buckets.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (size_t f = 0; f < nf; ++f)
        if (FaceOk(mesh.faces[f], nv))
            for (DWORD v : mesh.faces[f].v) around[size_t(fill[v]++)] = int(f);

    const MeshNormalSpec* explicitNormals = mesh.GetSpecifiedNormals();
    // Explicit normals are looked up by face number, so a spec with another face count is ignored
    // as a whole.
    const bool useExplicit = explicitNormals && explicitNormals->GetNumFaces() == int(nf);
    for (size_t f = 0; f < nf; ++f) {
        const Face& face = mesh.faces[f];
        if (!FaceOk(face, nv)) continue;
        for (int c = 0; c < 3; ++c) {
            Point3 n;
            if (useExplicit && explicitNormals->Face(int(f)).GetNormalID(c) >= 0) {
                n = explicitNormals->GetNormal(int(f), c);
            } else if (face.smGroup == 0) {
                n = area[f];
            } else {
                const DWORD v = face.v[c];
                for (int k = start[v]; k < start[v + 1]; ++k) {
                    const size_t g = size_t(around[size_t(k)]);
                    // A face that meets the vertex at two corners still counts once.
                    if ((mesh.faces[g].smGroup & face.smGroup) != 0 && (k == start[v] || around[size_t(k - 1)] != int(g)))
                        n += area[g];
                }
            }
            out[f * 3 + size_t(c)] = Normalize(n);
        }
    }
}
