#include "groups/element_group.h"

#include "host/bitarray.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory_resource>
#include <unordered_set>

namespace TesselTools {

namespace {

struct ModeNames {
    std::wstring_view script;
    std::wstring_view label;
};

constexpr std::array<ModeNames, kGroupModeCount> kModeNames{{
    {L"delete", L"Delete"},
    {L"holdin", L"Hold In"},
    {L"holdout", L"Hold Out"},
    {L"delay", L"Offset"},
    {L"setframe", L"Set Frame"},
    {L"setmatid", L"Set Material ID"},
}};

// ASCII only: names may hold any character, but identifiers and numbering use ASCII digits.
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Non-negative and strictly ascending. Scenes and undo records hand over thousands of indices
// at a time, so they are compared eight at a time without a branch each.
bool IsStrictlyAscending(const std::vector<int32_t>& v) {
    if (v.empty()) return true;
    if (v.front() < 0) return false;
    std::size_t k = 1;
    for (; k + 8 <= v.size(); k += 8) {
        bool ascending = true;
        for (std::size_t j = k; j < k + 8; ++j)
            ascending &= v[j - 1] < v[j];
        if (!ascending) return false;
    }
    for (; k < v.size(); ++k)
        if (v[k - 1] >= v[k]) return false;
    return true;
}

} // namespace

GroupMode ClampGroupMode(int32_t value) {
    return static_cast<GroupMode>(std::clamp(value, int32_t{0}, kGroupModeCount - 1));
}

std::wstring_view GroupModeScriptName(GroupMode mode) {
    return IsValidGroupMode(mode) ? kModeNames[static_cast<std::size_t>(mode)].script : std::wstring_view{};
}

std::wstring_view GroupModeLabel(GroupMode mode) {
    return IsValidGroupMode(mode) ? kModeNames[static_cast<std::size_t>(mode)].label : std::wstring_view{};
}

std::optional<GroupMode> GroupModeFromScriptName(std::wstring_view name) {
    for (int32_t i = 0; i < kGroupModeCount; ++i)
        if (kModeNames[static_cast<std::size_t>(i)].script == name) return static_cast<GroupMode>(i);
    return std::nullopt;
}

// ---- ElementSet ----

ElementSet::ElementSet(std::initializer_list<int32_t> indices) : ElementSet(std::vector<int32_t>(indices)) {}

ElementSet::ElementSet(std::vector<int32_t> indices) : items_(std::move(indices)) {
    // Stored sets come ascending already: one look instead of a sort.
    if (IsStrictlyAscending(items_)) return;
    std::erase_if(items_, [](int32_t i) { return i < 0; });
    std::sort(items_.begin(), items_.end());
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
}

ElementSet ElementSet::FromBits(const BitArray& bits) {
    ElementSet set;
    set.items_.resize(bits.NumberSet());
    int32_t* next = set.items_.data();
    bits.ForEachSet([&next](std::size_t i) { *next++ = static_cast<int32_t>(i); });
    return set;
}

bool ElementSet::contains(int32_t index) const {
    return std::binary_search(items_.begin(), items_.end(), index);
}

bool ElementSet::insert(int32_t index) {
    if (index < 0) return false;
    auto it = std::lower_bound(items_.begin(), items_.end(), index);
    if (it != items_.end() && *it == index) return false;
    items_.insert(it, index);
    return true;
}

bool ElementSet::erase(int32_t index) {
    auto it = std::lower_bound(items_.begin(), items_.end(), index);
    if (it == items_.end() || *it != index) return false;
    items_.erase(it);
    return true;
}

void ElementSet::unite(const ElementSet& other) {
    if (other.items_.empty()) return;
    std::vector<int32_t> merged;
    merged.reserve(items_.size() + other.items_.size());
    std::set_union(items_.begin(), items_.end(), other.items_.begin(), other.items_.end(),
                   std::back_inserter(merged));
    items_ = std::move(merged);
}

void ElementSet::subtract(const ElementSet& other) {
    if (items_.empty() || other.items_.empty()) return;
    // In place: both are sorted, so one forward walk of each is enough.
    auto out = items_.begin();
    auto rm = other.items_.begin();
    for (auto in = items_.begin(); in != items_.end(); ++in) {
        while (rm != other.items_.end() && *rm < *in)
            ++rm;
        if (rm != other.items_.end() && *rm == *in) continue;
        *out++ = *in;
    }
    items_.erase(out, items_.end());
}

void ElementSet::eraseFrom(int32_t count) {
    items_.erase(std::lower_bound(items_.begin(), items_.end(), count), items_.end());
}

// ---- ElementGroup ----

ElementGroup::ElementGroup(std::wstring name) {
    setName(std::move(name));
}

ElementGroup ElementGroup::FromStored(std::wstring name, ElementSet elements,
                                      const StoredGroupValues& values) {
    ElementGroup g(std::move(name));
    g.elements_ = std::move(elements);
    g.mode_ = static_cast<GroupMode>(values.mode);
    g.enabled_ = values.enabled;
    g.delay_ = values.delay;
    g.groupMatID_ = values.groupMatID;
    g.respectActivation_ = values.respectActivation;
    g.deleteDistance_ = values.deleteDistance;
    g.deleteAge_ = values.deleteAge;
    return g;
}

StoredGroupValues ElementGroup::storedValues() const {
    StoredGroupValues v;
    v.mode = static_cast<int32_t>(mode_);
    v.enabled = enabled_;
    v.delay = delay_;
    v.groupMatID = groupMatID_;
    v.respectActivation = respectActivation_;
    v.deleteDistance = deleteDistance_;
    v.deleteAge = deleteAge_;
    return v;
}

std::wstring ElementGroup::Identifier(std::wstring_view name) {
    std::size_t first = 0;
    while (first < name.size() && IsDigit(name[first]))
        ++first;
    std::wstring id;
    id.reserve(name.size() - first);
    for (wchar_t c : name.substr(first))
        if (IsLetter(c) || IsDigit(c)) id.push_back(c);
    return id;
}

void ElementGroup::setName(std::wstring name) {
    name_ = std::move(name);
}

void ElementGroup::setGroupMatID(int32_t id) {
    groupMatID_ = std::clamp(id, int32_t{0}, kMaxGroupMatID);
}

// std::max(0, v) also turns NaN into 0, so a threshold is always a comparable number.
void ElementGroup::setDeleteDistance(float distance) {
    deleteDistance_ = std::max(0.0f, distance);
}

void ElementGroup::setDeleteAge(float frames) {
    deleteAge_ = std::max(0.0f, frames);
}

// ---- ElementGroupList ----

int32_t ElementGroupList::find(std::wstring_view name) const {
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].name() == name) return static_cast<int32_t>(i);
    return -1;
}

std::wstring ElementGroupList::uniqueName(std::wstring_view base) const {
    if (find(base) < 0) return std::wstring(base);

    std::size_t end = base.size();
    while (end > 0 && IsDigit(base[end - 1]))
        --end;
    const std::wstring_view prefix = base.substr(0, end);

    // One set of the names in use: a list of a thousand default names would otherwise cost a
    // full scan per candidate.
    std::unordered_set<std::wstring_view> used;
    used.reserve(groups_.size());
    for (const ElementGroup& g : groups_)
        used.insert(g.name());

    std::wstring candidate;
    for (int64_t n = 1;; ++n) {
        std::wstring digits = std::to_wstring(n);
        if (digits.size() < 3) digits.insert(0, 3 - digits.size(), L'0');
        candidate.assign(prefix);
        candidate += digits;
        if (!used.contains(candidate)) return candidate;
    }
}

bool ElementGroupList::appendDefault() {
    groups_.emplace_back(uniqueName(L"Group001"));
    return true;
}

bool ElementGroupList::appendNamed(std::wstring name) {
    if (name.empty() || find(name) >= 0) return false;
    groups_.emplace_back(std::move(name));
    selectedIndex_ = size() - 1;
    return true;
}

bool ElementGroupList::appendRecord(ElementGroup group) {
    if (group.name().empty())
        group.setName(uniqueName(L""));
    else if (find(group.name()) >= 0)
        return false;
    groups_.push_back(std::move(group));
    return true;
}

void ElementGroupList::appendRecords(std::vector<ElementGroup> records) {
    // Names are looked up as views into the groups and the records, which stay where they are
    // until every record is decided; the set's nodes come from one arena, not one allocation
    // each.
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::unordered_set<std::wstring_view> used(&arena);
    used.reserve(groups_.size() + records.size());
    for (const ElementGroup& g : groups_)
        used.insert(g.name());
    // Empty names take the first free of "", "001", "002", ... as uniqueName(L"") would; the
    // numbers only ever get used up, so the search goes on from the last one.
    int64_t next = 0;
    std::vector<bool> kept(records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        ElementGroup& g = records[r];
        if (g.name().empty()) {
            std::wstring name;
            for (;; ++next) {
                name = next == 0 ? std::wstring() : std::to_wstring(next);
                if (next > 0 && name.size() < 3) name.insert(0, 3 - name.size(), L'0');
                if (!used.contains(name)) break;
            }
            g.setName(std::move(name));
        }
        kept[r] = used.insert(g.name()).second;
    }
    groups_.reserve(groups_.size() + records.size());
    for (std::size_t r = 0; r < records.size(); ++r)
        if (kept[r]) groups_.push_back(std::move(records[r]));
}

bool ElementGroupList::erase(std::wstring_view name) {
    const int32_t i = find(name);
    if (i < 0) return false;
    groups_.erase(groups_.begin() + i);
    if (i == selectedIndex_)
        selectedIndex_ = -1;
    else if (i < selectedIndex_)
        --selectedIndex_;
    return true;
}

void ElementGroupList::clear() {
    groups_.clear();
    selectedIndex_ = -1;
}

bool ElementGroupList::rename(std::wstring_view name, std::wstring newName) {
    const int32_t i = find(name);
    if (i < 0 || newName.empty() || find(newName) >= 0) return false;
    (*this)[i].setName(std::move(newName));
    return true;
}

bool ElementGroupList::moveBy(std::wstring_view name, int32_t direction) {
    const int32_t i = find(name);
    if (i < 0 || direction == 0) return false;
    const int32_t j = direction < 0 ? i - 1 : i + 1;
    if (j < 0 || j >= size()) return true;
    std::swap((*this)[i], (*this)[j]);
    if (selectedIndex_ == i)
        selectedIndex_ = j;
    else if (selectedIndex_ == j)
        selectedIndex_ = i;
    return true;
}

bool ElementGroupList::select(int32_t index) {
    if (index == selectedIndex_ || index < 0 || index >= size()) return false;
    selectedIndex_ = index;
    return true;
}

bool ElementGroupList::deselect() {
    if (selectedIndex_ < 0) return false;
    selectedIndex_ = -1;
    return true;
}

bool ElementGroupList::assignElements(std::wstring_view name, ElementSet elements, bool exclusive) {
    const int32_t target = find(name);
    if (target < 0) return false;
    if (exclusive)
        for (int32_t i = 0; i < size(); ++i)
            if (i != target) (*this)[i].elements().subtract(elements);
    (*this)[target].setElements(std::move(elements));
    return true;
}

bool ElementGroupList::removeFromOthers(std::wstring_view name) {
    const int32_t target = find(name);
    if (target < 0) return false;
    const ElementSet& own = (*this)[target].elements();
    for (int32_t i = 0; i < size(); ++i)
        if (i != target) (*this)[i].elements().subtract(own);
    return true;
}

void ElementGroupList::pruneElements(int32_t count) {
    for (ElementGroup& g : groups_)
        g.elements().eraseFrom(count);
}

void ElementGroupList::replaceAll(std::vector<ElementGroup> groups, int32_t selectedIndex) {
    clear();
    for (ElementGroup& g : groups)
        appendRecord(std::move(g));
    selectedIndex_ = selectedIndex >= 0 && selectedIndex < size() ? selectedIndex : -1;
}

std::wstring FrameEntryName(const ElementGroupList& groups, int32_t i) {
    if (i < 0 || i >= groups.size()) return {};
    return groups[i].identifier() + L"_Frame";
}

} // namespace TesselTools
