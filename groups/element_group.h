#pragma once
// Element groups: named sets of cache elements with an action, kept in list order. The list
// order is the order in which playback applies the groups and the order of the per-group
// frame entries. Nothing here records undo, shows messages or throws; the editing layer above
// wraps these operations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class BitArray;

namespace TesselTools {

// The value is what the scene stores and what the mode combo box index is.
enum class GroupMode : int32_t {
    Delete = 0,
    HoldIn = 1,
    HoldOut = 2,
    Delay = 3,
    SetFrame = 4,
    SetMatID = 5,
};

inline constexpr int32_t kGroupModeCount = 6;

// A stored mode may lie outside 0..5 (scenes load it unclamped); playback and the script
// interface test it with this.
constexpr bool IsValidGroupMode(GroupMode mode) {
    return static_cast<int32_t>(mode) >= 0 && static_cast<int32_t>(mode) < kGroupModeCount;
}
// Below 0 becomes Delete, above 5 becomes SetMatID.
GroupMode ClampGroupMode(int32_t value);

// "delete", "holdin", "holdout", "delay", "setframe", "setmatid"; empty for an invalid mode.
std::wstring_view GroupModeScriptName(GroupMode mode);
// "Delete", "Hold In", "Hold Out", "Offset", "Set Frame", "Set Material ID"; empty for an
// invalid mode.
std::wstring_view GroupModeLabel(GroupMode mode);
// Exact, case-sensitive match of a script name; the script layer lower-cases first.
std::optional<GroupMode> GroupModeFromScriptName(std::wstring_view name);

// Ordered set of element indices: ascending, no duplicates, never negative. A sorted array,
// because playback walks every group's elements in order for thousands of elements. The sets
// read together from a scene share one block and are read in place; a set takes storage of
// its own on its first change, so copies (undo records, clones) cost little.
class ElementSet {
public:
    using const_iterator = const int32_t*;

    ElementSet() = default;
    // Any order, duplicates and negative values allowed; negatives are dropped.
    ElementSet(std::initializer_list<int32_t> indices);
    explicit ElementSet(std::vector<int32_t> indices);
    // The indices of the set bits, which a bit array holds in order already; in a block.
    static ElementSet FromBits(const BitArray& bits);
    // The sets a scene stores, read together: the little-endian i32 indices of each run of
    // stored decoded one run after another into block (room for them all), starts receiving
    // where each run begins. True when every run is strictly ascending and non-negative, as
    // stored sets are.
    static bool DecodeRuns(std::span<const std::span<const uint8_t>> stored, int32_t* block, std::span<std::size_t> starts);
    // An empty set becomes the n indices at at in block, sharing it when they are known
    // ascending or found so; else a sorted copy of its own.
    void shareRun(const std::shared_ptr<int32_t[]>& block, int32_t* at, std::size_t n, bool ascending);

    bool empty() const { return size() == 0; }
    std::size_t size() const { return block_ ? count_ : own_.size(); }
    const_iterator begin() const { return block_ ? first_ : own_.data(); }
    const_iterator end() const { return begin() + size(); }
    std::span<const int32_t> values() const { return {begin(), size()}; }
    std::vector<int32_t> toVector() const { return {begin(), end()}; }
    int32_t back() const { return end()[-1]; }

    bool contains(int32_t index) const;
    // False when the index is negative or already present.
    bool insert(int32_t index);
    // False when the index was not present.
    bool erase(int32_t index);
    void clear();

    // This set becomes the union with other.
    void unite(const ElementSet& other);
    // This set loses every index of other.
    void subtract(const ElementSet& other);
    // Drops every index at or above count.
    void eraseFrom(int32_t count);

    friend bool operator==(const ElementSet& a, const ElementSet& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // Before a change: the indices of a shared set into storage of its own.
    std::vector<int32_t>& own();

    std::vector<int32_t> own_;                // the indices, while block_ is null
    std::shared_ptr<const int32_t[]> block_;  // else the block holding them
    const int32_t* first_ = nullptr;          // and where they lie in it
    std::size_t count_ = 0;
};

// The option values a scene stores for a group, exactly as written. They are kept unclamped
// on load so that a scene from another build keeps its values; playback ignores an invalid
// mode.
struct StoredGroupValues {
    int32_t mode = static_cast<int32_t>(GroupMode::HoldIn);
    bool enabled = true;
    float delay = 0.0f;
    int32_t groupMatID = 0;
    bool respectActivation = true;
    float deleteDistance = 0.0f;
    float deleteAge = 0.0f;
};

class ElementGroup {
public:
    static constexpr int32_t kMaxGroupMatID = 98; // 0-based; shown as 1..99

    ElementGroup() = default;
    explicit ElementGroup(std::wstring_view name);

    // A group read back from a scene: values as stored, deleteByAge and deleteByDistance off.
    // This is the only way to bypass the setters' clamping; keep it to scene loading.
    static ElementGroup FromStored(std::wstring name, ElementSet elements, const StoredGroupValues& values);
    // The same made at the end of to, in place: a name that lies in names, a block the names
    // read together share, and the count indices at at in the block of their sets (see
    // ElementSet::DecodeRuns and shareRun).
    static void AppendStored(std::vector<ElementGroup>& to, const std::shared_ptr<const wchar_t[]>& names,
                             std::wstring_view name, const std::shared_ptr<int32_t[]>& indexBlock, int32_t* at,
                             std::size_t count, bool ascending, const StoredGroupValues& values);

    // Names the group's frame track: leading digits dropped, then ASCII letters and digits only.
    static std::wstring Identifier(std::wstring_view name);

    std::wstring_view name() const { return name_; }
    // Made from the name when asked (track views and scripts ask, playback never does).
    std::wstring identifier() const { return Identifier(name()); }
    bool enabled() const { return enabled_; }
    GroupMode mode() const { return mode_; }
    float delay() const { return delay_; }
    int32_t groupMatID() const { return groupMatID_; }
    bool respectActivation() const { return respectActivation_; }
    bool deleteByDistance() const { return deleteByDistance_; }
    float deleteDistance() const { return deleteDistance_; }
    bool deleteByAge() const { return deleteByAge_; }
    float deleteAge() const { return deleteAge_; }
    const ElementSet& elements() const { return elements_; }
    ElementSet& elements() { return elements_; }
    StoredGroupValues storedValues() const;

    // Renaming a group that sits in a list goes through ElementGroupList::rename, which keeps
    // names unique.
    void setName(std::wstring_view name);
    void setEnabled(bool on) { enabled_ = on; }
    void setMode(int32_t value) { mode_ = ClampGroupMode(value); }
    void setMode(GroupMode mode) { setMode(static_cast<int32_t>(mode)); }
    void setDelay(float frames) { delay_ = frames; }
    void setGroupMatID(int32_t id);
    void setRespectActivation(bool on) { respectActivation_ = on; }
    void setDeleteByDistance(bool on) { deleteByDistance_ = on; }
    void setDeleteDistance(float distance);
    void setDeleteByAge(bool on) { deleteByAge_ = on; }
    void setDeleteAge(float frames);
    void setElements(ElementSet elements) { elements_ = std::move(elements); }

    friend bool operator==(const ElementGroup& a, const ElementGroup& b);

private:
    // The stored values, unclamped.
    void takeStored(const StoredGroupValues& values);

    // The name lies in a block of text: one of its own, or one shared by the names of the
    // groups read together from a scene. Copies of a group share it.
    std::shared_ptr<const wchar_t[]> names_;
    std::wstring_view name_;
    bool enabled_ = true;
    GroupMode mode_ = GroupMode::HoldIn;
    float delay_ = 0.0f;
    int32_t groupMatID_ = 0;
    bool respectActivation_ = true;
    bool deleteByDistance_ = false;
    float deleteDistance_ = 0.0f;
    bool deleteByAge_ = false;
    float deleteAge_ = 0.0f;
    ElementSet elements_;
};

// The groups of one object in list order, and the selected one. Names are unique and compare
// code unit by code unit (case-sensitive). Operations that can fail return false and leave
// the list unchanged.
class ElementGroupList {
public:
    using iterator = std::vector<ElementGroup>::iterator;
    using const_iterator = std::vector<ElementGroup>::const_iterator;

    int32_t size() const { return static_cast<int32_t>(groups_.size()); }
    bool empty() const { return groups_.empty(); }
    // i must lie in 0..size()-1.
    const ElementGroup& operator[](int32_t i) const { return groups_[static_cast<std::size_t>(i)]; }
    ElementGroup& operator[](int32_t i) { return groups_[static_cast<std::size_t>(i)]; }
    const_iterator begin() const { return groups_.begin(); }
    const_iterator end() const { return groups_.end(); }
    iterator begin() { return groups_.begin(); }
    iterator end() { return groups_.end(); }
    const std::vector<ElementGroup>& groups() const { return groups_; }

    // -1 when no group is selected.
    int32_t selectedIndex() const { return selectedIndex_; }

    // Index of the group of that name, or -1.
    int32_t find(std::wstring_view name) const;
    // base when unused; else base without its trailing digits followed by the first free
    // number of at least three digits (001, 002, ..., 999, 1000, ...).
    std::wstring uniqueName(std::wstring_view base) const;

    // Appends a default group named uniqueName("Group001"); the selection is unchanged.
    bool appendDefault();
    // False for an empty or used name; else appends a default group and selects it.
    bool appendNamed(std::wstring name);
    // Appends a complete record (undo, scene load). An empty name is first replaced by
    // uniqueName(""); a used name fails. The selection is unchanged.
    bool appendRecord(ElementGroup group);
    // appendRecord on each record in order, in time linear in the records (a scene may hold
    // many): a record whose name is taken is dropped.
    void appendRecords(std::vector<ElementGroup> records);
    // The same for records whose names are known to be distinct and not empty (a scene's,
    // checked as they were read): into an empty list they go as they are.
    void appendDistinctRecords(std::vector<ElementGroup> records);
    // The selection follows the group it pointed at, or is cleared when that group goes.
    bool erase(std::wstring_view name);
    void clear();
    // False when the group is missing or the new name is empty or used (its own included).
    bool rename(std::wstring_view name, std::wstring newName);
    // direction < 0 moves up, > 0 down, 0 fails. Moving past either end changes nothing and
    // succeeds. The selection follows the group it pointed at.
    bool moveBy(std::wstring_view name, int32_t direction);
    // False when index is already selected or outside the list.
    bool select(int32_t index);
    // False when nothing was selected.
    bool deselect();
    // The group's elements become the set; when exclusive, every other group loses them.
    bool assignElements(std::wstring_view name, ElementSet elements, bool exclusive);
    // Every other group loses the elements of the named group.
    bool removeFromOthers(std::wstring_view name);
    // Every group loses each element index at or above count.
    void pruneElements(int32_t count);
    // Clears, appends each record with appendRecord, then selects selectedIndex (-1 when it
    // does not name a group of the new list, e.g. after a record was dropped).
    void replaceAll(std::vector<ElementGroup> groups, int32_t selectedIndex);

private:
    std::vector<ElementGroup> groups_;
    int32_t selectedIndex_ = -1;
};

// Display name of entry i of the per-group frame table: the identifier of the group at
// position i followed by "_Frame"; empty when there is no group at i. Entries belong to
// positions, not to groups, so moving a group hands its entry to its new neighbour.
std::wstring FrameEntryName(const ElementGroupList& groups, int32_t i);

} // namespace TesselTools
