/*
 * Owns the nodes of a scene and handles their creation, removal, selection and lookup by name.
 * Nodes enter through CreateNode or AdoptNode and leave through ReleaseNode or DeleteAllNodes; the
 * raw pointers handed out do not own anything. A count of nodes per name is kept beside the list,
 * adjusted as nodes come and go, and rebuilt on demand once INode's rename counter has moved.
 */
#include "host/scene/scene.h"

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

Scene::~Scene() { DeleteAllNodes(); }

INode* Scene::CreateNode(std::shared_ptr<Object> object, std::wstring name, bool uniqueName) {
    // Done before the node joins the list, so the new node does not count as a holder of its own
    // name. Without uniqueName, duplicates are allowed.
    if (uniqueName) name = MakeNameUnique(name);
    nodes_.push_back(std::make_unique<INode>(std::move(object), std::move(name)));
    NameAdded(nodes_.back()->GetName());
    return nodes_.back().get();
}

bool Scene::DeleteNode(INode* node) {
    // Out of the scene's list first, and still whole while its dependents hear of it.
    return ReleaseNode(node) != nullptr;
}

std::unique_ptr<INode> Scene::ReleaseNode(INode* node) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [node](const auto& n) { return n.get() == node; });
    if (it == nodes_.end()) return nullptr;
    std::unique_ptr<INode> out = std::move(*it);
    nodes_.erase(it);
    NameRemoved(out->GetName());
    INode* parent = out->GetParentNode();
    // Children move up to the released node's parent, or become roots when it has none. Taking
    // child 0 each time relies on both calls removing the child from this node's list; otherwise
    // the loop would not end.
    while (out->NumberOfChildren() > 0) {
        INode* child = out->GetChildNode(0);
        if (parent) {
            parent->AttachChild(child);
        } else {
            child->Detach();
        }
    }
    out->ReleaseDependents();
    // Nobody hears of these any more: the node is out of the scene.
    out->Detach();
    out->SetSelected(false);
    return out;
}

// The name is taken as it is, even if another node has it, and links cut by ReleaseNode are not
// restored.
INode* Scene::AdoptNode(std::unique_ptr<INode> node) {
    if (!node) return nullptr;
    nodes_.push_back(std::move(node));
    NameAdded(nodes_.back()->GetName());
    return nodes_.back().get();
}

void Scene::ClearSelection() {
    for (const auto& n : nodes_) n->SetSelected(false);
}

void Scene::SelectNode(INode* node, bool clearSelection) {
    // The old selection is cleared even when node turns out to be null or not in this scene.
    if (clearSelection) ClearSelection();
    if (node && Contains(node)) node->SetSelected(true);
}

void Scene::DeselectNode(INode* node) {
    if (node && Contains(node)) node->SetSelected(false);
}

std::vector<INode*> Scene::GetSelNodes() const {
    std::vector<INode*> out;
    for (const auto& n : nodes_)
        if (n->Selected()) out.push_back(n.get());
    return out;
}

void Scene::DeleteAllNodes() {
    while (!nodes_.empty()) {
        // Taken off the list before its dependents are told, so a dependent that looks through the
        // scene no longer finds it.
        std::unique_ptr<INode> doomed = std::move(nodes_.back());
        nodes_.pop_back();
        doomed->ReleaseDependents();
    }
    nameCounts_.clear();
    takenBelow_.clear();
    // Empty counts are correct for an empty list, so the index is current without a rebuild.
    nameIndexValid_ = true;
    indexedRenames_ = INode::RenameCount();
}

const std::unordered_map<std::wstring, int>& Scene::NameCounts() const {
    // RenameCount belongs to the class, not to one scene, so a change caused by a node elsewhere
    // also forces a rebuild here.
    if (nameIndexValid_ && indexedRenames_ == INode::RenameCount()) return nameCounts_;
    nameCounts_.clear();
    takenBelow_.clear();
    for (const auto& n : nodes_) ++nameCounts_[n->GetName()];
    nameIndexValid_ = true;
    indexedRenames_ = INode::RenameCount();
    return nameCounts_;
}

// takenBelow_ can stay: a new name only takes numbers, it never frees one.
void Scene::NameAdded(const std::wstring& name) {
    if (nameIndexValid_ && indexedRenames_ == INode::RenameCount()) {
        ++nameCounts_[name];
    } else {
        nameIndexValid_ = false;
    }
}

void Scene::NameRemoved(const std::wstring& name) {
    // A freed number may lie below the remembered one. If Box001 to Box003 were taken and Box002
    // goes, the search must start low again to find 2.
    takenBelow_.clear();
    if (!nameIndexValid_ || indexedRenames_ != INode::RenameCount()) {
        nameIndexValid_ = false;
        return;
    }
    const auto it = nameCounts_.find(name);
    if (it != nameCounts_.end() && --it->second <= 0) nameCounts_.erase(it);
}

std::vector<INode*> Scene::Nodes() const {
    std::vector<INode*> out;
    out.reserve(nodes_.size());
    for (const auto& n : nodes_) out.push_back(n.get());
    return out;
}

// Compares addresses and never reads through node.
bool Scene::Contains(const INode* node) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [node](const auto& n) { return n.get() == node; });
}

INode* Scene::GetINodeByName(std::wstring_view name) const {
    const auto& counts = NameCounts();
    // A missing name is answered from the counts without walking the list; among duplicates, the
    // first in list order is returned.
    if (counts.find(std::wstring(name)) == counts.end()) return nullptr;
    for (const auto& n : nodes_)
        if (n->GetName() == name) return n.get();
    return nullptr;
}

// A free name comes back unchanged. If Box001 is taken, the digits are stripped to Box, 001 is
// found taken and Box002 is returned. A taken name made only of digits leaves an empty base and
// gives 001 if that is free. NameCounts must run before takenBelow_ is read, since a rebuild
// clears it.
std::wstring Scene::MakeNameUnique(std::wstring_view name) const {
    const auto& counts = NameCounts();
    if (counts.find(std::wstring(name)) == counts.end()) return std::wstring(name);
    std::wstring base(name);
    while (!base.empty() && std::iswdigit(static_cast<wint_t>(base.back()))) base.pop_back();
    // The lowest number not taken, written with at least three digits. With N nodes one of
    // 1 .. N + 1 is free. Numbers found taken stay taken until a node goes or is renamed,
    // so many nodes of one name (an imported file can hold thousands) do not search again
    // from 1 each.
    size_t& n = takenBelow_[base];
    if (n == 0) n = 1;
    // n stays on the number returned, not past it, so a name that is never used is offered again.
    for (;; ++n) {
        std::wstring number = std::to_wstring(n);
        if (number.size() < 3) number.insert(0, 3 - number.size(), L'0');
        std::wstring candidate = base + number;
        if (counts.find(candidate) == counts.end()) return candidate;
    }
}

std::vector<INode*> Scene::NodesReferencing(const Object* object) const {
    std::vector<INode*> out;
    // Null gives an empty list, not the nodes that have no object.
    if (!object) return out;
    for (const auto& n : nodes_)
        if (n->GetObjectRef() == object) out.push_back(n.get());
    return out;
}
