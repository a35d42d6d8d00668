#include "recording/deformation.h"

#include "host/scene/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace TesselTools {

namespace {

// One multi-sample row under analysis. The samples that equal the base before the first
// one that differs are only counted, so an element that never deforms (most of a scene)
// holds no positions per sample.
struct Capture {
    size_t row = 0;
    std::vector<Point3> base;
    int32_t leading = 0;                      // samples equal to base before samples[0]
    std::vector<std::vector<Point3>> samples; // every sample from the first change on

    bool deforms() const { return !samples.empty(); }
    const std::vector<Point3>& at(int32_t k) const {
        return k < leading ? base : samples[size_t(k - leading)];
    }
    const std::vector<Point3>& last() const { return samples.empty() ? base : samples.back(); }
    void add(std::vector<Point3> positions) {
        if (samples.empty() && positions == base)
            ++leading;
        else
            samples.push_back(std::move(positions));
    }
};

// A linear map in double: row c is where object axis c goes (world = object * map).
struct Linear {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

Linear LinearPart(const Matrix3& tm) {
    Linear l;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            l.m[r][c] = tm[r][c];
    return l;
}

Linear operator*(const Linear& a, const Linear& b) {
    Linear p;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return p;
}

// False when a is singular or not finite.
bool Invert(const Linear& a, Linear& inverse) {
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
                 c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!std::isfinite(det) || det == 0) return false;
    auto& i = inverse.m;
    i[0][0] = c00 / det;
    i[1][0] = c01 / det;
    i[2][0] = c02 / det;
    i[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    i[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    i[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    i[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    i[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    i[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

// (p - q) * map; without a map (an identity), p - q.
void Difference(const Point3& p, const Point3& q, const Linear* map, double out[3]) {
    const double d[3] = {double(p.x) - double(q.x), double(p.y) - double(q.y), double(p.z) - double(q.z)};
    if (!map) {
        out[0] = d[0], out[1] = d[1], out[2] = d[2];
        return;
    }
    for (int r = 0; r < 3; ++r)
        out[r] = d[0] * map->m[0][r] + d[1] * map->m[1][r] + d[2] * map->m[2][r];
}

// The map, or null when it is the identity and changes nothing.
const Linear* UnlessIdentity(const Linear& map) {
    static const Linear identity;
    return std::memcmp(&map, &identity, sizeof(Linear)) == 0 ? nullptr : &map;
}

// Half-widths h of a box of errors that map sends within tol on every output axis. On axis
// r the worst error is sum over c of |m[c][r]| h[c]; each h[c] is tol over the largest such
// sum of the axes that c reaches, so no sum passes tol. Exact for scales along the axes
// (permuted or not), a little tight under other rotations.
void HalfWidths(const Linear& map, double tol, double h[3]) {
    double sum[3];
    for (int r = 0; r < 3; ++r)
        sum[r] = std::fabs(map.m[0][r]) + std::fabs(map.m[1][r]) + std::fabs(map.m[2][r]);
    for (int c = 0; c < 3; ++c) {
        double worst = 0;
        for (int r = 0; r < 3; ++r)
            if (map.m[c][r] != 0 && !(sum[r] <= worst)) worst = sum[r]; // a NaN stays
        h[c] = worst == 0 ? std::numeric_limits<double>::infinity() : tol / worst;
    }
}

// Where the reader lands among the key samples for sample k of a cache whose last sample
// index is records: c = R * (p / (S - 1)) with S - 1 = R, in single precision as the
// reader computes it, so c can miss k by a rounding.
float ReaderKeyPosition(int32_t k, int32_t records) {
    const float u = float(k) / float(records);
    return float(records) * u;
}

// Frame reduction, greedy: from each key, the next key lies as far on as a blend of the two
// plays every frame between them within the tolerance, in world units.
//
// The bound is per world axis, |(played - recorded) * M| <= tol on each of x, y and z,
// where M is the element's transform at that frame. Per axis, because it is the reader's
// own measure (it blends coordinate by coordinate) and because then the slopes (position
// change per sample) that keep every frame of a span within bounds form one box per
// vertex, which each new frame narrows in constant time: the search is linear in frames
// times vertices. A Euclidean bound would make that set an intersection of balls.
//
// The box lives in the space of the span's first key's transform, where it is exact as
// long as the element's transform keeps its linear part (only translation cancels); when
// the transform turns or scales within a span, each frame's box is the largest one that
// the change since the first key sends within the tolerance. Each span the boxes admit is
// then checked against the reader's single-precision blend and shortened should a
// rounding make a frame miss.
class Reduction {
public:
    Reduction(std::vector<DeformFrame>& frames, const std::vector<DeformPart>& parts);
    void run();

private:
    struct Segment {
        size_t first = 0, count = 0;
        const std::vector<Matrix3>* transforms = nullptr;
    };
    Linear transform(const Segment& s, size_t frame) const {
        return s.transforms && frame < s.transforms->size() ? LinearPart((*s.transforms)[frame]) : Linear();
    }
    int32_t sample(size_t frame) const { return frames_[frame].keySample; }
    size_t extend(size_t a);
    bool plays(size_t a, size_t b) const;

    std::vector<DeformFrame>& frames_;
    std::vector<Segment> segments_;
    int32_t records_ = 0;
    double tol_ = kDeformTolerance;
    std::vector<double> lo_, hi_;      // per vertex and axis: the slopes every frame so far allows
    std::vector<Linear> space_, back_; // per segment: into the first key's space and back
};

Reduction::Reduction(std::vector<DeformFrame>& frames, const std::vector<DeformPart>& parts)
    : frames_(frames), records_(int32_t(frames.size()) - 1) {
    size_t verts = frames.front().positions.size();
    for (const DeformFrame& f : frames)
        verts = std::min(verts, f.positions.size());
    size_t first = 0;
    for (const DeformPart& p : parts) {
        const size_t count = std::min(size_t(std::max(p.vertexCount, 0)), verts - first);
        segments_.push_back({first, count, &p.transforms});
        first += count;
    }
    if (first < verts) segments_.push_back({first, verts - first, nullptr});
    lo_.resize(3 * verts);
    hi_.resize(3 * verts);
    space_.resize(segments_.size());
    back_.resize(segments_.size());
}

void Reduction::run() {
    for (DeformFrame& f : frames_)
        f.keep = false;
    frames_.front().keep = frames_.back().keep = true;
    for (size_t a = 0; a + 1 < frames_.size();) {
        size_t b = extend(a);
        while (b > a + 1 && !plays(a, b))
            --b;
        frames_[b].keep = true;
        a = b;
    }
}

// The farthest frame b that the boxes admit as the next key after a. Each frame j in turn
// is a candidate key, its slope from a tested against the boxes of the frames before it,
// and once it passes, one more frame the boxes must keep within bounds. The next frame is
// always within reach (no frame lies between the two); its bounds join the boxes vertex by
// vertex as the frame after it is tested, so that a span that ends there costs little.
size_t Reduction::extend(size_t a) {
    for (size_t s = 0; s < segments_.size(); ++s) {
        const Linear first = transform(segments_[s], a);
        if (!Invert(first, back_[s]))
            back_[s] = space_[s] = Linear();
        else
            space_[s] = first;
    }
    std::fill(lo_.begin(), lo_.end(), -std::numeric_limits<double>::infinity());
    std::fill(hi_.begin(), hi_.end(), std::numeric_limits<double>::infinity());
    auto narrow = [](double* lo, double* hi, const double d[3], const double h[3], double step) {
        for (int i = 0; i < 3; ++i) {
            const double l = (d[i] - h[i]) * step, u = (d[i] + h[i]) * step;
            if (!(l <= lo[i])) lo[i] = l; // a NaN fails the next test
            if (!(u >= hi[i])) hi[i] = u;
        }
    };
    const Point3 *pa = frames_[a].positions.data(), *p1 = nullptr;
    double step1 = 0;
    for (size_t j = a + 1; j < frames_.size(); ++j) {
        const double n = double(sample(j)) - double(sample(a));
        if (j == a + 1) {
            if (!(n > 0)) return j;
            p1 = frames_[j].positions.data();
            step1 = 1.0 / n;
            continue;
        }
        if (!(n > double(sample(j - 1)) - double(sample(a)))) return j - 1;
        const bool first = j == a + 2;
        const double step = 1.0 / n;
        const Point3* pj = frames_[j].positions.data();
        for (size_t s = 0; s < segments_.size(); ++s) {
            const Segment& seg = segments_[s];
            double h[3], h1[3];
            HalfWidths(back_[s] * transform(seg, j), tol_, h);
            if (first) HalfWidths(back_[s] * transform(seg, a + 1), tol_, h1);
            const Linear* space = UnlessIdentity(space_[s]);
            for (size_t v = seg.first; v < seg.first + seg.count; ++v) {
                double *lo = &lo_[3 * v], *hi = &hi_[3 * v], d[3];
                if (first) {
                    Difference(p1[v], pa[v], space, d);
                    narrow(lo, hi, d, h1, step1);
                }
                Difference(pj[v], pa[v], space, d);
                for (int i = 0; i < 3; ++i) {
                    const double slope = d[i] * step;
                    if (!(lo[i] <= slope && slope <= hi[i])) return j - 1;
                }
                narrow(lo, hi, d, h, step);
            }
        }
    }
    return frames_.size() - 1;
}

// Whether keys a and b, blended as the reader blends them, play every frame they bracket
// within the tolerance. The keys themselves count when their reader position misses their
// sample towards the other key.
bool Reduction::plays(size_t a, size_t b) const {
    const int32_t ka = sample(a), kb = sample(b);
    const Point3 *pa = frames_[a].positions.data(), *pb = frames_[b].positions.data();
    for (size_t j = a; j <= b; ++j) {
        const double c = ReaderKeyPosition(sample(j), records_);
        if ((j == a && !(c > ka)) || (j == b && !(c < kb))) continue;
        const float t = float((c - double(ka)) / (double(kb) - double(ka))), s = 1.0f - t;
        const Point3* pj = frames_[j].positions.data();
        for (const Segment& seg : segments_) {
            const Linear world = transform(seg, j);
            const Linear* m = UnlessIdentity(world);
            for (size_t v = seg.first; v < seg.first + seg.count; ++v) {
                const Point3 played(s * pa[v].x + t * pb[v].x, s * pa[v].y + t * pb[v].y,
                                    s * pa[v].z + t * pb[v].z);
                double w[3];
                Difference(played, pj[v], m, w);
                for (const double e : w)
                    if (!(std::fabs(e) <= tol_)) return false;
            }
        }
    }
    return true;
}

} // namespace

DeformAnalysis AnalyzeDeformation(std::vector<RecordElement>& table, const RecordTimeline& timeline,
                                  const ProgressCallback& progress) {
    std::vector<RecordElement> singles;
    std::vector<Capture> captures;
    for (size_t i = 0; i < table.size(); ++i) {
        const RecordElement& row = table[i];
        if (row.startTick == row.endTick) {
            singles.push_back(row);
            continue;
        }
        std::unique_ptr<Mesh> mesh = CaptureNodeMesh(row.node, row.startTick);
        if (!mesh) continue;
        captures.push_back({i, std::move(mesh->verts), 0, {}});
    }

    // One sample alone shows no motion, and its record count of 0 would leave a reader
    // nothing to divide by.
    const int32_t numSamples = timeline.numSamples();
    const int32_t numFrames = numSamples >= 2 ? numSamples : 0;
    for (int32_t k = 0; k < numFrames; ++k) {
        const TimeValue t = timeline.tick(k);
        for (Capture& c : captures) {
            const RecordElement& row = table[c.row];
            if (t < row.startTick || t > row.endTick) {
                // Outside its own range an element is taken at its start tick: its base.
                c.add(c.base);
                continue;
            }
            std::unique_ptr<Mesh> mesh = CaptureNodeMesh(row.node, t);
            // Frames must hold one position list of one length per element. A capture that
            // fails, or comes back with another vertex count, repeats the previous positions
            // rather than shifting every later element's vertices within the frame.
            if (!mesh || mesh->verts.size() != c.base.size())
                c.add(c.last());
            else
                c.add(std::move(mesh->verts));
        }
        if (progress) (void)progress(uint32_t(k + 1), uint32_t(numFrames));
    }

    DeformAnalysis result;
    std::vector<RecordElement> reordered;
    std::vector<Capture*> deforming;
    for (Capture& c : captures)
        if (c.deforms()) {
            reordered.push_back(table[c.row]);
            deforming.push_back(&c);
            result.vertexCounts.push_back(int32_t(c.base.size()));
        }
    for (const Capture& c : captures)
        if (!c.deforms()) reordered.push_back(table[c.row]);
    reordered.insert(reordered.end(), singles.begin(), singles.end());
    table = std::move(reordered);

    size_t frameSize = 0;
    for (const Capture* c : deforming)
        frameSize += c->base.size();
    std::vector<DeformFrame> frames(static_cast<size_t>(numFrames));
    for (int32_t k = 0; k < numFrames; ++k) {
        DeformFrame& frame = frames[size_t(k)];
        frame.keySample = k;
        if (deforming.size() == 1 && k >= deforming[0]->leading) {
            // One element: its own list is the frame, and nothing needs it any more.
            frame.positions = std::move(deforming[0]->samples[size_t(k - deforming[0]->leading)]);
            continue;
        }
        frame.positions.reserve(frameSize);
        for (Capture* c : deforming) {
            const std::vector<Point3>& p = c->at(k);
            frame.positions.insert(frame.positions.end(), p.begin(), p.end());
            // Copied into the frame, a sample's own list is needed no more.
            if (k >= c->leading) std::vector<Point3>().swap(c->samples[size_t(k - c->leading)]);
        }
    }

    // Each element is measured in the world its transform puts it in at every sample; the
    // deforming rows lead the reordered table.
    std::vector<DeformPart> parts(deforming.size());
    for (size_t d = 0; d < deforming.size(); ++d) {
        parts[d].vertexCount = int32_t(deforming[d]->base.size());
        parts[d].transforms.reserve(size_t(numFrames));
        for (int32_t k = 0; k < numFrames; ++k)
            parts[d].transforms.push_back(table[d].node->GetObjTMAfterWSM(timeline.tick(k)));
    }
    if (frames.empty()) return result;
    ReduceDeformFrames(frames, parts);
    DeformSection& section = result.section;
    // Frame k is the writer's sample k, so the last sample index is the record count.
    section.recordCount = numFrames - 1;
    section.vertexCount = int32_t(frameSize);
    section.vertexCounts = result.vertexCounts;
    for (DeformFrame& f : frames)
        if (f.keep) section.keys.push_back({f.keySample, std::move(f.positions)});
    return result;
}

void ReduceDeformFrames(std::vector<DeformFrame>& frames, const std::vector<DeformPart>& parts) {
    if (frames.size() < 3) return;
    Reduction(frames, parts).run();
}

} // namespace TesselTools
