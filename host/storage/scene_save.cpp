// Writing scene files; the layout is in docs/scene-format.md.

#include "host/file_replace.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/storage/scene_format.h"
#include "host/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <unordered_map>

namespace {

using namespace scenefile;

// One row of the class table. Objects name their class by its position there, so the order must
// not change once classOf is filled.
struct ClassEntry {
    SClass_ID superClassID;
    Class_ID classID;
    std::wstring name;
};

// Everything the file stores, in file order.
struct Plan {
    std::vector<ReferenceTarget*> objects; // the scene's nodes first, then breadth first
    std::unordered_map<const ReferenceTarget*, uint32_t> index;
    // Entries below this are the scene's nodes, which is what makes the static_cast to INode
    // further down valid.
    size_t nodeCount = 0;
    std::vector<ClassEntry> classes; // in order of first use
    std::vector<uint32_t> classOf;   // per object
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

std::string Describe(const Plan& plan, size_t i) {
    const std::wstring& name = plan.classes.empty() || i >= plan.classOf.size() ? std::wstring(L"?")
                                                                                : plan.classes[plan.classOf[i]].name;
    return "object " + std::to_string(i) + " (" + ToUTF8(name) + ")";
}

// The target must not be in the plan yet: emplace would keep its old number while objects still
// grew by one entry.
void Add(Plan& plan, ReferenceTarget* t) {
    plan.index.emplace(t, uint32_t(plan.objects.size()));
    plan.objects.push_back(t);
}

// The nodes, then every target reachable from them, breadth first in slot order.
std::string Collect(const Scene& scene, Plan& plan) {
    for (INode* n : scene.Nodes()) Add(plan, n);
    plan.nodeCount = plan.objects.size();
    // The list grows while it is walked, so the size is read again each round and entries are
    // reached by index, which survives reallocation. Cycles end because a numbered target is not
    // added twice. With nodes A and B, A referring to X and Y, and B to X and Z, the order becomes
    // A 0, B 1, X 2, Y 3, Z 4.
    for (size_t i = 0; i < plan.objects.size(); ++i) {
        const ReferenceTarget* maker = plan.objects[i];
        for (int s = 0; s < maker->NumRefs(); ++s) {
            ReferenceTarget* t = maker->GetReference(s);
            if (!t || plan.index.count(t)) continue;
            // The scene's own nodes were all numbered before this loop, so a node without a number
            // lies outside the scene.
            if (dynamic_cast<INode*>(t))
                return "object " + std::to_string(i) + " references a node that is not in the scene";
            Add(plan, t);
        }
    }
    if (plan.objects.size() > UINT32_MAX) return "too many objects";
    return {};
}

std::string ClassifyObjects(const ClassDirectory& dir, Plan& plan) {
    std::map<std::pair<SClass_ID, Class_ID>, uint32_t> known;
    for (size_t i = 0; i < plan.objects.size(); ++i) {
        const ReferenceTarget* t = plan.objects[i];
        const SClass_ID sc = t->SuperClassID();
        const Class_ID cid = t->ClassID();
        if (i >= plan.nodeCount && sc == BASENODE_CLASS_ID && cid == NODE_CLASS_ID)
            return "object " + std::to_string(i) + " claims the node class but is no node";
        // The next free row number is offered, but emplace keeps the earlier one if the class is
        // known. Objects of classes P, P, Q, P get 0, 0, 1, 0.
        auto [it, added] = known.emplace(std::make_pair(sc, cid), uint32_t(plan.classes.size()));
        if (added) {
            std::wstring name;
            // Nodes take a fixed name and skip the directory, so their class need not be
            // registered.
            if (i < plan.nodeCount) {
                name = kNodeClassName;
            } else if (const ClassDesc* cd = dir.Find(sc, cid)) {
                name = cd->ClassName();
            } else {
                return "object " + std::to_string(i) + " is of class (" + Hex(sc) + ", " + Hex(cid.PartA()) + ":" +
                       Hex(cid.PartB()) + "), which is not registered, so it could not be loaded";
            }
            plan.classes.push_back({sc, cid, std::move(name)});
        }
        plan.classOf.push_back(it->second);
    }
    return {};
}

// The limits a load enforces hold for what is saved, so every saved scene loads.
std::string CheckDepths(const Plan& plan) {
    std::vector<std::vector<int32_t>> targets(plan.objects.size());
    for (size_t i = 0; i < plan.objects.size(); ++i)
        for (int s = 0; s < plan.objects[i]->NumRefs(); ++s) {
            const ReferenceTarget* t = plan.objects[i]->GetReference(s);
            targets[i].push_back(t ? int32_t(plan.index.at(t)) : -1);
        }
    std::vector<uint32_t> order;
    if (std::string problem = OrderReferences(targets, kMaxReferenceDepth, order); !problem.empty()) return problem;
    for (size_t i = 0; i < plan.nodeCount; ++i) {
        // Counts the ancestors: a root has 0, and a node with exactly kMaxHierarchyDepth of them
        // still passes. Returning at the limit also ends the walk if parent links form a loop.
        int depth = 0;
        for (const INode* n = static_cast<const INode*>(plan.objects[i]); n->GetParentNode(); n = n->GetParentNode())
            if (++depth > kMaxHierarchyDepth)
                return "the node hierarchy is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels";
    }
    return {};
}

void WriteClasses(ISave& s, const Plan& plan) {
    s.BeginChunk(kClassesChunk);
    s.WriteU32(uint32_t(plan.classes.size()));
    for (const ClassEntry& c : plan.classes) {
        s.WriteU32(c.superClassID);
        s.WriteU32(c.classID.PartA());
        s.WriteU32(c.classID.PartB());
        s.WriteString(c.name);
    }
    s.EndChunk();
    s.BeginChunk(kObjectTableChunk);
    s.WriteU32(uint32_t(plan.objects.size()));
    for (uint32_t c : plan.classOf) s.WriteU32(c);
    s.EndChunk();
}

std::string WriteObject(ISave& s, const Plan& plan, size_t i) {
    ReferenceTarget* t = plan.objects[i];
    s.BeginChunk(kObjectChunk);
    s.BeginChunk(kRefsChunk);
    s.WriteU32(uint32_t(t->NumRefs()));
    for (int slot = 0; slot < t->NumRefs(); ++slot) {
        const ReferenceTarget* target = t->GetReference(slot);
        s.WriteI32(target ? int32_t(plan.index.at(target)) : -1);
        // Written for empty slots too, so each slot takes 5 bytes: with three slots the payload is
        // 4 + 3 * 5 = 19 bytes.
        s.WriteBool(t->HoldsReference(slot));
    }
    s.EndChunk();
    s.BeginChunk(kDataChunk);
    // Save may nest chunks of its own. The depth has to be back at this value before the two
    // EndChunk calls below, since EndChunk closes whatever is innermost and would otherwise end
    // the wrong chunk.
    const size_t depth = s.Depth();
    const IOResult r = t->Save(&s);
    // Failed() counts even if Save returned success, and its recorded reason is preferred to the
    // general text.
    if (r == IO_ERROR || s.Failed()) return Describe(plan, i) + ": " + (s.Failed() ? s.ErrorText() : "it failed to save");
    if (s.Depth() != depth) return Describe(plan, i) + " left chunks open";
    s.EndChunk();
    s.EndChunk();
    return {};
}

void WriteScene(ISave& s, const Interface& ip, const Plan& plan) {
    s.BeginChunk(kSceneChunk);
    s.WriteI32(ip.GetFrameRate());
    s.WriteI32(ip.GetAnimRange().Start());
    s.WriteI32(ip.GetAnimRange().End());
    s.WriteI32(ip.GetTime());
    for (size_t i = 0; i < plan.nodeCount; ++i) {
        const auto* node = static_cast<const INode*>(plan.objects[i]);
        // Child lists carry the hierarchy: for each node in file order, the count and then the
        // children's numbers. at() requires each child to be one of the collected objects.
        s.WriteU32(uint32_t(node->NumberOfChildren()));
        for (int c = 0; c < node->NumberOfChildren(); ++c) s.WriteU32(plan.index.at(node->GetChildNode(c)));
    }
    s.EndChunk();
}

// A reader sees the old file or the whole new one, synced before it takes the name.
std::string WriteReplacing(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FileReplacement files;
    StagedFile* staged = files.stage(path);
    // Each step runs only if the one before succeeded, so a failed write never reaches commit().
    if (!staged || !staged->write(bytes.data(), bytes.size()) || !files.commit()) return files.errorText();
    return {};
}

SceneFileResult Error(std::string message) { return {false, "scene not saved: " + std::move(message)}; }

} // namespace

// Plans completely before writing a byte, in this order because classification needs the node
// count and the depth check needs the numbering. out is assigned only at the end, so it keeps its
// old contents on failure.
SceneFileResult SaveSceneToBytes(Interface& ip, std::vector<uint8_t>& out) {
    Plan plan;
    if (std::string p = Collect(ip.GetScene(), plan); !p.empty()) return Error(p);
    if (std::string p = ClassifyObjects(ip.GetClassDirectory(), plan); !p.empty()) return Error(p);
    if (std::string p = CheckDepths(plan); !p.empty()) return Error(p);
    ISave s;
    size_t written = 0;
    s.Write(kMagic, sizeof kMagic, &written);
    s.WriteU32(kVersion);
    WriteClasses(s, plan);
    s.BeginChunk(kObjectsChunk);
    for (size_t i = 0; i < plan.objects.size(); ++i)
        if (std::string p = WriteObject(s, plan, i); !p.empty()) return Error(p);
    s.EndChunk();
    WriteScene(s, ip, plan);
    s.BeginChunk(kEndChunk);
    s.EndChunk();
    if (s.Failed() || s.Depth() != 0) return Error(s.Failed() ? s.ErrorText() : "unbalanced chunks");
    out = s.Bytes();
    return {};
}

// The bytes are built in memory first, so a scene that cannot be saved leaves path alone. That
// error already carries the prefix and is passed on as it is.
SceneFileResult SaveScene(Interface& ip, const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    SceneFileResult r = SaveSceneToBytes(ip, bytes);
    if (!r) return r;
    if (std::string p = WriteReplacing(path, bytes); !p.empty()) return Error(p);
    return {};
}
