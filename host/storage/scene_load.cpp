// Reading scene files; the layout is in docs/scene-format.md.

#include "host/file_access.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/storage/scene_format.h"
#include "host/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace {

using namespace scenefile;

struct ClassEntry {
    SClass_ID superClassID = 0;
    Class_ID classID;
    std::wstring name;
    ClassDesc* desc = nullptr; // null for nodes
};

// One stored reference slot: target is an object index or -1 for empty, and held tells whether the
// maker shares ownership or only borrows.
struct Ref {
    int32_t target = -1;
    bool held = false;
};

// A scene being read. Nothing of it reaches the interface until Commit.
class SceneReader {
public:
    // The class directory goes to the loader as well, for the objects that read their own chunks
    // through it.
    SceneReader(Interface& ip, std::span<const uint8_t> data) : ip_(ip), data_(data), in_(data) {
        in_.SetClasses(&ip.GetClassDirectory());
    }

    SceneFileResult Run();

private:
    IOResult ReadHeader();
    IOResult ReadTopLevel();
    IOResult ReadClasses();
    IOResult ReadObjectTable();
    IOResult CreateObject(uint32_t classIndex);
    IOResult ReadObjects();
    IOResult ReadObject(size_t i);
    IOResult ReadRefs(size_t i);
    IOResult ReadData(size_t i);
    IOResult ReadScene();
    IOResult RestoreReferences();
    IOResult LinkHierarchy();
    void Commit();
    std::string Describe(size_t i) const;

    Interface& ip_;
    // Kept beside in_ because ReadObjectTable needs the size of the whole input, not just of the
    // open chunk.
    std::span<const uint8_t> data_;
    ILoad in_;
    std::optional<size_t> reading_; // the object being read, named in messages

    std::vector<ClassEntry> classes_;
    std::vector<uint32_t> classOf_;
    // This vector, classOf_, shared_ and nodeNumber_ run in parallel: CreateObject adds one entry
    // to each, so one object index fits them all. The pointers do not own; nodes_ and shared_ do.
    std::vector<ReferenceTarget*> objects_;
    std::vector<std::shared_ptr<ReferenceTarget>> shared_; // null for nodes
    std::vector<int32_t> nodeNumber_;                       // per object, -1 for others
    std::vector<std::unique_ptr<INode>> nodes_;             // in scene order
    std::vector<std::vector<Ref>> refs_;
    // Set once an object's data has loaded; ReadObject also uses it to notice a second data chunk.
    std::vector<bool> loaded_;
    std::vector<std::vector<uint32_t>> children_; // per node, node numbers
    int32_t frameRate_ = 30, animStart_ = 0, animEnd_ = 0, time_ = 0;
};

// The longest result, "0x" with eight digits and the closing zero, takes 11 of the 16 characters.
// For example, 31 gives "0x1F".
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

std::string ChunkName(USHORT id) {
    switch (id) {
    case kClassesChunk: return "classes";
    case kObjectTableChunk: return "object table";
    case kObjectsChunk: return "objects";
    case kSceneChunk: return "scene";
    case kEndChunk: return "end";
    default: return Hex(id);
    }
}

// Needs the object's entry in classOf_, so it is valid only for objects that the table has already
// listed.
std::string SceneReader::Describe(size_t i) const {
    return "object " + std::to_string(i) + " (" + ToUTF8(classes_[classOf_[i]].name) + ")";
}

IOResult SceneReader::ReadHeader() {
    uint8_t magic[4] = {};
    size_t read = 0;
    // Checked before reading, so that the four signature bytes and the four version bytes are
    // known to be there.
    if (data_.size() < kHeaderSize) return in_.Fail("not a scene file: shorter than its header");
    in_.Read(magic, sizeof magic, &read);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) return in_.Fail("not a scene file: wrong signature");
    uint32_t version = 0;
    in_.ReadU32(version);
    // The version must match exactly; an older number is refused just like a newer one.
    if (version != kVersion) return in_.Fail("scene file version " + std::to_string(version) + " is not supported");
    return IO_OK;
}

// The five chunks in their order; chunks of other IDs between them are skipped.
IOResult SceneReader::ReadTopLevel() {
    static constexpr USHORT kOrder[] = {kClassesChunk, kObjectTableChunk, kObjectsChunk, kSceneChunk, kEndChunk};
    // Index of the chunk expected next. It moves on only when that chunk has been read, since each
    // reader builds on the earlier ones: the table needs the classes, references need the objects,
    // and the scene needs the node numbers.
    size_t next = 0;
    while (next < std::size(kOrder)) {
        const IOResult r = in_.OpenChunk();
        if (r == IO_END) return in_.Fail("the file ends before its " + ChunkName(kOrder[next]) + " chunk");
        if (r != IO_OK) return IO_ERROR;
        const USHORT id = in_.CurChunkID();
        if (id == kOrder[next]) {
            IOResult c = IO_OK;
            switch (id) {
            case kClassesChunk: c = ReadClasses(); break;
            case kObjectTableChunk: c = ReadObjectTable(); break;
            case kObjectsChunk: c = ReadObjects(); break;
            case kSceneChunk: c = ReadScene(); break;
            default: break;
            }
            if (c != IO_OK) return IO_ERROR;
            ++next;
        } else if (std::find(std::begin(kOrder), std::end(kOrder), id) != std::end(kOrder)) {
            // A known chunk that is not the expected one is an error, which also catches repeats:
            // a second classes chunk arrives while the object table is expected.
            return in_.Fail("the " + ChunkName(id) + " chunk is out of place");
        }
        if (in_.CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (in_.BytesLeft() != 0) return in_.Fail("bytes follow the end chunk");
    return IO_OK;
}

IOResult SceneReader::ReadClasses() {
    size_t n = 0;
    if (in_.ReadCount(n, 16) != IO_OK) return IO_ERROR;
    std::map<std::pair<SClass_ID, Class_ID>, size_t> seen;
    for (size_t i = 0; i < n; ++i) {
        ClassEntry c;
        uint32_t a = 0, b = 0;
        // The comma keeps the reads in file order: superclass, then the two halves of the class
        // ID.
        in_.ReadU32(c.superClassID), in_.ReadU32(a), in_.ReadU32(b);
        if (in_.ReadString(c.name) != IO_OK) return IO_ERROR;
        c.classID = Class_ID(a, b);
        // Only for a message: a scene names its classes at every load.
        const auto identity = [&] {
            // Appended, not "'" + std::string: GCC 12 at -O3 reports a false -Wrestrict on that.
            std::string text = "'";
            text += ToUTF8(c.name);
            text += "' (" + Hex(c.superClassID) + ", " + Hex(a) + ":" + Hex(b) + ")";
            return text;
        };
        // Classes are compared by superclass and class ID together; the stored name plays no part
        // and serves only for messages.
        if (!seen.emplace(std::make_pair(c.superClassID, c.classID), i).second)
            return in_.Fail("class " + identity() + " is listed twice");
        // Nodes have no descriptor in the directory. Their desc stays null, and CreateObject takes
        // that null as the sign to make a node.
        const bool node = c.superClassID == BASENODE_CLASS_ID && c.classID == NODE_CLASS_ID;
        if (!node) {
            c.desc = ip_.GetClassDirectory().Find(c.superClassID, c.classID);
            if (!c.desc) return in_.Fail("unknown class " + identity());
        }
        classes_.push_back(std::move(c));
    }
    return IO_OK;
}

IOResult SceneReader::ReadObjectTable() {
    size_t n = 0;
    if (in_.ReadCount(n, 4) != IO_OK) return IO_ERROR;
    // Each object needs an object chunk of its own after this table.
    const uint64_t after = data_.size() - (in_.Offset() + in_.BytesLeft());
    // Bounds the count before anything is created, so a short file cannot ask for millions of
    // objects. Dividing the bytes, instead of multiplying n, keeps the test free of overflow.
    if (n > after / kMinObjectChunkBytes)
        return in_.Fail(std::to_string(n) + " objects cannot fit into the " + std::to_string(after) + " bytes that follow");
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = 0;
        if (in_.ReadU32(c) != IO_OK) return IO_ERROR;
        if (c >= classes_.size()) return in_.Fail("object " + std::to_string(i) + " has class number " + std::to_string(c) + " of " + std::to_string(classes_.size()));
        if (CreateObject(c) != IO_OK) return IO_ERROR;
    }
    refs_.resize(n);
    loaded_.assign(n, false);
    return IO_OK;
}

// Makes one empty object and gives it the next index. Nodes also get a running number of their
// own: a table of node, mesh, node yields the node numbers 0, -1, 1.
IOResult SceneReader::CreateObject(uint32_t classIndex) {
    const ClassEntry& c = classes_[classIndex];
    classOf_.push_back(classIndex);
    if (!c.desc) {
        nodeNumber_.push_back(int32_t(nodes_.size()));
        // Starts without object or name; the node's own Load and RestoreReferences run later.
        nodes_.push_back(std::make_unique<INode>(nullptr, std::wstring()));
        objects_.push_back(nodes_.back().get());
        shared_.push_back(nullptr);
        return IO_OK;
    }
    std::shared_ptr<ReferenceTarget> made = c.desc->Create(true);
    // The descriptor's word is not enough: the object is asked for its identity too, since its
    // Load is about to read data written for exactly that class.
    if (!made || made->SuperClassID() != c.superClassID || made->ClassID() != c.classID)
        return in_.Fail("class '" + ToUTF8(c.name) + "' did not make an object of its own class");
    nodeNumber_.push_back(-1);
    // The raw pointer has to be taken before the next line moves made away and leaves it empty.
    objects_.push_back(made.get());
    shared_.push_back(std::move(made));
    return IO_OK;
}

// Pairs object chunks with table entries by position: the first object chunk belongs to object 0,
// and so on. Chunks with other IDs are passed over without being counted.
IOResult SceneReader::ReadObjects() {
    size_t i = 0;
    for (;;) {
        const IOResult r = in_.OpenChunk();
        if (r == IO_END) break;
        if (r != IO_OK) return IO_ERROR;
        if (in_.CurChunkID() == kObjectChunk) {
            // Tested before ReadObject, which would otherwise index past the end of the per-object
            // vectors.
            if (i == objects_.size()) return in_.Fail("more object chunks than the table's " + std::to_string(objects_.size()));
            // Left set when ReadObject fails, so that Run can name the object; cleared on success
            // so that later errors are not blamed on it.
            reading_ = i;
            if (ReadObject(i) != IO_OK) return IO_ERROR;
            reading_.reset();
            ++i;
        }
        if (in_.CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (i != objects_.size())
        return in_.Fail(std::to_string(i) + " object chunks for the table's " + std::to_string(objects_.size()));
    return IO_OK;
}

// Takes the references and the data in either order but wants each exactly once; chunks with other
// IDs are closed unread.
IOResult SceneReader::ReadObject(size_t i) {
    bool haveRefs = false;
    for (;;) {
        const IOResult r = in_.OpenChunk();
        if (r == IO_END) break;
        if (r != IO_OK) return IO_ERROR;
        const USHORT id = in_.CurChunkID();
        if ((id == kRefsChunk && haveRefs) || (id == kDataChunk && loaded_[i]))
            return in_.Fail("the " + std::string(id == kRefsChunk ? "references" : "data") + " chunk comes twice");
        if (id == kRefsChunk && ReadRefs(i) != IO_OK) return IO_ERROR;
        if (id == kDataChunk && ReadData(i) != IO_OK) return IO_ERROR;
        haveRefs = haveRefs || id == kRefsChunk;
        if (in_.CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (!haveRefs || !loaded_[i]) return in_.Fail("the object lacks its references or its data");
    return IO_OK;
}

// Only records the references of object i. Targets may have a higher index than i, because the
// table has already created every object; the binding waits for RestoreReferences.
IOResult SceneReader::ReadRefs(size_t i) {
    size_t n = 0;
    if (in_.ReadCount(n, 5) != IO_OK) return IO_ERROR;
    std::vector<Ref> refs(n);
    for (size_t slot = 0; slot < n; ++slot) {
        Ref& r = refs[slot];
        in_.ReadI32(r.target);
        if (in_.ReadBool(r.held) != IO_OK) return IO_ERROR;
        // From here on a target is -1 or a valid index, which RestoreReferences and
        // OrderReferences rely on when they index by it.
        if (r.target < -1 || r.target >= int32_t(objects_.size()))
            return in_.Fail("reference " + std::to_string(slot) + " names object " + std::to_string(r.target) + " of " +
                            std::to_string(objects_.size()));
        // A node is owned by a unique_ptr and its entry in shared_ is null, so there is nothing a
        // holder could share.
        if (r.target >= 0 && r.held && nodeNumber_[size_t(r.target)] >= 0)
            return in_.Fail("reference " + std::to_string(slot) + " holds a node; nodes belong to the scene");
        if (r.target < 0 && r.held) return in_.Fail("reference " + std::to_string(slot) + " holds nothing");
    }
    refs_[i] = std::move(refs);
    return IO_OK;
}

// Lets the object read its own chunks. Its stored references are not bound yet at this point, so
// work that depends on them belongs in a post-load callback.
IOResult SceneReader::ReadData(size_t i) {
    const size_t depth = in_.Depth();
    const IOResult r = objects_[i]->Load(&in_);
    // Only IO_ERROR counts as failure in the returned value: a Load that stops at IO_END has
    // simply run out of chunks.
    if (r == IO_ERROR || in_.Failed()) return in_.Fail("its data did not load");
    // An object must close each chunk it opens; otherwise the CloseChunk in ReadObject would close
    // the object's inner chunk in place of the data chunk.
    if (in_.Depth() != depth) return in_.Fail("its load left chunks open");
    loaded_[i] = true;
    return IO_OK;
}

IOResult SceneReader::ReadScene() {
    in_.ReadI32(frameRate_), in_.ReadI32(animStart_), in_.ReadI32(animEnd_);
    if (in_.ReadI32(time_) != IO_OK) return IO_ERROR;
    if (frameRate_ <= 0) return in_.Fail("frame rate " + std::to_string(frameRate_) + " is not positive");
    // One child list per node, in node order. This works because the object table, read earlier,
    // has already made all the nodes.
    children_.resize(nodes_.size());
    for (auto& kids : children_) {
        size_t n = 0;
        if (in_.ReadCount(n, 4) != IO_OK) return IO_ERROR;
        kids.resize(n);
        for (uint32_t& k : kids) {
            uint32_t object = 0;
            if (in_.ReadU32(object) != IO_OK) return IO_ERROR;
            if (object >= objects_.size() || nodeNumber_[object] < 0)
                return in_.Fail("a child " + std::to_string(object) + " that is no node");
            // Files name children by object index, while the hierarchy uses node numbers: in a
            // table of mesh, node, node, the child stored as 2 becomes node 1.
            k = uint32_t(nodeNumber_[object]);
        }
    }
    return IO_OK;
}

IOResult SceneReader::RestoreReferences() {
    std::vector<std::vector<int32_t>> targets(objects_.size());
    // Filled for all objects before the check below, because the holder of an object may come
    // later than one that borrows it.
    std::vector<bool> heldBySomeone(objects_.size(), false);
    for (size_t i = 0; i < objects_.size(); ++i)
        for (const Ref& r : refs_[i]) {
            targets[i].push_back(r.target);
            if (r.target >= 0 && r.held) heldBySomeone[size_t(r.target)] = true;
        }
    // Only nodes (the scene's) and held objects outlive the load: a borrowed reference to an
    // object nothing holds would be cleared the moment the load ends.
    for (size_t i = 0; i < objects_.size(); ++i)
        for (size_t slot = 0; slot < refs_[i].size(); ++slot) {
            const int32_t t = refs_[i][slot].target;
            if (t >= 0 && nodeNumber_[size_t(t)] < 0 && !heldBySomeone[size_t(t)])
                return in_.Fail(Describe(i) + " borrows in reference " + std::to_string(slot) + " " +
                                Describe(size_t(t)) + ", which nothing holds");
        }
    std::vector<uint32_t> order;
    if (std::string problem = OrderReferences(targets, kMaxReferenceDepth, order); !problem.empty())
        return in_.Fail(problem);
    // Makers before their targets: a target has none of its stored references yet when it
    // is bound, so the loop test behind SetReference stays cheap.
    for (uint32_t i : order) {
        ReferenceTarget* maker = objects_[i];
        // Drops whatever references Create or Load set up, so that the maker ends with the stored
        // ones alone.
        maker->DeleteAllRefs();
        for (size_t slot = 0; slot < refs_[i].size(); ++slot) {
            const Ref& r = refs_[i][slot];
            RefResult done = REF_SUCCEED;
            // Empty slots are set to null explicitly. A held target is passed as a shared_ptr and
            // a borrowed one as a raw pointer, which is how SetReference tells them apart.
            if (r.target < 0) done = maker->SetReference(int(slot), nullptr);
            else if (r.held) done = maker->SetReference(int(slot), shared_[size_t(r.target)]);
            else done = maker->SetReference(int(slot), objects_[size_t(r.target)]);
            if (done != REF_SUCCEED)
                return in_.Fail(Describe(i) + " could not take back its reference " + std::to_string(slot));
        }
    }
    return IO_OK;
}

// Checks the whole tree on plain numbers first and links the nodes only after that. Child numbers
// were range-checked by ReadScene.
IOResult SceneReader::LinkHierarchy() {
    const size_t n = nodes_.size();
    std::vector<int32_t> parent(n, -1);
    for (size_t p = 0; p < n; ++p)
        for (uint32_t c : children_[p]) {
            // A child with a parent already has been listed before, be it by another node or twice
            // by the same one.
            if (parent[c] >= 0 || c == p) return in_.Fail("node " + std::to_string(c) + " has two parents or is its own");
            parent[c] = int32_t(p);
        }
    // Walks up from each node; a loop never reaches a root, so it shows as too deep.
    std::vector<int> depth(n, -1);
    for (size_t i = 0; i < n; ++i) {
        int steps = 0;
        int32_t at = int32_t(i);
        while (at >= 0 && depth[size_t(at)] < 0 && steps <= kMaxHierarchyDepth) at = parent[size_t(at)], ++steps;
        // The walk stops above a root or at a node of known depth. Above a root the base is -1, so
        // the root itself gets depth 0.
        const int base = at < 0 ? -1 : depth[size_t(at)];
        if (steps > kMaxHierarchyDepth || (at >= 0 && base < 0) || base + steps > kMaxHierarchyDepth)
            return in_.Fail("the node hierarchy loops or is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
        // Hands out depths from node i upwards. If node 0 is a child of root 1, the walk takes 2
        // steps with base -1, so node 0 gets 1 and node 1 gets 0. Later walks stop at these
        // values, so no stretch is climbed in full twice.
        for (int32_t w = int32_t(i), d = base + steps; w != at; w = parent[size_t(w)], --d) depth[size_t(w)] = d;
    }
    for (size_t p = 0; p < n; ++p)
        for (uint32_t c : children_[p])
            if (!nodes_[p]->AttachChild(nodes_[c].get())) return in_.Fail("node " + std::to_string(c) + " cannot be linked");
    return IO_OK;
}

// Swaps the scene once nothing is left that can report failure. The old nodes go first; the new
// ones are adopted in stored order, which becomes the scene's creation order.
void SceneReader::Commit() {
    Scene& scene = ip_.GetScene();
    scene.DeleteAllNodes();
    for (auto& node : nodes_) scene.AdoptNode(std::move(node));
    nodes_.clear();
    ip_.SetFrameRate(frameRate_);
    ip_.SetAnimRange(Interval(animStart_, animEnd_));
    ip_.SetTime(time_);
}

SceneFileResult SceneReader::Run() {
    // The order matters and the first failure stops the chain. Post-load callbacks come last so
    // that they see references and hierarchy in place.
    const bool ok = ReadHeader() == IO_OK && ReadTopLevel() == IO_OK && RestoreReferences() == IO_OK &&
                    LinkHierarchy() == IO_OK && in_.RunPostLoadCallbacks() == IO_OK;
    if (!ok) {
        // The general text covers a step that answered an error without recording one in the
        // loader.
        std::string message = in_.Failed() ? in_.ErrorText() : "the scene did not load";
        // Puts, for instance, "object 3 (Omni): " before the error, where Omni is the class name
        // stored in the file.
        if (reading_) message = Describe(*reading_) + ": " + message;
        return {false, "scene not loaded: " + message};
    }
    Commit();
    return {};
}

} // namespace

SceneFileResult LoadSceneFromBytes(Interface& ip, std::span<const uint8_t> data) {
    // The reader owns all it has made, so after a failed load its destructor frees the half-built
    // scene.
    SceneReader reader(ip, data);
    return reader.Run();
}

SceneFileResult LoadScene(Interface& ip, const std::filesystem::path& path) {
    // Must stay the same text that Run puts first, because the path is inserted at prefix.size():
    // "scene not loaded: " is followed by the path and then by the error.
    const std::string prefix = "scene not loaded: ";
    const auto failed = [&](const std::string& why) { return SceneFileResult{false, prefix + path.string() + ": " + why}; };
    // Opened the way caches are: a FIFO or a device is refused without waiting on it, and
    // the size read is the size of the file opened, not of whatever holds the name later.
    const WholeFile file = ReadWholeFile(path, kMaxSceneFileSize);
    if (file.notRegular) return failed("not a regular file");
    // The size in this text is written out by hand and has to change along with kMaxSceneFileSize.
    if (file.tooLarge) return failed("larger than 1 GiB");
    if (file.changed) return failed("could not be read whole");
    // Comes after the flags, which have messages of their own; what remains is described by the
    // system error number.
    if (!file) return failed(std::strerror(file.systemError));
    // The span only views the bytes, so file has to stay alive until the load returns.
    SceneFileResult r = LoadSceneFromBytes(ip, std::span<const uint8_t>(file.bytes.get(), file.size));
    // The file's name goes before what was wrong inside it.
    if (!r) r.message.insert(prefix.size(), path.string() + ": ");
    return r;
}
