#include "host/bitarray.h"

#include <algorithm>

void BitArray::SetSize(size_t n, bool save) {
    if (!save) words_.assign((n + 63) / 64, 0);
    else words_.resize((n + 63) / 64, 0);
    size_ = n;
    TrimTail();
}

void BitArray::SetAll() {
    std::fill(words_.begin(), words_.end(), ~uint64_t{0});
    TrimTail();
}

void BitArray::ClearAll() { std::fill(words_.begin(), words_.end(), 0); }

size_t BitArray::NumberSet() const {
    size_t n = 0;
    for (uint64_t w : words_) n += size_t(__builtin_popcountll(w));
    return n;
}

bool BitArray::IsEmpty() const {
    return std::all_of(words_.begin(), words_.end(), [](uint64_t w) { return w == 0; });
}

BitArray& BitArray::operator|=(const BitArray& b) {
    for (size_t i = 0; i < words_.size() && i < b.words_.size(); ++i) words_[i] |= b.words_[i];
    TrimTail();
    return *this;
}

BitArray& BitArray::operator&=(const BitArray& b) {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= i < b.words_.size() ? b.words_[i] : 0;
    return *this;
}

bool BitArray::operator==(const BitArray& b) const { return size_ == b.size_ && words_ == b.words_; }

// Bits past size_ stay zero so counting and comparing never see them.
void BitArray::TrimTail() {
    if (size_ % 64 && !words_.empty()) words_.back() &= (uint64_t{1} << (size_ % 64)) - 1;
}
