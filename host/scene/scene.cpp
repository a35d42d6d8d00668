#include "host/scene/scene.h"

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

Scene::~Scene() { DeleteAllNodes(); }

INode* Scene::CreateNode(std::shared_ptr<Object> object, std::wstring name, bool uniqueName) {
    if (uniqueName) name = MakeNameUnique(name);
    nodes_.push_back(std::make_unique<INode>(std::move(object), std::move(name)));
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
    INode* parent = out->GetParentNode();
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

INode* Scene::AdoptNode(std::unique_ptr<INode> node) {
    if (!node) return nullptr;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

void Scene::ClearSelection() {
    for (const auto& n : nodes_) n->SetSelected(false);
}

void Scene::SelectNode(INode* node, bool clearSelection) {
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
        std::unique_ptr<INode> doomed = std::move(nodes_.back());
        nodes_.pop_back();
        doomed->ReleaseDependents();
    }
}

std::vector<INode*> Scene::Nodes() const {
    std::vector<INode*> out;
    out.reserve(nodes_.size());
    for (const auto& n : nodes_) out.push_back(n.get());
    return out;
}

bool Scene::Contains(const INode* node) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [node](const auto& n) { return n.get() == node; });
}

INode* Scene::GetINodeByName(std::wstring_view name) const {
    for (const auto& n : nodes_)
        if (n->GetName() == name) return n.get();
    return nullptr;
}

std::wstring Scene::MakeNameUnique(std::wstring_view name) const {
    if (!GetINodeByName(name)) return std::wstring(name);
    std::wstring base(name);
    while (!base.empty() && std::iswdigit(static_cast<wint_t>(base.back()))) base.pop_back();
    // The numbers already taken after base, gathered in one pass, so a scene of many nodes
    // of one name (an imported file can hold thousands) costs one pass per new node, not
    // one per number tried. With N nodes one of 1 .. N + 1 is free: larger ones never count.
    std::vector<bool> taken(nodes_.size() + 2, false);
    for (const auto& node : nodes_) {
        const std::wstring& s = node->GetName();
        if (s.size() < base.size() + 3 || s.compare(0, base.size(), base) != 0) continue;
        const std::wstring_view digits = std::wstring_view(s).substr(base.size());
        // Only the form the loop below writes: three digits, or more without a leading zero.
        if (digits.size() > 3 && digits[0] == L'0') continue;
        size_t n = 0;
        for (wchar_t c : digits) {
            if (c < L'0' || c > L'9' || n >= taken.size()) {
                n = 0;
                break;
            }
            n = n * 10 + size_t(c - L'0');
        }
        if (n > 0 && n < taken.size()) taken[n] = true;
    }
    size_t n = 1;
    while (taken[n]) ++n;
    std::wstring number = std::to_wstring(n);
    if (number.size() < 3) number.insert(0, 3 - number.size(), L'0');
    return base + number;
}

std::vector<INode*> Scene::NodesReferencing(const Object* object) const {
    std::vector<INode*> out;
    if (!object) return out;
    for (const auto& n : nodes_)
        if (n->GetObjectRef() == object) out.push_back(n.get());
    return out;
}
