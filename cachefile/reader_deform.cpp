// Deformation keys: bracketing an element's position between two keys, the key cache and
// the three load strategies. Keys are read through a stream of their own, opened on the
// cache path for one evaluation (and refused when another file has taken the path), apart
// from the handle the transform samples use.

#include "cachefile/reader.h"

#include <algorithm>
#include <cstdio>

namespace TesselTools {

using namespace format;

namespace {

struct Bracket {
    int i0 = 0, i1 = 0;
    float t = 0.0f; // weight of key i1
};

// The keys around fractional sample position p: c = R * p / (S - 1), with positions past
// either end of the recorded range mapped to the first key.
Bracket BracketKeys(float p, int32_t numSamples, int32_t recordCount, const std::vector<int32_t>& keys, bool sorted) {
    float u = numSamples > 1 ? p / float(numSamples - 1) : 0.0f;
    if (!(u >= 0.0f && u <= 1.0f)) u = 0.0f;
    const float c = float(recordCount) * u;
    const double cd = c;
    const int count = int(keys.size());
    Bracket b{0, count - 1, 0.0f};
    if (sorted) {
        const auto above = std::upper_bound(keys.begin(), keys.end(), cd,
                                            [](double v, int32_t k) { return v < double(k); });
        if (above != keys.begin()) b.i0 = int(above - keys.begin()) - 1;
        const auto atOrAbove = std::lower_bound(keys.begin(), keys.end(), cd,
                                                [](int32_t k, double v) { return double(k) < v; });
        if (atOrAbove != keys.end()) b.i1 = int(atOrAbove - keys.begin());
    } else {
        // Files are written in ascending order; a file that is not still gets the stated rule.
        for (int i = count - 1; i >= 0; --i)
            if (double(keys[size_t(i)]) <= cd) {
                b.i0 = i;
                break;
            }
        for (int i = 0; i < count; ++i)
            if (double(keys[size_t(i)]) >= cd) {
                b.i1 = i;
                break;
            }
    }
    const int32_t k0 = keys[size_t(b.i0)], k1 = keys[size_t(b.i1)];
    if (k0 != k1) b.t = float((cd - double(k0)) / (double(k1) - double(k0)));
    return b;
}

void AppendBlend(std::vector<float>& out, const float* a, const float* b, size_t count, float t) {
    const float s = 1.0f - t;
    for (size_t i = 0; i < count; ++i) out.push_back(s * a[i] + t * b[i]);
}

// The section's layout, from its index.
DeformSectionHeader Layout(const DeformIndex& d) {
    return {d.recordCount, d.keyCount, d.vertexCount, d.deformElementCount};
}

struct Stream {
    std::FILE* f = nullptr;
    ~Stream() {
        if (f) std::fclose(f);
    }
};

} // namespace

bool tsCacheReader::readDeformKey(std::FILE* f, int k) {
    auto& cache = deform_.keyCache;
    if (cache.count(k)) return true;
    const int64_t offset = int64_t(deformDataOffset_) + Layout(deform_).keyOffset(k);
    std::vector<float> key(size_t(deform_.vertexCount) * 3);
    if (std::fseek(f, long(offset), SEEK_SET) != 0 ||
        std::fread(key.data(), kPointBytes, size_t(deform_.vertexCount), f) != size_t(deform_.vertexCount))
        return false;
    cache.emplace(k, std::move(key));
    return true;
}

void tsCacheReader::evaluateDeformation(const std::vector<float>& times, int loadType, std::vector<float>& out) {
    out.clear();
    if (loadType < 0 || loadType > 2) return;
    const DeformIndex* index = deformIndex();
    if (!index || !index->indexLoaded) return;
    const DeformIndex& d = *index;
    const int32_t numKeys = d.keyCount, numElements = d.deformElementCount;
    if (numKeys == 0 || numElements == 0 || d.vertexCount == 0 || times.size() < size_t(numElements)) return;
    if (loadType == 1) deform_.keyCache.clear();

    // The stream is opened when a key has to be read, only on the file the reader opened
    // (another file at the path leaves error 6, which fails the evaluation), and only when
    // the file still holds the whole section the index describes, so nothing is read or
    // allocated past its end.
    Stream stream;
    bool streamTried = false;
    auto openStream = [&]() -> std::FILE* {
        if (streamTried) return stream.f;
        streamTried = true;
        std::FILE* f = openForReading(false);
        if (!f) return nullptr;
        stream.f = f;
        const int64_t end = int64_t(deformDataOffset_) + Layout(d).sectionBytes();
        if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) < end) {
            std::fclose(f);
            stream.f = nullptr;
        }
        return stream.f;
    };
    const bool sorted = std::is_sorted(d.keySamples.begin(), d.keySamples.end());
    const int32_t numSamples = header_->numSamples, records = d.recordCount;
    out.reserve(size_t(d.vertexCount) * 3);

    if (loadType == 1) {
        // Nothing is kept: each element's part of its two keys is read straight from the file.
        std::FILE* f = openStream();
        if (!f) return;
        const DeformSectionHeader layout = Layout(d);
        const int64_t keyBytes = layout.keyBytes(),
                      keysStart = int64_t(deformDataOffset_) + layout.keysOffset();
        std::vector<float> a, b;
        int64_t vertex = 0;
        auto readPart = [&](int key, int32_t verts, std::vector<float>& dst) {
            dst.resize(size_t(verts) * 3);
            return std::fseek(f, long(keysStart + key * keyBytes + vertex * kPointBytes), SEEK_SET) == 0 &&
                   std::fread(dst.data(), kPointBytes, size_t(verts), f) == size_t(verts);
        };
        for (int32_t e = 0; e < numElements; ++e) {
            const int32_t verts = d.elementVertexCounts[size_t(e)];
            const Bracket br = BracketKeys(times[size_t(e)], numSamples, records, d.keySamples, sorted);
            if (!readPart(br.i0, verts, a) || (br.i1 != br.i0 && !readPart(br.i1, verts, b))) {
                out.clear();
                return;
            }
            AppendBlend(out, a.data(), br.i1 != br.i0 ? b.data() : a.data(), size_t(verts) * 3, br.t);
            vertex += verts;
        }
        return;
    }

    auto ensureKey = [&](int k) {
        if (deform_.keyCache.count(k)) return true;
        std::FILE* f = openStream();
        return f && readDeformKey(f, k);
    };
    if (int(deform_.keyCache.size()) < numKeys) {
        if (loadType == 2) {
            for (int k = 0; k < numKeys; ++k)
                if (!ensureKey(k)) return;
        } else {
            for (int32_t e = 0; e < numElements; ++e) {
                const Bracket br = BracketKeys(times[size_t(e)], numSamples, records, d.keySamples, sorted);
                if (!ensureKey(br.i0) || !ensureKey(br.i1)) return;
            }
        }
    }

    size_t offset = 0;
    for (int32_t e = 0; e < numElements; ++e) {
        const size_t count = size_t(d.elementVertexCounts[size_t(e)]) * 3;
        const Bracket br = BracketKeys(times[size_t(e)], numSamples, records, d.keySamples, sorted);
        const auto k0 = deform_.keyCache.find(br.i0), k1 = deform_.keyCache.find(br.i1);
        if (k0 == deform_.keyCache.end() || k1 == deform_.keyCache.end()) {
            out.clear();
            return;
        }
        AppendBlend(out, k0->second.data() + offset, k1->second.data() + offset, count, br.t);
        offset += count;
    }
}

} // namespace TesselTools
