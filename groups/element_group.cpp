/*
 * Keeps the named element groups of one object and the sets of element indices they hold. A set
 * lives either in a vector of its own or as a run inside a shared block, and methods that edit it
 * first pass through own(), which copies the run out. Stored index runs are decoded into one
 * block, then each group takes its share through AppendStored and shareRun. The list keeps names
 * unique by testing them before an append or rename, and adjusts the selected position when groups
 * move or go. Set operations rely on both operands being strictly ascending, which the
 * constructors establish.
 */
#include "groups/element_group.h"

#include "groups/name_table.h"
#include "host/bitarray.h"
#include "host/wide_vectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace TesselTools {

namespace {

struct ModeNames {
    std::wstring_view script;
    std::wstring_view label;
};

// Indexed by the numeric value of GroupMode, so the rows must stay in enum order. The two columns
// differ in more than case: mode 3 is "delay" in scripts but "Offset" as a label.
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
// at a time: the pairs are compared without a branch each, so the compiler takes many at once.
bool IsStrictlyAscending(std::span<const int32_t> v) {
    // Must come first: front() may not be called on an empty span.
    if (v.empty()) return true;
    // Testing the first value is enough, since in an ascending run the later ones are larger.
    if (v.front() < 0) return false;
    const int32_t* p = v.data();
    // The block size sets how soon a bad run is noticed, as the result is looked at once per
    // block. With 130 values the blocks cover k = 1..64 and 65..128, and the tail loop checks k =
    // 129.
    constexpr std::size_t kBlock = 64;
    std::size_t k = 1;
    for (; k + kBlock <= v.size(); k += kBlock) {
        int descending = 0;
        for (std::size_t j = k; j < k + kBlock; ++j)
            descending |= int(p[j - 1] >= p[j]);
        if (descending) return false;
    }
    int descending = 0;
    for (; k < v.size(); ++k)
        descending |= int(p[k - 1] >= p[k]);
    return descending == 0;
}


} // namespace

GroupMode ClampGroupMode(int32_t value) {
    return static_cast<GroupMode>(std::clamp(value, int32_t{0}, kGroupModeCount - 1));
}

std::wstring_view GroupModeScriptName(GroupMode mode) {
    // The range test guards the array access, because a group loaded from a scene can carry any
    // int32 as its mode.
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

ElementSet::ElementSet(std::vector<int32_t> indices) : own_(std::move(indices)) {
    // Stored sets come ascending already: one look instead of a sort.
    if (IsStrictlyAscending(own_)) return;
    // Reached only when the input was out of order. {5, -1, 2, 5} loses -1, sorts to {2, 5, 5} and
    // ends as {2, 5}; unique needs the sort before it, as it only drops neighbours that are equal.
    std::erase_if(own_, [](int32_t i) { return i < 0; });
    std::sort(own_.begin(), own_.end());
    own_.erase(std::unique(own_.begin(), own_.end()), own_.end());
}

ElementSet ElementSet::FromBits(const BitArray& bits) {
    ElementSet set;
    // Into a block of its own: a selection of everything is thousands of indices, written
    // once each rather than cleared first.
    set.count_ = bits.NumberSet();
    // With block_ left null the set reads its empty own_, so an empty selection allocates nothing.
    if (set.count_ == 0) return set;
    // The memory starts uninitialized, so SetIndices has to fill exactly the count_ entries that
    // NumberSet announced.
    const std::shared_ptr<int32_t[]> block = std::make_shared_for_overwrite<int32_t[]>(set.count_);
    bits.SetIndices(block.get());
    set.first_ = block.get();
    set.block_ = block;
    return set;
}

namespace {

// Places k in 1..n-1 where the sequence does not rise, counted in one branch-free pass the
// compiler takes many lanes at a time: in 32-bit lanes, over slices short enough that no
// count wraps.
TS_WIDE_VECTORS std::size_t CountDescents(const int32_t* values, std::size_t n) {
    // A slice adds at most 2^30 to d, which fits in 32 bits. Each slice compares its first value
    // with the last one of the slice before, so no pair is missed or counted twice.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    std::size_t descents = 0;
    for (std::size_t from = 1; from < n; from += kSlice) {
        const std::size_t to = std::min(n, from + kSlice);
        uint32_t d = 0;
        for (std::size_t k = from; k < to; ++k) d += uint32_t(values[k - 1] >= values[k]);
        descents += d;
    }
    return descents;
}

} // namespace

// The caller provides a starts entry for each run. For the runs {1, 4} and {2, 9} the block
// becomes 1, 4, 2, 9 and starts 0, 2; the one descent, 4 to 2, lies on the join and is taken back,
// so the result is true.
bool ElementSet::DecodeRuns(std::span<const std::span<const uint8_t>> stored, int32_t* block, std::span<std::size_t> starts) {
    // Copied run after run first: the check is then one pass over the whole block, not one
    // short loop (mostly its ends) per set.
    std::size_t at = 0;
    for (std::size_t r = 0; r < stored.size(); ++r) {
        starts[r] = at;
        const std::span<const uint8_t> b = stored[r];
        const std::size_t n = b.size() / 4;
        if constexpr (std::endian::native == std::endian::little) {
            // memcpy must not be given a null pointer even for zero bytes, and an empty span may
            // hold one.
            if (n > 0) std::memcpy(block + at, b.data(), 4 * n);
        } else {
            for (std::size_t k = 0; k < n; ++k)
                block[at + k] = int32_t(uint32_t(b[4 * k]) | uint32_t(b[4 * k + 1]) << 8 | uint32_t(b[4 * k + 2]) << 16 |
                                        uint32_t(b[4 * k + 3]) << 24);
        }
        at += n;
    }
    // Where one run meets the next the values need not rise: those places are taken back.
    // An ascending run is non-negative when its first value is.
    std::size_t descents = CountDescents(block, at);
    bool negative = false;
    for (std::size_t r = 0; r < stored.size(); ++r) {
        // An empty run starts where the next run does. Without this skip, the runs {5}, {} and {3}
        // would have their single join taken back twice and the unsigned count would wrap.
        if (stored[r].empty()) continue;
        const std::size_t first = starts[r];
        negative |= block[first] < 0;
        if (first > 0) descents -= std::size_t(block[first - 1] >= block[first]);
    }
    return descents == 0 && !negative;
}

// The ascending flag lets the caller pass on the verdict of DecodeRuns for the whole block. When
// that was false each run is checked again here, so only the runs that are really out of order pay
// for a copy and a sort.
void ElementSet::shareRun(const std::shared_ptr<int32_t[]>& block, int32_t* at, std::size_t n, bool ascending) {
    if (n == 0) return;
    if (!ascending && (at[0] < 0 || CountDescents(at, n) != 0)) {
        own_.assign(at, at + n);
        *this = ElementSet(std::move(own_));
        return;
    }
    block_ = block;
    first_ = at;
    count_ = n;
}

// Afterwards block_ is null and own_ holds the indices. The copy comes before the reset, since
// releasing the block may free the memory first_ points into. Iterators taken from a shared set
// earlier must not be used after this call.
std::vector<int32_t>& ElementSet::own() {
    if (block_) {
        own_.assign(first_, first_ + count_);
        block_.reset();
        first_ = nullptr;
        count_ = 0;
    }
    return own_;
}

bool ElementSet::contains(int32_t index) const {
    return std::binary_search(begin(), end(), index);
}

bool ElementSet::insert(int32_t index) {
    if (index < 0) return false;
    std::vector<int32_t>& items = own();
    auto it = std::lower_bound(items.begin(), items.end(), index);
    if (it != items.end() && *it == index) return false;
    items.insert(it, index);
    return true;
}

bool ElementSet::erase(int32_t index) {
    // Looked up before own(), so a miss leaves a shared set shared. Past this line the index is
    // known to be present and lower_bound lands exactly on it.
    if (!contains(index)) return false;
    std::vector<int32_t>& items = own();
    items.erase(std::lower_bound(items.begin(), items.end(), index));
    return true;
}

void ElementSet::clear() {
    own_.clear();
    block_.reset();
    first_ = nullptr;
    count_ = 0;
}

void ElementSet::unite(const ElementSet& other) {
    if (other.empty()) return;
    // Merged into a separate vector because clear() may release the storage begin() points into.
    // {1, 4} united with {2, 4} gives {1, 2, 4}.
    std::vector<int32_t> merged;
    merged.reserve(size() + other.size());
    std::set_union(begin(), end(), other.begin(), other.end(), std::back_inserter(merged));
    clear();
    own_ = std::move(merged);
}

void ElementSet::subtract(const ElementSet& other) {
    if (empty() || other.empty()) return;
    // Called before other.begin() is taken: if other is this same set, own() may move its indices,
    // and iterators taken earlier would be stale.
    std::vector<int32_t>& items = own();
    // In place: both are sorted, so one forward walk of each is enough.
    auto out = items.begin();
    auto rm = other.begin();
    for (auto in = items.begin(); in != items.end(); ++in) {
        // rm never steps back. For {1, 3, 5, 8} minus {3, 4, 8}, 1 is kept, 3 matches and is
        // skipped, rm passes 4 and stops at 8 so 5 is kept, and 8 is skipped, leaving {1, 5}.
        while (rm != other.end() && *rm < *in)
            ++rm;
        if (rm != other.end() && *rm == *in) continue;
        *out++ = *in;
    }
    items.erase(out, items.end());
}

void ElementSet::eraseFrom(int32_t count) {
    // empty() has to be tested first, as back() reads the last index. A set wholly below count
    // returns here and keeps sharing its block. With count 5, {2, 4, 5, 9} becomes {2, 4}.
    if (empty() || back() < count) return;
    std::vector<int32_t>& items = own();
    items.erase(std::lower_bound(items.begin(), items.end(), count), items.end());
}

// ---- ElementGroup ----

ElementGroup::ElementGroup(std::wstring_view name) {
    setName(name);
}

void ElementGroup::takeStored(const StoredGroupValues& values) {
    // No clamping: a stored 9 stays 9, and storedValues gives the same 9 back. The enum has a
    // fixed int32_t base, so it can hold the value.
    mode_ = static_cast<GroupMode>(values.mode);
    enabled_ = values.enabled;
    delay_ = values.delay;
    groupMatID_ = values.groupMatID;
    respectActivation_ = values.respectActivation;
    deleteDistance_ = values.deleteDistance;
    deleteAge_ = values.deleteAge;
}

ElementGroup ElementGroup::FromStored(std::wstring name, ElementSet elements, const StoredGroupValues& values) {
    ElementGroup g(name);
    g.elements_ = std::move(elements);
    g.takeStored(values);
    return g;
}

// The group only views name, and holding names is what keeps that text alive, so name must lie in
// that block. The same goes for at and indexBlock when the run is shared.
void ElementGroup::AppendStored(std::vector<ElementGroup>& to, const std::shared_ptr<const wchar_t[]>& names,
                                std::wstring_view name, const std::shared_ptr<int32_t[]>& indexBlock, int32_t* at,
                                std::size_t count, bool ascending, const StoredGroupValues& values) {
    ElementGroup& g = to.emplace_back();
    g.names_ = names;
    g.name_ = name;
    g.elements_.shareRun(indexBlock, at, count, ascending);
    g.takeStored(values);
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

// "01 Big_Rock 2" gives "BigRock2". Identifiers are not unique even though names are: "A B" and
// "AB" both give "AB", and a name without ASCII letters or digits gives an empty string.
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

void ElementGroup::setName(std::wstring_view name) {
    if (name.empty()) {
        names_.reset();
        name_ = {};
        return;
    }
    // The new text is complete before names_ lets go of the old block, so name may be a view of
    // this group's own current name. Copies of the group that share the old block keep their text.
    const std::shared_ptr<wchar_t[]> text = std::make_shared_for_overwrite<wchar_t[]>(name.size());
    std::copy(name.begin(), name.end(), text.get());
    name_ = {text.get(), name.size()};
    names_ = text;
}

// Names and elements compare by content, so a group sharing a block equals one with storage of its
// own.
bool operator==(const ElementGroup& a, const ElementGroup& b) {
    return a.name() == b.name() && a.enabled_ == b.enabled_ && a.mode_ == b.mode_ && a.delay_ == b.delay_ &&
           a.groupMatID_ == b.groupMatID_ && a.respectActivation_ == b.respectActivation_ &&
           a.deleteByDistance_ == b.deleteByDistance_ && a.deleteDistance_ == b.deleteDistance_ &&
           a.deleteByAge_ == b.deleteByAge_ && a.deleteAge_ == b.deleteAge_ && a.elements_ == b.elements_;
}

void ElementGroup::setGroupMatID(int32_t id) {
    groupMatID_ = std::clamp(id, int32_t{0}, kMaxGroupMatID);
}

// std::max(0, v) also turns NaN into 0, so a threshold is always a comparable number.
void ElementGroup::setDeleteDistance(float distance) {
    deleteDistance_ = std::max(0.0f, distance);
}

void ElementGroup::setDeleteAge(float frames) {
    // The argument order matters: every comparison with NaN is false, so max returns its first
    // argument, here 0. Swapped, NaN would pass through.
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

    // Only trailing digits go: with "Rock12" taken the candidates are "Rock001", "Rock002" and so
    // on. A base made of digits alone leaves an empty prefix.
    std::size_t end = base.size();
    while (end > 0 && IsDigit(base[end - 1]))
        --end;
    const std::wstring_view prefix = base.substr(0, end);

    // One set of the names in use: a list of a thousand default names would otherwise cost a
    // full scan per candidate.
    NameTable<wchar_t> used(groups_.size());
    for (const ElementGroup& g : groups_)
        used.insert(g.name());

    std::wstring candidate;
    // Ends because the list holds finitely many names, so some number is free.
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

void ElementGroupList::appendDistinctRecords(std::vector<ElementGroup> records) {
    // Only an empty list can skip the name checks, since distinct records may still clash with
    // groups already present.
    if (!groups_.empty()) return appendRecords(std::move(records));
    groups_ = std::move(records);
}

void ElementGroupList::appendRecords(std::vector<ElementGroup> records) {
    // The views point into the groups and the records, which stay where they are until every
    // record is decided.
    NameTable<wchar_t> used(groups_.size() + records.size());
    for (const ElementGroup& g : groups_)
        used.insert(g.name());
    // Empty names take the first free of "", "001", "002", ... as uniqueName(L"") would; the
    // numbers only ever get used up, so the search goes on from the last one.
    int64_t next = 0;
    std::vector<std::size_t> dropped; // rare: a scene's names are unique unless it was damaged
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
        // Inserted only after setName, so the table views the text the record finally holds. A
        // record that later brings a generated name such as "001" itself counts as a duplicate.
        if (!used.insert(g.name())) dropped.push_back(r);
    }
    if (!dropped.empty()) {
        // Closes the gaps in one pass; dropped is ascending, so one cursor into it is enough. With
        // 1 and 3 dropped out of five, records 0, 2 and 4 move to 0, 1 and 2. The test on out
        // avoids moving a record onto itself.
        std::size_t out = 0;
        for (std::size_t r = 0, d = 0; r < records.size(); ++r) {
            if (d < dropped.size() && dropped[d] == r) {
                ++d;
                continue;
            }
            if (out != r) records[out] = std::move(records[r]);
            ++out;
        }
        records.resize(out);
    }
    // A list loaded whole takes the records' storage as it is.
    if (groups_.empty()) {
        groups_ = std::move(records);
        return;
    }
    groups_.reserve(groups_.size() + records.size());
    for (ElementGroup& g : records)
        groups_.push_back(std::move(g));
}

bool ElementGroupList::erase(std::wstring_view name) {
    const int32_t i = find(name);
    if (i < 0) return false;
    groups_.erase(groups_.begin() + i);
    // Positions behind the erased group shift down by one: with 3 selected, erasing position 1
    // makes the selection 2.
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
    // Only the sign of direction counts, so -5 also moves the group by a single place.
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
    // Runs before elements is moved into the target, which would leave nothing to subtract. The
    // target is skipped because its old set is replaced anyway.
    if (exclusive)
        for (int32_t i = 0; i < size(); ++i)
            if (i != target) (*this)[i].elements().subtract(elements);
    (*this)[target].setElements(std::move(elements));
    return true;
}

bool ElementGroupList::removeFromOthers(std::wstring_view name) {
    const int32_t target = find(name);
    if (target < 0) return false;
    // A reference, not a copy, so the loop must skip the target: subtracting the set from itself
    // would empty it and spare the groups that follow.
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
    // Checked against the list as it turned out: if one of three records was dropped, index 2
    // becomes -1.
    selectedIndex_ = selectedIndex >= 0 && selectedIndex < size() ? selectedIndex : -1;
}

std::wstring FrameEntryName(const ElementGroupList& groups, int32_t i) {
    if (i < 0 || i >= groups.size()) return {};
    return groups[i].identifier() + L"_Frame";
}

} // namespace TesselTools
