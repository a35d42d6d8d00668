/*
 * Packs bits 64 to a word, bit i in word i / 64, and moves them to and from scene storage.
 * Counting, comparing and listing work on whole words, so the steps that could set bits beyond the
 * size end in TrimTail. Load fills a separate array and moves it into this one only after the
 * checks pass.
 */
#include "host/bitarray.h"

#include "host/storage/storage.h"
#include "host/wide_vectors.h"

#include <algorithm>
#include <cstring>
#include <span>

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

TS_WIDE_VECTORS size_t BitArray::NumberSet() const {
    size_t n = 0;
    for (uint64_t w : words_) n += size_t(std::popcount(w));
    return n;
}

TS_WIDE_VECTORS void BitArray::SetIndices(int32_t* out) const {
    for (size_t w = 0; w < words_.size(); ++w) {
        const int32_t base = int32_t(w * 64);
        if (words_[w] == ~uint64_t{0}) {
            // Selections of everything are common: a full word is 64 indices in a row, with
            // no bit scan.
            for (int32_t b = 0; b < 64; ++b) out[b] = base + b;
            out += 64;
            continue;
        }
        for (uint64_t bits = words_[w]; bits; bits &= bits - 1) *out++ = base + std::countr_zero(bits);
    }
}

bool BitArray::IsEmpty() const {
    return std::all_of(words_.begin(), words_.end(), [](uint64_t w) { return w == 0; });
}

BitArray& BitArray::operator|=(const BitArray& b) {
    // Words past this array's end are skipped and extra bits in the last shared word trimmed, so a
    // longer b never grows it.
    for (size_t i = 0; i < words_.size() && i < b.words_.size(); ++i) words_[i] |= b.words_[i];
    TrimTail();
    return *this;
}

BitArray& BitArray::operator&=(const BitArray& b) {
    // Words b lacks count as zero, so a shorter b clears the rest. ANDing cannot set a tail bit,
    // hence no trim.
    for (size_t i = 0; i < words_.size(); ++i) words_[i] &= i < b.words_.size() ? b.words_[i] : 0;
    return *this;
}

bool BitArray::operator==(const BitArray& b) const { return size_ == b.size_ && words_ == b.words_; }

// Bits past size_ stay zero so counting and comparing never see them.
void BitArray::TrimTail() {
    // For 70 bits, 70 % 64 = 6 keeps the low six bits of word 1. A multiple of 64 must be skipped:
    // its mask would be 0 and wipe a full word.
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
    // Checked before the array is allocated, since a damaged count could otherwise ask for up to
    // 512 MiB.
    if (bytes > iload->BytesLeft())
        return iload->Fail("a bit array of " + std::to_string(n) + " bits is longer than its chunk");
    std::span<const uint8_t> stored;
    if (iload->ReadView(static_cast<size_t>(bytes), stored) != IO_OK) return IO_ERROR;
    BitArray loaded(n);
    if constexpr (std::endian::native == std::endian::little) {
        if (!stored.empty()) std::memcpy(loaded.words_.data(), stored.data(), stored.size());
    } else {
        for (size_t byte = 0; byte < stored.size(); ++byte)
            loaded.words_[byte / 8] |= uint64_t(stored[byte]) << (8 * (byte % 8));
    }
    // Trimming changes the last word only if padding was set: with 70 bits, bits 6 and 7 of the
    // ninth byte must be clear.
    const uint64_t tail = loaded.words_.empty() ? 0 : loaded.words_.back();
    loaded.TrimTail();
    if (!loaded.words_.empty() && loaded.words_.back() != tail) return iload->Fail("a bit array sets bits past its end");
    *this = std::move(loaded);
    return IO_OK;
}
