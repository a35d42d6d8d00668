#pragma once
// A small scene with one of everything a scene file holds, and a text fingerprint of
// everything observable in a scene, for round-trip tests and the scene fuzzer's seeds.
//
// Widget is a stand-in plug-in class: a geometric object with a parameter block (every
// parameter type, controllers, node references) as reference 0, a transform controller as
// reference 1, and chunks of its own (a bit array and a number).

#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/interface.h"
#include "host/paramblock.h"
#include "host/scene/helper.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/storage.h"
#include "host/text.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace scenefixture {

inline constexpr Class_ID kWidgetClassID{0x57494447, 0x54455354};
enum : ParamID { kWSize, kWCount, kWFile, kWTarget, kWNodes, kWFrames, kWFlag };

// When set, widgets also write a chunk no reader knows, as a newer version would.
inline bool g_writeFutureChunk = false;

class Widget : public GeomObject {
public:
    explicit Widget(bool loading);
    Class_ID ClassID() const override { return kWidgetClassID; }
    IParamBlock2* pb() const { return dynamic_cast<IParamBlock2*>(GetReference(0)); }

    IOResult Save(ISave* isave) override {
        isave->BeginChunk(0x0100);
        selection.Save(isave);
        isave->EndChunk();
        if (g_writeFutureChunk) {
            isave->BeginChunk(0x7777);
            isave->WriteU32(0xDEADBEEF);
            isave->BeginChunk(0x0100); // an ID that means something else one level up
            isave->WriteU8(9);
            isave->EndChunk();
            isave->EndChunk();
        }
        isave->BeginChunk(0x0200);
        isave->WriteI32(version);
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override {
        for (;;) {
            const IOResult r = iload->OpenChunk();
            if (r == IO_END) return IO_OK;
            if (r != IO_OK) return r;
            IOResult c = IO_OK;
            if (iload->CurChunkID() == 0x0100) c = selection.Load(iload);
            if (iload->CurChunkID() == 0x0200) c = iload->ReadI32(version);
            if (c != IO_OK || iload->CloseChunk() != IO_OK) return IO_ERROR;
        }
    }

    BitArray selection;
    int32_t version = 1;
};

class WidgetClassDesc : public ClassDesc {
public:
    WidgetClassDesc() : params(0, L"params") {
        params.AddParam(kWSize, L"size", TYPE_WORLD).Default(2.5);
        params.AddParam(kWCount, L"count", TYPE_INT, PF_ANIMATABLE).Default(3);
        params.AddParam(kWFile, L"file", TYPE_FILENAME).Default(L"none.tsc");
        params.AddParam(kWTarget, L"target", TYPE_INODE);
        params.AddParam(kWNodes, L"nodes", TYPE_INODE_TAB, PF_VARIABLE_SIZE);
        params.AddParam(kWFrames, L"frames", TYPE_FLOAT_TAB, PF_ANIMATABLE | PF_VARIABLE_SIZE);
        params.AddParam(kWFlag, L"flag", TYPE_BOOL).Default(1);
        AddParamBlockDesc(params);
    }
    bool IsPublic() const override { return true; }
    std::shared_ptr<ReferenceTarget> Create(bool loading) override { return std::make_shared<Widget>(loading); }
    const wchar_t* ClassName() const override { return L"Widget"; }
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override { return kWidgetClassID; }
    const wchar_t* Category() const override { return L"Tests"; }

    ParamBlockDesc2 params;
};

inline WidgetClassDesc& WidgetDesc() {
    static WidgetClassDesc desc;
    return desc;
}

inline Widget::Widget(bool /*loading*/) {
    SetReference(0, std::make_shared<IParamBlock2>(WidgetDesc().params));
    SetReference(1, std::make_shared<KeyframeMatrix3Controller>());
}

inline std::shared_ptr<Mtl> Standard(const wchar_t* name, Point3 diffuse) {
    auto m = std::make_shared<Mtl>();
    m->SetName(name);
    m->diffuse = diffuse;
    return m;
}

// A box of 8 vertices and 12 faces with every kind of per-face data, two map channels and
// explicit normals.
inline Mesh BoxMesh() {
    Mesh m;
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i) m.setVert(i, Point3((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 2.0f : 0.0f));
    static const DWORD kFaces[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                        {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
    m.setNumFaces(12);
    for (int f = 0; f < 12; ++f) {
        Face& face = m.faces[size_t(f)];
        face.setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
        face.setSmGroup(1u << (f / 2));
        face.setMatID(MtlID(f % 3));
        face.setEdgeVisFlags(f % 2 ? EDGE_A | EDGE_B : EDGE_ALL);
        if (f == 5) face.SetHide(true);
    }
    m.faceSel.Set(2), m.faceSel.Set(11);
    m.setMapSupport(1);
    m.setNumMapVerts(1, 4);
    for (int i = 0; i < 4; ++i) m.mapVerts(1)[i] = UVVert(float(i & 1), float(i >> 1), 0.0f);
    for (int f = 0; f < 12; ++f) m.mapFaces(1)[f].setTVerts(DWORD(f % 4), DWORD((f + 1) % 4), DWORD((f + 2) % 4));
    m.setMapSupport(MAP_ALPHA);
    m.setNumMapVerts(MAP_ALPHA, 1);
    m.mapVerts(MAP_ALPHA)[0] = UVVert(0.5f, 0.5f, 0.5f);
    m.SpecifyNormals();
    m.GetSpecifiedNormals()->CheckNormals(m);
    m.GetSpecifiedNormals()->SetNormalExplicit(0, true);
    m.GetSpecifiedNormals()->Face(3).SetSpecified(1);
    return m;
}

inline std::shared_ptr<PRSController> AnimatedPRS() {
    auto prs = CreatePRSControl();
    auto pos = std::make_shared<TCBPositionController>();
    const Point3 points[] = {{0, 0, 0}, {10, 2, 0}, {12, 8, 3}};
    pos->SetNumKeys(3);
    for (int i = 0; i < 3; ++i) {
        ITCBPoint3Key k;
        k.time = 800 * i, k.val = points[i];
        if (i == 1) k.tens = 0.25f, k.cont = -0.5f, k.bias = 0.75f, k.easeIn = 0.3f, k.easeOut = 0.6f, k.flags = 5;
        pos->SetKey(i, k);
    }
    auto rot = std::make_shared<TCBRotationController>();
    rot->SetNumKeys(3);
    for (int i = 0; i < 3; ++i) {
        ITCBRotKey k;
        k.time = 960 * i, k.val = AngAxis(Normalize(Point3(1, float(i), 1)), 0.4f + float(i));
        rot->SetKey(i, k);
    }
    rot->DeleteKey(1); // leaves absolutes that were edited, not recomposed
    rot->SetValue(400, Quat(AngAxis(Point3(1, 0, 0), 0.4f)));
    auto scl = std::make_shared<TCBScaleController>();
    scl->SetNumKeys(2);
    ITCBScaleKey s0, s1;
    s1.time = 1200, s1.val = ScaleValue(Point3(2, 1, 0.5f), Quat(AngAxis(Point3(0, 1, 0), 0.3f)));
    scl->SetKey(0, s0), scl->SetKey(1, s1);
    prs->SetPositionController(pos);
    prs->SetRotationController(rot);
    prs->SetScaleController(scl);
    return prs;
}

// Builds the sample scene into ip (and registers Widget with ip's classes).
inline void BuildScene(Interface& ip) {
    ip.GetClassDirectory().Register(&WidgetDesc());
    ip.SetFrameRate(25);
    ip.SetAnimRange(Interval(-480, 9600));
    ip.SetTime(1234);
    Scene& scene = ip.GetScene();

    auto red = Standard(L"Red", {1, 0, 0});
    auto shot = std::make_shared<MultiMtl>();
    shot->SetName(L"Shot \u00E9t\u00E9");
    shot->SetSubMtl(0, red);
    shot->SetSubMtl(2, Standard(L"Glass", {0.9f, 0.9f, 1}));

    auto tri = std::make_shared<TriObject>(BoxMesh());
    INode* box = scene.CreateNode(tri, L"Box");
    box->SetTMController(AnimatedPRS());
    auto vis = std::make_shared<KeyframeFloatController>(1.0f);
    vis->SetKey({0, 1.0f, KeyInterp::Step});
    vis->SetKey({1000, 0.0f, KeyInterp::Step});
    vis->SetKey({2000, 0.5f, KeyInterp::Linear});
    box->SetVisController(vis);
    box->SetMtl(shot);
    NodeProperties props;
    props.castShadows = false, props.boxMode = true, props.frozen = true;
    box->SetProperties(props);
    box->SetObjOffsetPos(Point3(0.5f, 0, 0));
    box->SetObjOffsetRot(Quat(AngAxis(Point3(0, 0, 1), 0.5f)));
    box->SetObjOffsetScale(Point3(1, 2, 1));
    box->SetSelected(true);
    box->SetWireColor(Point3(0.25f, 0.5f, 1.0f));

    INode* lid = scene.CreateNode(box->ShareObject(), L"Lid"); // an instance
    auto lidTM = std::make_shared<KeyframeMatrix3Controller>(TransMatrix(Point3(0, 0, 2)));
    lidTM->SetPositionKey(0, Point3(0, 0, 2));
    lidTM->SetRotationKey(500, Quat(AngAxis(Point3(1, 0, 0), -0.7f)));
    lidTM->SetScaleKey(900, Point3(1, 1, 1.5f));
    lid->SetTMController(lidTM);
    lid->SetMtl(shot); // shared
    lid->SetInheritVisibility(false);

    auto omni = std::make_shared<GenLight>(GenLight::Type::Omni);
    auto atten = std::make_shared<KeyframeFloatController>(80.0f);
    atten->SetKey({0, 50.0f, KeyInterp::Linear});
    atten->SetKey({2400, 120.0f, KeyInterp::Linear});
    omni->SetAttenController(ATTEN_START, atten);
    INode* light = scene.CreateNode(omni, L"Omni");
    INode* spot = scene.CreateNode(std::make_shared<GenLight>(GenLight::Type::TargetSpot), L"Spot");
    auto point = std::make_shared<PointHelpObject>();
    point->SetSize(5), point->SetBox(true), point->SetCross(false);
    INode* helper = scene.CreateNode(point, L"Point");
    helper->SetDeleted(true);
    box->AttachChild(spot); // children out of creation order
    box->AttachChild(lid);
    lid->AttachChild(helper);

    auto widget = std::make_shared<Widget>(false);
    widget->selection.SetSize(70);
    widget->selection.Set(1), widget->selection.Set(4), widget->selection.Set(69);
    widget->version = 5;
    IParamBlock2& pb = *widget->pb();
    pb.SetValue(kWSize, 0, 7.25f);
    pb.SetValue(kWFile, 0, std::wstring(L"caches/shot \u4E2D.tsc"));
    pb.SetValue(kWTarget, 0, light);
    pb.Append(kWNodes, box), pb.Append(kWNodes, static_cast<INode*>(nullptr)), pb.Append(kWNodes, helper);
    pb.Append(kWFrames, 1.5f), pb.Append(kWFrames, -2.0f);
    auto frames = std::make_shared<KeyframeFloatController>(0.0f);
    frames->SetKey({0, 3.0f, KeyInterp::Linear});
    frames->SetKey({600, 9.0f, KeyInterp::Linear});
    pb.SetController(kWFrames, 1, frames);
    pb.SetController(kWCount, 0, std::make_shared<KeyframeFloatController>(6.0f));
    pb.SetValue(kWFlag, 0, 0);
    scene.CreateNode(widget, L"Widget");
    scene.CreateNode(nullptr, L"Empty");
}

// Fingerprint ------------------------------------------------------------------------------------

class Printer {
public:
    std::string text;

    void F(float v) { Put("%.9g ", double(v)); }
    void P(const Point3& p) { F(p.x), F(p.y), F(p.z); }
    void Q(const Quat& q) { F(q.x), F(q.y), F(q.z), F(q.w); }
    void M(const Matrix3& m) {
        for (int r = 0; r < 4; ++r) P(m[r]);
    }
    void I(long long v) { Put("%lld ", v); }
    void S(const std::wstring& s) {
        text += '\'';
        text += ToUTF8(s);
        text += "' ";
    }
    void L(const char* label) { text += "\n"; text += label; text += ": "; }
    // The same object prints the same number wherever it is met, so sharing shows.
    void Id(const void* p) { I(p ? (long long)ids_.emplace(p, ids_.size()).first->second : -1); }

private:
    template <class... A> void Put(const char* fmt, A... a) {
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, a...);
        text += buf;
    }
    std::map<const void*, size_t> ids_;
};

inline constexpr TimeValue kTimes[] = {-500, 0, 300, 800, 1000, 1500, 2100, 5000};

inline void PrintMtl(Printer& p, const Mtl* m, int depth = 0) {
    p.Id(m);
    if (!m || depth > 8) return;
    p.S(m->GetName()), p.P(m->diffuse), p.I(m->NumSubMtls());
    for (int i = 0; i < m->NumSubMtls(); ++i) PrintMtl(p, m->GetSubMtl(i).get(), depth + 1);
}

inline void PrintMesh(Printer& p, const Mesh& m) {
    p.L("verts");
    for (const Point3& v : m.verts) p.P(v);
    p.L("faces");
    for (const Face& f : m.faces) p.I(f.v[0]), p.I(f.v[1]), p.I(f.v[2]), p.I(f.smGroup), p.I(f.flags);
    p.L("sel");
    m.faceSel.ForEachSet([&](size_t i) { p.I((long long)i); });
    for (int ch = -NUM_HIDDENMAPS; ch < m.getNumMaps(); ++ch) {
        if (!m.mapSupport(ch)) continue;
        p.L("map"), p.I(ch);
        for (const UVVert& v : m.Map(ch).tv) p.P(v);
        for (const TVFace& f : m.Map(ch).tf) p.I(f.t[0]), p.I(f.t[1]), p.I(f.t[2]);
    }
    if (const MeshNormalSpec* n = m.GetSpecifiedNormals()) {
        p.L("normals");
        for (int i = 0; i < n->GetNumNormals(); ++i) p.P(n->Normal(i)), p.I(n->GetNormalExplicit(i));
        for (int f = 0; f < n->GetNumFaces(); ++f)
            for (int c = 0; c < 3; ++c) p.I(n->Face(f).GetNormalID(c)), p.I(n->Face(f).GetSpecified(c));
    }
}

inline void PrintObject(Printer& p, Object* obj, const Scene& scene) {
    p.L("object"), p.Id(obj);
    if (!obj) return;
    p.I(obj->SuperClassID()), p.I(obj->ClassID().PartA()), p.I(obj->ClassID().PartB());
    if (auto* tri = dynamic_cast<TriObject*>(obj)) PrintMesh(p, tri->mesh);
    if (auto* light = dynamic_cast<GenLight*>(obj))
        for (TimeValue t : kTimes)
            for (int w = ATTEN1_START; w <= ATTEN_END; ++w) p.F(light->GetAtten(t, w));
    if (auto* pt = dynamic_cast<PointHelpObject*>(obj)) p.F(pt->GetSize()), p.I(pt->GetCross()), p.I(pt->GetBox()), p.I(pt->GetAxisTripod());
    if (auto* w = dynamic_cast<Widget*>(obj)) {
        p.L("widget"), p.I(w->version), p.I((long long)w->selection.GetSize());
        w->selection.ForEachSet([&](size_t i) { p.I((long long)i); });
        const IParamBlock2& pb = *w->pb();
        auto nodeName = [&](INode* n) { n && scene.Contains(n) ? p.S(n->GetName()) : p.I(-1); };
        for (TimeValue t : kTimes) {
            p.F(pb.GetFloat(kWSize, t)), p.I(pb.GetInt(kWCount, t)), p.I(pb.GetInt(kWFlag, t));
            for (int i = 0; i < pb.Count(kWFrames); ++i) p.F(pb.GetFloat(kWFrames, t, i));
        }
        p.S(pb.GetStr(kWFile)), nodeName(pb.GetNode(kWTarget));
        for (int i = 0; i < pb.Count(kWNodes); ++i) nodeName(pb.GetNode(kWNodes, 0, i));
        for (TimeValue t : kTimes) p.M(static_cast<Matrix3Controller*>(w->GetReference(1))->GetValue(t));
    }
}

// Everything observable about ip's scene, as text.
inline std::string Fingerprint(Interface& ip) {
    Printer p;
    p.L("time"), p.I(ip.GetFrameRate()), p.I(ip.GetAnimRange().Start()), p.I(ip.GetAnimRange().End()), p.I(ip.GetTime());
    const Scene& scene = ip.GetScene();
    for (INode* n : scene.Nodes()) {
        p.L("node"), p.S(n->GetName());
        n->GetParentNode() ? p.S(n->GetParentNode()->GetName()) : p.I(-1);
        for (int c = 0; c < n->NumberOfChildren(); ++c) p.S(n->GetChildNode(c)->GetName());
        const NodeProperties& q = n->GetProperties();
        for (bool b : {q.renderable, q.castShadows, q.receiveShadows, q.primaryVisibility, q.secondaryVisibility,
                       q.motionBlur, q.boxMode, q.backfaceCull, q.frozen, n->GetInheritVisibility(), n->IsDeleted(),
                       n->Selected()})
            p.I(b);
        p.P(n->GetObjOffsetPos()), p.Q(n->GetObjOffsetRot()), p.P(n->GetObjOffsetScale()), p.P(n->GetWireColor());
        p.L("tm");
        for (TimeValue t : kTimes) p.M(n->GetNodeTM(t)), p.M(n->GetObjectTM(t)), p.F(n->GetVisibility(t));
        p.I(n->GetVisController() != nullptr);
        p.L("mtl"), PrintMtl(p, n->GetMtl().get());
        PrintObject(p, n->GetObjectRef(), scene);
    }
    return p.text;
}

} // namespace scenefixture
