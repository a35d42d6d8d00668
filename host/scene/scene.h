#pragma once
// The scene: owns its nodes, keeps them in creation order and finds them by name or by
// the object they show. The core interface owns one (Interface::GetScene).

#include "host/scene/node.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Destroys the nodes, newest first.
    ~Scene();

    // A new top-level node showing object (which may be null). With uniqueName the name is
    // made unique first (MakeNameUnique). The scene owns the node.
    INode* CreateNode(std::shared_ptr<Object> object, std::wstring name, bool uniqueName = false);
    // Destroys node: its children move to its parent, every reference to it is cleared
    // (REFMSG_TARGET_DELETED). False when node is not in this scene.
    bool DeleteNode(INode* node);
    void DeleteAllNodes();

    int NumNodes() const { return int(nodes_.size()); }
    INode* GetNode(int i) const { return nodes_[size_t(i)].get(); }
    // All nodes in creation order.
    std::vector<INode*> Nodes() const;
    bool Contains(const INode* node) const;

    // The first node (in creation order) with exactly this name, or null.
    INode* GetINodeByName(std::wstring_view name) const;
    // name itself when no node has it; otherwise name without its trailing digits followed
    // by the lowest free three-digit (or longer) number: "Box" -> "Box001", "Box001" -> "Box002".
    std::wstring MakeNameUnique(std::wstring_view name) const;

    // The nodes that show object, in creation order (the host's enumeration of an
    // object's dependent nodes).
    std::vector<INode*> NodesReferencing(const Object* object) const;

    // Taking nodes out and putting them back (undo of a node creation) ------------------------
    // Takes node out of the scene whole: it stays a top-level node without children (they
    // move to its parent), references to it are cleared (REFMSG_TARGET_DELETED) and it is
    // deselected. Null when node is not in this scene.
    std::unique_ptr<INode> ReleaseNode(INode* node);
    // Puts a released node back at the end of the creation order; answers it.
    INode* AdoptNode(std::unique_ptr<INode> node);

    // Selection ----------------------------------------------------------------------------------
    void ClearSelection();
    // Selects node (a node of this scene), first clearing the selection when clearSelection.
    void SelectNode(INode* node, bool clearSelection = true);
    void DeselectNode(INode* node);
    // The selected nodes in creation order.
    std::vector<INode*> GetSelNodes() const;

private:
    // The name index: how many nodes carry each name, so that lookups and unique names stay
    // cheap in scenes of thousands of nodes. Nodes do not know their scene, so a rename
    // anywhere (INode::RenameCount) makes the index stale; it is made again when next asked.
    const std::unordered_map<std::wstring, int>& NameCounts() const;
    void NameAdded(const std::wstring& name);
    void NameRemoved(const std::wstring& name);

    std::vector<std::unique_ptr<INode>> nodes_;
    mutable std::unordered_map<std::wstring, int> nameCounts_;
    mutable bool nameIndexValid_ = false;
    mutable uint64_t indexedRenames_ = 0;
    // Per base name, a number below which MakeNameUnique found every number taken. Numbers
    // only become free when a node goes or is renamed, which forgets these.
    mutable std::unordered_map<std::wstring, size_t> takenBelow_;
};
