// Loads arbitrary bytes as a scene file, and on success saves the loaded scene again: the
// save must succeed and give bytes that load back. Any crash, leak, overflow, hang or huge
// allocation is a finding.
//
// Built a second time with TS_SCENE_SEEDS as make_scene_seeds FOLDER, which writes a few
// small valid scenes as the fuzzer's seeds.

#include "host/interface.h"
#include "host/storage/scene_file.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"
#include "tests/host/scene_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef TS_SCENE_SEEDS

namespace {
void RegisterClasses(Interface& ip) {
    ip.GetClassDirectory().Register(&scenefixture::WidgetDesc());
    ip.GetClassDirectory().Register(&TesselTools::GetCacheObjDesc());
}
} // namespace

// Loading never plays a cache, so a file name in the input opens nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Interface ip;
    RegisterClasses(ip);
    if (!LoadSceneFromBytes(ip, std::span(data, size)).ok) return 0;
    std::vector<uint8_t> again;
    if (!SaveSceneToBytes(ip, again).ok) std::abort();
    Interface other;
    RegisterClasses(other);
    if (!LoadSceneFromBytes(other, again).ok) std::abort();
    return 0;
}

#else

namespace {
void Write(Interface& ip, const std::filesystem::path& path) {
    const SceneFileResult r = SaveScene(ip, path);
    if (!r.ok) std::fprintf(stderr, "%s\n", r.message.c_str());
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_scene_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    {
        Interface ip; // the empty scene
        Write(ip, dir / "empty.tss");
    }
    {
        Interface ip; // one of everything
        scenefixture::BuildScene(ip);
        Write(ip, dir / "sample.tss");
    }
    {
        Interface ip; // a cache object with groups, frame entries and a selection
        ip.GetClassDirectory().Register(&TesselTools::GetCacheObjDesc());
        auto obj = std::make_shared<TesselTools::tsCache_obj>();
        obj->params().SetValue(TesselTools::pb_fileName, 0, std::wstring(L"missing.tsc"));
        TesselTools::ElementGroupList& groups = obj->playbackState().groups;
        groups.appendNamed(L"Debris");
        groups.appendNamed(L"Late");
        groups[0].setElements({0, 2, 5});
        groups[1].setMode(TesselTools::GroupMode::Delay);
        groups[1].setDelay(3.0f);
        obj->params().SetCount(TesselTools::pb_elementFrames, 2);
        obj->elementSelection() = TesselTools::ElementSet{1, 4};
        ip.GetScene().CreateNode(obj, L"Cache");
        Write(ip, dir / "cache_object.tss");
    }
    {
        Interface ip; // one node with a plain mesh and a shared standard material
        auto mtl = scenefixture::Standard(L"M", {0.1f, 0.2f, 0.3f});
        Mesh m;
        m.setNumVerts(3);
        m.setNumFaces(1);
        m.faces[0].setVerts(0, 1, 2);
        Scene& scene = ip.GetScene();
        INode* a = scene.CreateNode(std::make_shared<TriObject>(m), L"A");
        INode* b = scene.CreateNode(a->ShareObject(), L"B");
        a->SetMtl(mtl), b->SetMtl(mtl);
        a->AttachChild(b);
        Write(ip, dir / "instance.tss");
    }
    return 0;
}

#endif
