// Transform samples on demand and the index of the deformation section.

#include "cachefile/reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace TesselTools {

using namespace format;

bool tsCacheReader::loadSample(int s, bool leaveOpen) {
    if (!isLoaded() || s < 0 || s >= header_->numSamples) {
        error_ = isLoaded() ? kErrFile : kErrFileNotOpen;
        return false;
    }
    if (info_->loadedSamples[size_t(s)]) return true;
    error_ = kErrNone;
    if (!open()) return false;
    std::unique_ptr<uint8_t[]>& block = sampleBlocks_[size_t(s)];
    // A spare block, else new memory left as it is: the read fills all of it.
    if (!spareBlocks_.empty()) {
        block = std::move(spareBlocks_.back());
        spareBlocks_.pop_back();
    } else {
        block = std::make_unique_for_overwrite<uint8_t[]>(size_t(header_->numNodes) * TransformRecord::kBytes);
    }
    const int64_t offset = int64_t(header_->transformDataOffset) + int64_t(header_->sampleBlockSize) * s;
    if (!readSampleBlock(block.get(), offset, size_t(header_->numNodes) * TransformRecord::kBytes)) {
        resetToEmpty();
        return false;
    }
    info_->loadedSamples.Set(size_t(s));
    if (!leaveOpen && keepFileOpen_ && allSamplesLoaded()) close();
    return true;
}

bool tsCacheReader::readSampleBlock(uint8_t* block, int64_t offset, size_t bytes) {
    // A large block read by a frame on several threads goes in ranges, one a thread, each a
    // positioned read: the copy out of the system's cache then takes a share of the time.
    constexpr size_t kLeastRange = 64 * 1024;
    WorkerPool* workers = pool(frameThreads_);
    if (workers && bytes >= 2 * kLeastRange) {
        // The stream's read would stop at the end of the file too: no range goes past it.
        if (offset < 0 || offset > fileSize() || bytes > uint64_t(fileSize() - offset)) {
            error_ = kErrReadPastEOF;
            return false;
        }
        const size_t ranges = std::min(size_t(workers->threads()), bytes / kLeastRange);
        std::atomic<int> systemError{0};
        std::atomic<bool> shortRead{false};
        auto readRanges = [&](size_t begin, size_t end) {
            for (size_t r = begin; r < end; ++r) {
                const size_t from = r * bytes / ranges, to = (r + 1) * bytes / ranges;
                const int64_t n = ReadAt(file_, offset + int64_t(from), block + from, to - from);
                if (n < 0) {
                    int none = 0;
                    systemError.compare_exchange_strong(none, errno ? errno : EIO);
                } else if (size_t(n) != to - from) {
                    shortRead.store(true);
                }
            }
        };
        workers->run(ranges, 1, readRanges);
        if (systemError.load() == 0 && !shortRead.load()) return true;
        if (systemError.load() != ENOSYS) {
            if (systemError.load() != 0) fail(kErrFile, kFaultSystem, systemError.load());
            else error_ = kErrReadPastEOF;
            return false;
        }
        // No positioned read here: through the stream as below.
    }
    // All records of a sample in one read.
    return seek(offset, kSeekStart, kErrFile) && read(block, 1, bytes);
}

int tsCacheReader::sampleToReadAhead(const CachePlayState& state) const {
    // Only while samples stay once read (Stream) and every element plays the same samples.
    if (!keepFileOpen_ || !isOpen() || !sharedSelection_ || state.elements.empty()) return -1;
    const ElementPlayState& e = state.elements[0];
    if (e.sampleIndex < 0 || !e.inPlayRange) return -1;
    const int last = e.interpolate ? std::max(e.sampleIndex, e.nextSample) : e.sampleIndex;
    const int first = e.interpolate ? std::min(e.sampleIndex, e.nextSample) : e.sampleIndex;
    const int s = state.settings.reverse ? first - 1 : last + 1;
    if (s < 0 || s >= header_->numSamples || isSampleLoaded(s)) return -1;
    // The stream's read stops at the end of the file too: a sample past it is not read ahead.
    const int64_t offset = int64_t(header_->transformDataOffset) + int64_t(header_->sampleBlockSize) * s;
    const uint64_t bytes = uint64_t(header_->numNodes) * TransformRecord::kBytes;
    return offset >= 0 && offset <= fileSize() && bytes <= uint64_t(fileSize() - offset) ? s : -1;
}

uint8_t* tsCacheReader::beginReadAhead() {
    if (aheadBlock_) {
        // left by a read-ahead that failed
    } else if (!spareBlocks_.empty()) {
        aheadBlock_ = std::move(spareBlocks_.back());
        spareBlocks_.pop_back();
    } else {
        aheadBlock_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(header_->numNodes) * TransformRecord::kBytes);
    }
    return aheadBlock_.get();
}

void tsCacheReader::endReadAhead(int s, bool complete) {
    if (!complete) return; // the block waits for the next read-ahead
    sampleBlocks_[size_t(s)] = std::move(aheadBlock_);
    info_->loadedSamples.Set(size_t(s));
    if (allSamplesLoaded()) close();
}

bool tsCacheReader::ensureSample(int s) {
    if (allSamplesLoaded()) return true;
    if (!isLoaded() || s < 0 || s >= header_->numSamples) return false;
    const bool ok = loadSample(s, false);
    if (!keepFileOpen_) close();
    return ok;
}

bool tsCacheReader::preloadAllSamples() {
    if (!isLoaded() || allSamplesLoaded() || header_->numSamples <= 0) return true;
    error_ = kErrNone;
    const int32_t count = header_->numSamples;
    const uint64_t block = uint64_t(header_->sampleBlockSize);
    for (int32_t i = 0; i < count; ++i) {
        if (!loadSample(i, true)) {
            unloadSamples();
            return false;
        }
        if (!reportProgress(uint32_t(uint64_t(i + 1) * block), uint32_t(uint64_t(count) * block))) {
            error_ = kErrCancelled;
            return false;
        }
    }
    return true;
}

void tsCacheReader::unloadSamples() {
    if (!isLoaded() || info_->loadedSamples.IsEmpty()) return;
    for (std::unique_ptr<uint8_t[]>& b : sampleBlocks_)
        if (b && spareBlocks_.size() < kSpareSamples) spareBlocks_.push_back(std::move(b));
        else b.reset();
    info_->loadedSamples.ClearAll();
    dropDecompositions(true);
}

bool tsCacheReader::allSamplesLoaded() const {
    return isLoaded() && info_->loadedSamples.NumberSet() == size_t(header_->numSamples);
}

Matrix3 tsCacheReader::sampleTransform(int n, int s) const {
    Matrix3 m;
    if (!isSampleLoaded(s) || n < 0 || n >= header_->numNodes) return m;
    const TransformRecord r =
        TransformRecord::Decode(sampleBlocks_[size_t(s)].get() + size_t(n) * TransformRecord::kBytes);
    for (int row = 0; row < 4; ++row)
        m[row] = {r.rows[row][0], r.rows[row][1], r.rows[row][2]};
    m.ClearIdentFlags();
    return m;
}

bool tsCacheReader::sampleVisible(int n, int s) const {
    if (!isSampleLoaded(s) || n < 0 || n >= header_->numNodes) return false;
    return TransformRecord::DecodeVisible(sampleBlocks_[size_t(s)].get() +
                                          size_t(n) * TransformRecord::kBytes);
}

bool tsCacheReader::sampleTransforms(std::vector<Matrix3>& out, int s) {
    out.clear();
    error_ = kErrNone;
    if (!isLoaded()) {
        error_ = kErrFileNotOpen;
        resetToEmpty();
        return false;
    }
    if (!ensureSample(s)) return false;
    out.reserve(size_t(header_->numNodes));
    for (int n = 0; n < header_->numNodes; ++n) out.push_back(sampleTransform(n, s));
    return true;
}

void tsCacheReader::memoryUsage(uint64_t& total, uint64_t& loaded) {
    total = loaded = 0;
    if (!isLoaded()) return;
    const uint64_t block = uint64_t(header_->sampleBlockSize);
    total = uint64_t(header_->numSamples) * block;
    loaded = info_->loadedSamples.NumberSet() * block;
    if (const DeformIndex* d = deformIndex(); d && d->indexLoaded) {
        const uint64_t key = uint64_t(d->vertexCount) * kPointBytes;
        total += uint64_t(d->keyCount) * key;
        loaded += d->keyCache.size() * key;
    }
}

const DeformIndex* tsCacheReader::deformIndex() {
    if (!isLoaded() || header_->version != 3) return nullptr;
    if (!deformTried_) loadDeformIndex();
    return &deform_;
}

// The deformation section is read through its own stream, apart from the sample reads.
// A section that does not fit the file, or whose vertex counts disagree with the
// elements it replaces, is treated as absent. Another file at the path is not read at all,
// and is looked for again next time, so every evaluation fails until the cache is reloaded.
void tsCacheReader::loadDeformIndex() {
    deformTried_ = true;
    deform_ = DeformIndex{};
    std::FILE* f = openForReading(false);
    if (!f) {
        if (fileChanged()) deformTried_ = false;
        return;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    uint8_t head[kHeaderSizeV3];
    if (std::fread(head, 1, sizeof head, f) != sizeof head || head[kOffVersion] != 3) return;
    const int32_t offset = Version3Header::Decode(head).deformDataOffset;
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    const int64_t size = std::ftell(f);
    if (offset < kHeaderArea || offset > size) return;
    deformDataOffset_ = offset;

    uint8_t counts[DeformSectionHeader::kBytes];
    if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(counts, 1, sizeof counts, f) != sizeof counts) return;
    const DeformSectionHeader dh = DeformSectionHeader::Decode(counts);
    const int32_t k = dh.keyCount, v = dh.vertexCount, d = dh.deformElementCount;
    if (dh.recordCount < 0 || k < 0 || v < 0 || d < 0 || d > header_->numNodes) return;
    // Each term is checked on its own: K * V * 12 alone can pass the 64-bit range.
    const int64_t avail = size - offset - dh.keysOffset();
    if (avail < 0 || (k > 0 && int64_t(v) > avail / kPointBytes / k)) return;

    std::vector<uint8_t> raw(size_t(d + k) * 4);
    if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), f) != raw.size()) return;
    DeformIndex idx;
    idx.recordCount = dh.recordCount;
    idx.keyCount = k;
    idx.vertexCount = v;
    idx.deformElementCount = d;
    int64_t sum = 0;
    for (int32_t i = 0; i < d; ++i) {
        const int32_t c = LoadI32(raw.data() + 4 * i);
        if (c != info_->elements[size_t(i)].numVerts) return;
        sum += c;
        idx.elementVertexCounts.push_back(c);
    }
    if (sum != v) return;
    for (int32_t i = 0; i < k; ++i) idx.keySamples.push_back(LoadI32(raw.data() + 4 * (d + i)));
    idx.indexLoaded = true;
    deform_ = std::move(idx);
}

} // namespace TesselTools
