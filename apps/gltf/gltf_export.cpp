#include "apps/gltf/gltf_export.h"

#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/file_replace.h"
#include "host/math/decomp.h"
#include "host/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <optional>
#include <unordered_map>

namespace tsgltf {

namespace {

using json = nlohmann::ordered_json;

constexpr int kFloat = 5126, kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr const char* kNodeVisibility = "KHR_node_visibility";
constexpr const char* kAnimationPointer = "KHR_animation_pointer";

float Seconds(TimeValue t) { return float(double(t) / double(TIME_TICKSPERSEC)); }

json Array3(const Point3& p) { return json::array({p.x, p.y, p.z}); }

// The binary buffer, and the buffer views and accessors into it: one view per accessor,
// every view starting on a 4-byte boundary so any component type is aligned.
class Buffer {
public:
    int floats(const std::vector<float>& v, int width, const char* type, int target, bool bounds) {
        json a = accessor(view(v.data(), v.size() * sizeof(float), target), kFloat, v.size() / size_t(width), type);
        if (bounds && !v.empty()) {
            json lo = json::array(), hi = json::array();
            for (int c = 0; c < width; ++c) {
                float mn = v[size_t(c)], mx = v[size_t(c)];
                for (size_t i = size_t(c); i < v.size(); i += size_t(width)) mn = std::min(mn, v[i]), mx = std::max(mx, v[i]);
                lo.push_back(mn), hi.push_back(mx);
            }
            a["min"] = std::move(lo);
            a["max"] = std::move(hi);
        }
        return push(std::move(a));
    }
    int bytes(const std::vector<uint8_t>& v) {
        return push(accessor(view(v.data(), v.size(), -1), kUnsignedByte, v.size(), "SCALAR"));
    }
    int indices(const std::vector<uint32_t>& v, size_t vertexCount) {
        if (vertexCount <= 0xFFFF) {
            std::vector<uint16_t> narrow(v.begin(), v.end());
            return push(accessor(view(narrow.data(), narrow.size() * 2, kElementArrayBuffer), kUnsignedShort,
                                 narrow.size(), "SCALAR"));
        }
        return push(accessor(view(v.data(), v.size() * 4, kElementArrayBuffer), kUnsignedInt, v.size(), "SCALAR"));
    }

    std::vector<uint8_t> data;
    json views = json::array();
    json accessors = json::array();

private:
    int view(const void* src, size_t size, int target) {
        data.resize((data.size() + 3) & ~size_t(3));
        json v = {{"buffer", 0}, {"byteOffset", data.size()}, {"byteLength", size}};
        if (target >= 0) v["target"] = target;
        const auto* p = static_cast<const uint8_t*>(src);
        data.insert(data.end(), p, p + size);
        views.push_back(std::move(v));
        return int(views.size()) - 1;
    }
    static json accessor(int viewIndex, int componentType, size_t count, const char* type) {
        return {{"bufferView", viewIndex}, {"componentType", componentType}, {"count", count}, {"type", type}};
    }
    int push(json a) {
        accessors.push_back(std::move(a));
        return int(accessors.size()) - 1;
    }
};

// One animation channel before it is written: key times in ticks, values per key (three
// per key for CUBICSPLINE: in-tangent, value, out-tangent).
struct Channel {
    int node = 0;
    std::string path; // translation, rotation, scale, or "pointer" for visibility
    std::string interpolation;
    std::vector<TimeValue> ticks;
    std::vector<float> values;
    std::vector<uint8_t> flags; // visibility
    int width = 3;
    bool exact = true;
};

// Where a track has keys before tick 0, glTF's time cannot reach them: the track is sampled
// from 0 instead.
bool StartsBeforeZero(TimeValue firstKey) { return firstKey < 0; }

// How samples are taken: a grid every step ticks, refined by halving wherever blending two
// neighbouring samples strays from the track by more than tolerance.
struct Sampling {
    TimeValue step = 1;
    float tolerance = 0.0f;
};

// Adds the ticks strictly between a and b that keep gap(a, b) — the largest distance of the
// blend of a and b from the track, at a quarter, half and three quarters — within tolerance.
template <class Gap> void Refine(TimeValue a, TimeValue b, const Sampling& s, Gap& gap, std::vector<TimeValue>& out) {
    if (b - a < 2 || gap(a, b) <= double(s.tolerance)) return;
    const TimeValue m = a + (b - a) / 2;
    Refine(a, m, s, gap, out);
    out.push_back(m);
    Refine(m, b, s, gap, out);
}

// Key times, plus samples inside each segment for which sampled(i) holds, from max(0, first
// key) on. gap(a, b) measures a blend between two sample ticks (see Refine).
template <class Sampled, class Gap>
std::vector<TimeValue> SampleTimes(const std::vector<TimeValue>& keys, const Sampling& s, Sampled sampled, Gap gap) {
    std::vector<TimeValue> out;
    if (keys.empty()) return out;
    if (keys.back() <= 0) return {0};
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const int64_t a = keys[i], b = keys[i + 1];
        if (b <= 0) continue;
        if (a < 0 || sampled(i)) {
            // Anchored at the segment's start (or at 0), so samples fall on the same ticks
            // whatever the step's relation to the key spacing.
            for (int64_t t = std::max<int64_t>(a, 0); t < b; t += s.step) {
                out.push_back(TimeValue(t));
                Refine(TimeValue(t), TimeValue(std::min<int64_t>(t + s.step, b)), s, gap, out);
            }
        } else {
            out.push_back(TimeValue(a));
        }
    }
    out.push_back(keys.back());
    return out;
}

double Gap(const Point3& a, const Point3& b) { return double((a - b).Length()); }
// The angle between two rotations, accurate for small angles.
double Gap(const Quat& a, const Quat& b) {
    const Quat d = Normalize(a / b);
    const double v = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    return 2.0 * std::atan2(v, std::fabs(double(d.w)));
}

// A blend as glTF readers make it: straight for points, slerp along the short arc for rotations.
Point3 Blend(const Point3& a, const Point3& b, float f) { return a + (b - a) * f; }
Quat Blend(const Quat& a, Quat b, float f) {
    b.MakeClosest(a);
    return Normalize(Slerp(a, b, f));
}

// gap(a, b) for a track whose value at a tick is at(t).
template <class At> auto BlendGap(At at) {
    return [at](TimeValue a, TimeValue b) {
        const auto va = at(a), vb = at(b);
        double worst = 0.0;
        for (int q = 1; q < 4; ++q) {
            const TimeValue t = a + TimeValue(int64_t(b - a) * q / 4);
            worst = std::max(worst, Gap(Blend(va, vb, float(double(t - a) / double(b - a))), at(t)));
        }
        return worst;
    };
}

// glTF input times must rise strictly; ticks far from 0 can round to one float. Later
// samples that do not advance are dropped (with their values).
void DropRepeatedTimes(Channel& ch, int perKey, bool& dropped) {
    std::vector<TimeValue> ticks;
    std::vector<float> values;
    std::vector<uint8_t> flags;
    const size_t w = size_t(ch.width * perKey);
    for (size_t k = 0; k < ch.ticks.size(); ++k) {
        if (!ticks.empty() && Seconds(ch.ticks[k]) <= Seconds(ticks.back())) {
            dropped = true;
            continue;
        }
        ticks.push_back(ch.ticks[k]);
        if (!ch.flags.empty()) flags.push_back(ch.flags[k]);
        if (!ch.values.empty()) values.insert(values.end(), ch.values.begin() + std::ptrdiff_t(k * w),
                                              ch.values.begin() + std::ptrdiff_t((k + 1) * w));
    }
    ch.ticks.swap(ticks);
    ch.values.swap(values);
    ch.flags.swap(flags);
}

void Append(std::vector<float>& v, const Point3& p) { v.insert(v.end(), {p.x, p.y, p.z}); }
void Append(std::vector<float>& v, const Quat& q) { v.insert(v.end(), {q.x, q.y, q.z, q.w}); }

Point3 PointOf(const Point3& p) { return p; }
Point3 PointOf(const ScaleValue& s) { return s.s; }

// A point track of a TCB position or scale controller: exact CUBICSPLINE without eases,
// sampled LINEAR with them; nothing when the track never changes.
template <class Ctrl> std::optional<Channel> PointChannel(const Ctrl& c, const Sampling& sampling) {
    const int n = c.NumKeys();
    if (n < 2) return std::nullopt;
    bool constant = true, eased = false, sorted = true;
    std::vector<TimeValue> keys;
    for (int i = 0; i < n; ++i) {
        const auto& k = c.Key(i);
        keys.push_back(k.time);
        constant = constant && PointOf(k.val) == PointOf(c.Key(0).val);
        eased = eased || k.easeIn != 0.0f || k.easeOut != 0.0f;
        sorted = sorted && (i == 0 || k.time > keys[size_t(i) - 1]);
    }
    if (constant || !sorted) return std::nullopt;
    Channel ch;
    if (!eased && !StartsBeforeZero(keys.front())) {
        ch.interpolation = "CUBICSPLINE";
        ch.ticks = keys;
        for (int i = 0; i < n; ++i) {
            // glTF scales the tangents by the segment's duration in its own float seconds,
            // so they are divided by exactly that duration.
            Point3 in, out;
            if (i > 0) {
                const HermiteSegment s = c.Segment(i - 1);
                in = s.m1 / (Seconds(s.t1) - Seconds(s.t0));
            }
            if (i + 1 < n) {
                const HermiteSegment s = c.Segment(i);
                out = s.m0 / (Seconds(s.t1) - Seconds(s.t0));
            }
            Append(ch.values, in);
            Append(ch.values, PointOf(c.Key(i).val));
            Append(ch.values, out);
        }
        return ch;
    }
    ch.interpolation = "LINEAR";
    ch.exact = false;
    auto at = [&c](TimeValue t) { return PointOf(c.GetValue(t)); };
    ch.ticks = SampleTimes(keys, sampling, [](size_t) { return true; }, BlendGap(at));
    for (TimeValue t : ch.ticks) Append(ch.values, at(t));
    return ch;
}

// The rotation from q to p is the identity (either sign), to float precision.
bool SameRotation(const Quat& p, const Quat& q) {
    const Quat d = Normalize(p / q);
    return std::fabs(d.x) <= 1e-6f && std::fabs(d.y) <= 1e-6f && std::fabs(d.z) <= 1e-6f;
}

// A TCB rotation track as LINEAR (slerp) samples: segments whose squad is a plain slerp
// keep their two keys, the others are sampled. Nothing when the track never turns.
std::optional<Channel> RotationChannel(const TCBRotationController& c, const Sampling& sampling) {
    const int n = c.NumKeys();
    if (n < 2) return std::nullopt;
    std::vector<TimeValue> keys;
    const size_t count = static_cast<size_t>(n);
    std::vector<Quat> q(count), a(count), b(count);
    bool constant = true, sorted = true;
    for (int i = 0; i < n; ++i) {
        keys.push_back(c.Key(i).time);
        q[size_t(i)] = c.KeyRotation(i);
        c.KeyIntermediates(i, &a[size_t(i)], &b[size_t(i)]);
        constant = constant && SameRotation(q[size_t(i)], q[0]);
        sorted = sorted && (i == 0 || keys[size_t(i)] > keys[size_t(i) - 1]);
    }
    if (constant || !sorted) return std::nullopt;
    Channel ch;
    ch.width = 4;
    ch.interpolation = "LINEAR";
    auto sampled = [&](size_t i) {
        const bool eased = c.Key(int(i)).easeOut != 0.0f || c.Key(int(i) + 1).easeIn != 0.0f;
        const bool slerp = !eased && SameRotation(a[i], q[i]) && SameRotation(b[i + 1], q[i + 1]);
        if (!slerp) ch.exact = false;
        return !slerp;
    };
    ch.ticks = SampleTimes(keys, sampling, sampled, BlendGap([&c](TimeValue t) { return Normalize(c.GetValue(t)); }));
    if (StartsBeforeZero(keys.front())) ch.exact = false;
    Quat prev;
    for (TimeValue t : ch.ticks) {
        Quat r = Normalize(c.GetValue(t));
        // Neighbouring samples on one side of the 4-D sphere: readers that slerp without
        // picking the short arc themselves then turn the same way as those that do.
        r.MakeClosest(prev);
        Append(ch.values, r);
        prev = r;
    }
    return ch;
}

struct Trs {
    Point3 t;
    Quat q;
    Point3 s{1.0f, 1.0f, 1.0f};
};

// Translation, rotation and scale of a transform. A stretch along rotated axes has no TRS
// form; its orientation is dropped and reported.
Trs Decompose(const Matrix3& m, bool& skewed) {
    AffineParts p;
    decomp_affine(m, &p);
    const bool uniform = std::fabs(p.k.x - p.k.y) <= 1e-6f * std::fabs(p.k.x) &&
                         std::fabs(p.k.y - p.k.z) <= 1e-6f * std::fabs(p.k.y);
    if (!uniform && !SameRotation(p.u, Quat())) skewed = true;
    return {p.t, Normalize(p.q), p.k * p.f};
}

// What the exporter could not carry over, each once with how many nodes it concerns.
class Warnings {
public:
    void add(const std::string& text) { ++counts_[text]; }
    std::vector<std::string> list() const {
        std::vector<std::string> out;
        for (const auto& [text, count] : counts_)
            out.push_back(text + " (" + std::to_string(count) + (count == 1 ? " node)" : " nodes)"));
        return out;
    }

private:
    std::map<std::string, int> counts_;
};

class Exporter {
public:
    explicit Exporter(const ExportOptions& options)
        : o_(options), sampling_{std::max<TimeValue>(options.sampleStep, 1), std::max(options.sampleTolerance, 0.0f)} {}

    ExportResult run(const std::vector<INode*>& nodes, const std::filesystem::path& path);

private:
    void addNode(INode& node, int index);
    void addTransform(INode& node, int index, json& out);
    void addVisibility(INode& node, int index, json& out);
    void scaleByVisibility(INode& node, int index, const FloatController& vis, const Channel& keys, json& out);
    int meshFor(INode& node);
    int materialFor(const Mtl* mtl);
    json animation();
    bool write(const std::filesystem::path& path, json gltf, std::string& error);

    ExportOptions o_;
    Sampling sampling_;
    Buffer buf_;
    json nodes_ = json::array(), meshes_ = json::array(), materials_ = json::array();
    std::vector<Channel> channels_;
    std::map<std::pair<const Object*, const Mtl*>, int> meshIndex_;
    std::map<const Mtl*, int> materialIndex_;
    Warnings warnings_;
    bool usesVisibility_ = false;
    ExportResult result_;
};

ExportResult Exporter::run(const std::vector<INode*>& nodes, const std::filesystem::path& path) {
    for (INode* n : nodes) {
        if (!n) continue;
        addNode(*n, int(nodes_.size()));
    }
    json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", o_.generator}};
    json used = json::array();
    if (usesVisibility_) used.push_back(kNodeVisibility);
    const bool pointers = std::any_of(channels_.begin(), channels_.end(), [](const Channel& c) { return c.path == "pointer"; });
    if (pointers) used.push_back(kAnimationPointer);
    if (!used.empty()) gltf["extensionsUsed"] = std::move(used);
    json roots = json::array();
    for (size_t i = 0; i < nodes_.size(); ++i) roots.push_back(i);
    gltf["scene"] = 0;
    gltf["scenes"] = json::array({json{{"nodes", std::move(roots)}}});
    gltf["nodes"] = std::move(nodes_);
    if (!meshes_.empty()) gltf["meshes"] = std::move(meshes_);
    if (!materials_.empty()) gltf["materials"] = std::move(materials_);
    if (!channels_.empty()) gltf["animations"] = json::array({animation()});
    if (!buf_.data.empty()) {
        gltf["accessors"] = std::move(buf_.accessors);
        gltf["bufferViews"] = std::move(buf_.views);
    }
    result_.warnings = warnings_.list();
    result_.ok = write(path, std::move(gltf), result_.error);
    return result_;
}

void Exporter::addNode(INode& node, int index) {
    json n;
    n["name"] = ToUTF8(node.GetName());
    const int mesh = meshFor(node);
    if (mesh >= 0) n["mesh"] = mesh;
    addTransform(node, index, n);
    addVisibility(node, index, n);
    if (node.GetParentNode()) warnings_.add("a parent is not written; the node's own transform is");
    if (!(node.GetObjOffsetPos() == Point3()) || !node.GetObjOffsetRot().IsIdentity() ||
        !(node.GetObjOffsetScale() == Point3(1, 1, 1)))
        warnings_.add("an object offset is not written");
    nodes_.push_back(std::move(n));
    ++result_.nodes;
}

void Exporter::addTransform(INode& node, int index, json& out) {
    Matrix3Controller* tm = node.GetTMController();
    if (!tm) return;
    bool skewed = false;
    Trs still = Decompose(tm->GetValue(o_.staticTime), skewed);
    std::vector<Channel> made;

    auto* prs = dynamic_cast<PRSController*>(tm);
    auto* pos = prs ? dynamic_cast<TCBPositionController*>(prs->GetPositionController()) : nullptr;
    auto* rot = prs ? dynamic_cast<TCBRotationController*>(prs->GetRotationController()) : nullptr;
    auto* scl = prs ? dynamic_cast<TCBScaleController*>(prs->GetScaleController()) : nullptr;
    if (pos && rot && scl) {
        // The parts straight from the controllers: no decomposition, so no skew to lose
        // except what the scale keys' orientation holds.
        skewed = false;
        still = {pos->GetValue(o_.staticTime), Normalize(rot->GetValue(o_.staticTime)), scl->GetValue(o_.staticTime).s};
        for (int i = 0; i < scl->NumKeys(); ++i)
            if (!SameRotation(scl->Key(i).val.q, Quat())) skewed = true;
        if (!SameRotation(scl->GetValue(o_.staticTime).q, Quat())) skewed = true;
        if (auto c = PointChannel(*pos, sampling_)) c->path = "translation", made.push_back(std::move(*c));
        if (auto c = RotationChannel(*rot, sampling_)) c->path = "rotation", made.push_back(std::move(*c));
        if (auto c = PointChannel(*scl, sampling_)) c->path = "scale", made.push_back(std::move(*c));
    } else if (tm->IsAnimated()) {
        // Any other controller: sampled over its keys' span (or the export range) and
        // decomposed; a part that never changes stays static.
        Interval span = o_.range;
        if (tm->IsKeyable() && tm->NumKeys() > 0) span = {tm->GetKeyTime(0), tm->GetKeyTime(tm->NumKeys() - 1)};
        auto part = [&](auto pick) {
            return BlendGap([&, pick](TimeValue t) {
                bool ignored = false;
                return pick(Decompose(tm->GetValue(t), ignored));
            });
        };
        auto gapT = part([](const Trs& p) { return p.t; });
        auto gapR = part([](const Trs& p) { return p.q; });
        auto gapS = part([](const Trs& p) { return p.s; });
        const std::vector<TimeValue> ticks = SampleTimes(
            {span.Start(), span.End()}, sampling_, [](size_t) { return true; },
            [&](TimeValue a, TimeValue b) { return std::max({gapT(a, b), gapR(a, b), gapS(a, b)}); });
        Channel t{index, "translation", "LINEAR", ticks, {}, {}, 3, false};
        Channel r{index, "rotation", "LINEAR", ticks, {}, {}, 4, false};
        Channel s{index, "scale", "LINEAR", ticks, {}, {}, 3, false};
        bool tMoves = false, rMoves = false, sMoves = false;
        Quat prev;
        Trs first;
        for (size_t k = 0; k < ticks.size(); ++k) {
            Trs p = Decompose(tm->GetValue(ticks[k]), skewed);
            p.q.MakeClosest(prev);
            prev = p.q;
            if (k == 0) first = p;
            tMoves = tMoves || !(p.t == first.t);
            rMoves = rMoves || !SameRotation(p.q, first.q);
            sMoves = sMoves || !(p.s == first.s);
            Append(t.values, p.t), Append(r.values, p.q), Append(s.values, p.s);
        }
        if (tMoves) made.push_back(std::move(t));
        if (rMoves) made.push_back(std::move(r));
        if (sMoves) made.push_back(std::move(s));
    }
    if (skewed) warnings_.add("a stretch along rotated axes has no glTF form; its orientation is dropped");

    if (!(still.t == Point3())) out["translation"] = Array3(still.t);
    if (!still.q.IsIdentity()) out["rotation"] = json::array({still.q.x, still.q.y, still.q.z, still.q.w});
    if (!(still.s == Point3(1, 1, 1))) out["scale"] = Array3(still.s);
    for (Channel& c : made) {
        c.node = index;
        (c.exact ? result_.exactChannels : result_.sampledChannels)++;
        channels_.push_back(std::move(c));
    }
}

void Exporter::addVisibility(INode& node, int index, json& out) {
    const FloatController* vis = node.GetVisController();
    if (!vis) return;
    usesVisibility_ = true;
    out["extensions"][kNodeVisibility] = {{"visible", vis->GetValue(o_.staticTime) > 0.0f}};
    const auto* keyed = dynamic_cast<const KeyframeFloatController*>(vis);
    if (!keyed || keyed->NumKeys() == 0) {
        if (vis->IsAnimated()) warnings_.add("a visibility track of another kind is written as its state at the static time");
        return;
    }
    Channel ch;
    ch.node = index;
    ch.path = "pointer";
    ch.interpolation = "STEP";
    ch.width = 1;
    const std::vector<FloatKey>& keys = keyed->Keys();
    if (keys.front().time < 0) {
        ch.ticks.push_back(0);
        ch.flags.push_back(keyed->GetValue(0) > 0.0f ? 1 : 0);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].time < 0 || (keys[i].time == 0 && !ch.ticks.empty())) continue;
        const bool visible = keys[i].value > 0.0f;
        if (keys[i].interp == KeyInterp::Linear && i + 1 < keys.size() && (keys[i + 1].value > 0.0f) != visible)
            warnings_.add("a blended visibility key is written as a step");
        ch.ticks.push_back(keys[i].time);
        ch.flags.push_back(visible ? 1 : 0);
    }
    ++result_.visibilityChannels;
    if (o_.visibilityAsScale) scaleByVisibility(node, index, *vis, ch, out);
    channels_.push_back(std::move(ch));
}

// The node's scale track becomes a STEP track through the visibility keys (and, where the
// scale changes, samples between them), scaled to 0 while the node is hidden.
void Exporter::scaleByVisibility(INode& node, int index, const FloatController& vis, const Channel& keys, json& out) {
    Matrix3Controller* tm = node.GetTMController();
    auto scaleAt = [tm](TimeValue t) {
        bool ignored = false;
        return tm ? Decompose(tm->GetValue(t), ignored).s : Point3(1, 1, 1);
    };
    std::set<TimeValue> ticks(keys.ticks.begin(), keys.ticks.end());
    const auto old = std::find_if(channels_.begin(), channels_.end(),
                                  [index](const Channel& c) { return c.node == index && c.path == "scale"; });
    if (old != channels_.end()) {
        // Sampled where it changes, from its first key to its last.
        const TimeValue from = std::max<TimeValue>(0, old->ticks.front()), to = old->ticks.back();
        for (TimeValue t = from; t < to; t += sampling_.step) ticks.insert(t);
        ticks.insert(to);
        (old->exact ? result_.exactChannels : result_.sampledChannels)--;
        channels_.erase(old);
    }
    Channel s{index, "scale", "STEP", {}, {}, {}, 3, false};
    for (TimeValue t : ticks) {
        s.ticks.push_back(t);
        Append(s.values, vis.GetValue(t) > 0.0f ? scaleAt(t) : Point3());
    }
    if (vis.GetValue(o_.staticTime) <= 0.0f) out["scale"] = Array3(Point3());
    ++result_.sampledChannels;
    channels_.push_back(std::move(s));
}

// The sub-material a face material ID picks, as the host maps IDs onto a material.
const Mtl* PickMaterial(const Mtl* mtl, MtlID id) {
    if (!mtl) return nullptr;
    const int n = mtl->NumSubMtls();
    return n > 0 ? mtl->GetSubMtl(int(id) % n).get() : mtl;
}

int Exporter::materialFor(const Mtl* mtl) {
    if (!mtl) return -1;
    const auto [it, added] = materialIndex_.try_emplace(mtl, int(materials_.size()));
    if (!added) return it->second;
    auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    json m;
    if (!mtl->GetName().empty()) m["name"] = ToUTF8(mtl->GetName());
    m["pbrMetallicRoughness"] = {{"baseColorFactor", {c(mtl->diffuse.x), c(mtl->diffuse.y), c(mtl->diffuse.z), 1.0f}},
                                 {"metallicFactor", 0.0f}};
    materials_.push_back(std::move(m));
    ++result_.materials;
    return it->second;
}

// A corner of the written mesh: vertex, normal (by value) and map vertex.
struct Corner {
    uint32_t v, nx, ny, nz, uv;
    bool operator==(const Corner&) const = default;
};
struct CornerHash {
    size_t operator()(const Corner& c) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t x : {c.v, c.nx, c.ny, c.nz, c.uv}) h = (h ^ x) * 1099511628211ull;
        return size_t(h);
    }
};

int Exporter::meshFor(INode& node) {
    Object* obj = node.GetObjectRef();
    if (!obj || obj->SuperClassID() == HELPER_CLASS_ID) return -1;
    const Mtl* mtl = node.GetMtl().get();
    const auto found = meshIndex_.find({obj, mtl});
    if (found != meshIndex_.end()) return found->second;

    std::unique_ptr<Object> converted;
    const Mesh* mesh = nullptr;
    if (auto* tri = dynamic_cast<TriObject*>(obj)) {
        mesh = &tri->mesh;
    } else if (obj->CanConvertToType(triObjectClassID)) {
        converted = obj->ConvertToType(o_.staticTime, triObjectClassID);
        if (auto* copy = dynamic_cast<TriObject*>(converted.get())) mesh = &copy->mesh;
    }
    if (!mesh) {
        warnings_.add("an object that is no triangle mesh is written without a mesh");
        meshIndex_[{obj, mtl}] = -1;
        return -1;
    }

    const int numVerts = mesh->getNumVerts();
    std::optional<MeshNormalSpec> normals;
    if (o_.normals) {
        // Explicit normals where the mesh has them, the rest from the smoothing groups.
        normals = mesh->GetSpecifiedNormals() ? *mesh->GetSpecifiedNormals() : MeshNormalSpec();
        normals->CheckNormals(*mesh);
    }
    const MeshMap* uv = mesh->mapSupport(1) && mesh->Map(1).getNumFaces() == mesh->getNumFaces() ? &mesh->Map(1) : nullptr;

    std::vector<float> positions, normalData, uvData;
    std::unordered_map<Corner, uint32_t, CornerHash> corners;
    std::map<MtlID, std::vector<uint32_t>> primitives;
    for (int f = 0; f < mesh->getNumFaces(); ++f) {
        const Face& face = mesh->faces[size_t(f)];
        if (face.v[0] >= DWORD(numVerts) || face.v[1] >= DWORD(numVerts) || face.v[2] >= DWORD(numVerts)) continue;
        std::array<uint32_t, 3> corner{};
        for (int c = 0; c < 3; ++c) {
            Corner key{face.v[c], 0, 0, 0, 0};
            Point3 n;
            if (normals) {
                n = Normalize(normals->GetNormal(f, c));
                if (n == Point3()) n = Point3(0, 0, 1); // a degenerate face has no direction
                key.nx = std::bit_cast<uint32_t>(n.x), key.ny = std::bit_cast<uint32_t>(n.y), key.nz = std::bit_cast<uint32_t>(n.z);
            }
            UVVert t;
            if (uv) {
                key.uv = uv->tf[size_t(f)].t[c];
                if (key.uv < uint32_t(uv->tv.size())) t = uv->tv[key.uv];
            }
            const auto [it, added] = corners.try_emplace(key, uint32_t(positions.size() / 3));
            if (added) {
                Append(positions, mesh->verts[face.v[c]]);
                if (normals) Append(normalData, n);
                if (uv) uvData.insert(uvData.end(), {t.x, 1.0f - t.y});
            }
            corner[size_t(c)] = it->second;
        }
        auto& list = primitives[face.getMatID()];
        list.insert(list.end(), corner.begin(), corner.end());
    }
    if (primitives.empty()) {
        meshIndex_[{obj, mtl}] = -1;
        return -1;
    }
    const size_t count = positions.size() / 3;
    json attributes = {{"POSITION", buf_.floats(positions, 3, "VEC3", kArrayBuffer, true)}};
    if (normals) attributes["NORMAL"] = buf_.floats(normalData, 3, "VEC3", kArrayBuffer, false);
    if (uv) attributes["TEXCOORD_0"] = buf_.floats(uvData, 2, "VEC2", kArrayBuffer, false);
    json prims = json::array();
    for (const auto& [id, list] : primitives) {
        json p = {{"attributes", attributes}, {"indices", buf_.indices(list, count)}, {"mode", 4}};
        const int m = materialFor(PickMaterial(mtl, id));
        if (m >= 0) p["material"] = m;
        prims.push_back(std::move(p));
    }
    json m = {{"primitives", std::move(prims)}};
    if (!node.GetName().empty()) m["name"] = ToUTF8(node.GetName());
    meshes_.push_back(std::move(m));
    ++result_.meshes;
    return meshIndex_[{obj, mtl}] = int(meshes_.size()) - 1;
}

json Exporter::animation() {
    json samplers = json::array(), chans = json::array();
    // Tracks keyed at the same times share one input accessor.
    std::map<std::vector<TimeValue>, int> inputs;
    bool dropped = false;
    for (Channel& c : channels_) {
        DropRepeatedTimes(c, c.interpolation == "CUBICSPLINE" ? 3 : 1, dropped);
        auto [it, added] = inputs.try_emplace(c.ticks, -1);
        if (added) {
            std::vector<float> seconds;
            for (TimeValue t : c.ticks) seconds.push_back(Seconds(t));
            it->second = buf_.floats(seconds, 1, "SCALAR", -1, true);
        }
        const char* type = c.width == 4 ? "VEC4" : (c.width == 3 ? "VEC3" : "SCALAR");
        const int output = c.path == "pointer" ? buf_.bytes(c.flags) : buf_.floats(c.values, c.width, type, -1, false);
        samplers.push_back({{"input", it->second}, {"interpolation", c.interpolation}, {"output", output}});
        json target;
        if (c.path == "pointer") {
            target = {{"path", "pointer"},
                      {"extensions",
                       {{kAnimationPointer,
                         {{"pointer", "/nodes/" + std::to_string(c.node) + "/extensions/" + kNodeVisibility + "/visible"}}}}}};
        } else {
            target = {{"node", c.node}, {"path", c.path}};
        }
        chans.push_back({{"sampler", samplers.size() - 1}, {"target", std::move(target)}});
    }
    if (dropped) warnings_.add("keys too close to tell apart as float seconds are dropped");
    return {{"name", o_.animationName}, {"channels", std::move(chans)}, {"samplers", std::move(samplers)}};
}

// A URI for a file name: unreserved characters as they are, every other byte escaped.
std::string UriOf(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : name) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += char(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

std::string Le32(uint32_t v) {
    std::string s;
    Put32(s, v);
    return s;
}

// The file (or, for .gltf, the JSON and its .bin) goes to temporary files first; only when
// all are complete, and the caller has not cancelled, do they replace the old ones together.
bool Exporter::write(const std::filesystem::path& path, json gltf, std::string& error) {
    const std::vector<uint8_t>& data = buf_.data;
    const size_t binSize = (data.size() + 3) & ~size_t(3);
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    const bool glb = ext == ".glb";
    std::filesystem::path binPath = path;
    binPath.replace_extension(".bin");
    if (binSize > 0) {
        json b = {{"byteLength", binSize}};
        if (!glb) b["uri"] = UriOf(binPath.filename().string());
        gltf["buffers"] = json::array({std::move(b)});
    }
    // A staged file keeps its first failure, and writes after it do nothing.
    auto writeBuffer = [&](StagedFile& file) {
        file.write(data.data(), data.size());
        file.write(std::string(binSize - data.size(), '\0'));
    };
    FileReplacement files;
    if (!glb) {
        // The buffer first, so that the JSON never names a .bin older than itself.
        StagedFile* bin = binSize > 0 ? files.stage(binPath) : nullptr;
        if (bin) writeBuffer(*bin);
        StagedFile* text = (binSize == 0 || bin) ? files.stage(path) : nullptr;
        if (text) text->write(gltf.dump(1) + '\n');
    } else if (StagedFile* file = files.stage(path)) {
        std::string text = gltf.dump();
        text.resize((text.size() + 3) & ~size_t(3), ' ');
        const size_t total = 12 + 8 + text.size() + (binSize == 0 ? 0 : 8 + binSize);
        file->write("glTF" + Le32(2) + Le32(uint32_t(total)) + Le32(uint32_t(text.size())) + Le32(0x4E4F534Au));
        file->write(text);
        if (binSize > 0) {
            file->write(Le32(uint32_t(binSize)) + Le32(0x004E4942u));
            writeBuffer(*file);
        }
    }
    if (files.failed()) {
        error = files.errorText();
        return false;
    }
    if (files.commit(o_.beforeReplace)) return true;
    result_.cancelled = files.cancelled();
    error = files.cancelled() ? "cancelled" : files.errorText();
    return false;
}

} // namespace

ExportResult SaveGltfScene(const std::vector<INode*>& nodes, const std::filesystem::path& path, const ExportOptions& options) {
    return Exporter(options).run(nodes, path);
}

} // namespace tsgltf
