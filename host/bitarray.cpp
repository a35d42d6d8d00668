#include "host/bitarray.h"

#include "host/storage/storage.h"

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

IOResult BitArray::Save(ISave* isave) const {
    if (size_ > UINT32_MAX) return isave->Fail("a bit array of more than 2^32 - 1 bits");
    isave->WriteU32(uint32_t(size_));
    // One write of all the bytes: a selection of every element of a large cache is thousands.
    std::vector<uint8_t> bytes((size_ + 7) / 8);
    for (size_t byte = 0; byte < bytes.size(); ++byte) bytes[byte] = uint8_t(words_[byte / 8] >> (8 * (byte % 8)));
    size_t written = 0;
    isave->Write(bytes.data(), bytes.size(), &written);
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult BitArray::Load(ILoad* iload) {
    uint32_t n = 0;
    if (iload->ReadU32(n) != IO_OK) return IO_ERROR;
    const uint64_t bytes = (uint64_t(n) + 7) / 8;
    if (bytes > iload->BytesLeft())
        return iload->Fail("a bit array of " + std::to_string(n) + " bits is longer than its chunk");
    std::vector<uint8_t> stored(static_cast<size_t>(bytes));
    size_t read = 0;
    if (iload->Read(stored.data(), stored.size(), &read) != IO_OK) return IO_ERROR;
    BitArray loaded(n);
    for (size_t byte = 0; byte < stored.size(); ++byte) loaded.words_[byte / 8] |= uint64_t(stored[byte]) << (8 * (byte % 8));
    const uint64_t tail = loaded.words_.empty() ? 0 : loaded.words_.back();
    loaded.TrimTail();
    if (!loaded.words_.empty() && loaded.words_.back() != tail) return iload->Fail("a bit array sets bits past its end");
    *this = std::move(loaded);
    return IO_OK;
}
