#pragma once
// A set of names by open addressing over views: a scene brings hundreds of groups at once,
// and a node-based set spends more on its nodes and its hashing than on the look-ups. The
// names must outlive the table. Char is the code unit: wchar_t for group names, char for
// the Latin-1 bytes a scene stores them in.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace TesselTools {

template <class Char> class NameTable {
public:
    using View = std::basic_string_view<Char>;

    explicit NameTable(std::size_t names) : slots_(std::bit_ceil(std::max<std::size_t>(2 * names, 16))) {}

    // False when an equal name is in already.
    bool insert(View name) {
        if (name.empty()) return !std::exchange(hasEmpty_, true);
        std::size_t i = Hash(name) & mask();
        for (; !slots_[i].empty(); i = (i + 1) & mask())
            if (slots_[i] == name) return false;
        slots_[i] = name;
        return true;
    }
    bool contains(View name) const {
        if (name.empty()) return hasEmpty_;
        for (std::size_t i = Hash(name) & mask(); !slots_[i].empty(); i = (i + 1) & mask())
            if (slots_[i] == name) return true;
        return false;
    }

private:
    std::size_t mask() const { return slots_.size() - 1; }
    // Eight bytes of code units a step, then a full avalanche: names that differ only in
    // their last characters (Group001, Group002, ...) differ only in the high bytes of the
    // last step, which a multiply alone never carries down to the bits the table uses.
    static std::size_t Hash(View name) {
        constexpr std::size_t kUnits = 8 / sizeof(Char);
        uint64_t h = 14695981039346656037ull ^ name.size();
        std::size_t at = 0;
        for (; at + kUnits <= name.size(); at += kUnits) {
            uint64_t w;
            std::memcpy(&w, name.data() + at, 8);
            h = (h ^ w) * 1099511628211ull;
            h ^= h >> 32;
        }
        for (; at < name.size(); ++at)
            h = (h ^ uint64_t(static_cast<std::make_unsigned_t<Char>>(name[at]))) * 1099511628211ull;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

    std::vector<View> slots_; // empty views are free slots
    bool hasEmpty_ = false;
};

} // namespace TesselTools
