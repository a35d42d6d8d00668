#pragma once
// A resizable set of bits, the host's selection and flag set.

#include "host/storage/ioresult.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class ISave;
class ILoad;

class BitArray {
public:
    BitArray() = default;
    explicit BitArray(size_t n) { SetSize(n); }

    size_t GetSize() const { return size_; }
    // Bits that survive a resize keep their value when save is true; new bits are clear.
    void SetSize(size_t n, bool save = false);

    bool operator[](size_t i) const { return i < size_ && (words_[i >> 6] >> (i & 63)) & 1u; }
    void Set(size_t i) {
        if (i < size_) words_[i >> 6] |= uint64_t{1} << (i & 63);
    }
    void Set(size_t i, bool v) { v ? Set(i) : Clear(i); }
    void Clear(size_t i) {
        if (i < size_) words_[i >> 6] &= ~(uint64_t{1} << (i & 63));
    }
    void SetAll();
    void ClearAll();

    size_t NumberSet() const;
    bool IsEmpty() const; // no bit set
    bool AnyBitSet() const { return !IsEmpty(); }

    BitArray& operator|=(const BitArray& b);
    BitArray& operator&=(const BitArray& b);
    bool operator==(const BitArray& b) const;

    // Calls f(i) for every set bit in ascending order.
    template <class F> void ForEachSet(F&& f) const {
        for (size_t w = 0; w < words_.size(); ++w) {
            if (words_[w] == ~uint64_t{0}) {
                // Selections of everything are common: a full word needs no bit scan.
                for (size_t b = 0; b < 64; ++b) f(w * 64 + b);
                continue;
            }
            for (uint64_t bits = words_[w]; bits; bits &= bits - 1) f(w * 64 + size_t(std::countr_zero(bits)));
        }
    }
    // Writes the index of every set bit, ascending, to out, which has room for NumberSet().
    void SetIndices(int32_t* out) const;

    // Scene storage, inside whatever chunk the caller has open: the bit count (u32), then
    // the bits, eight to a byte with bit i in byte i / 8 at bit i % 8, padding bits clear.
    // A failed load leaves the array as it was.
    IOResult Save(ISave* isave) const;
    IOResult Load(ILoad* iload);

private:
    void TrimTail();

    std::vector<uint64_t> words_;
    size_t size_ = 0;
};
