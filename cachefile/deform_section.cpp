/*
 * Upgrades a finished cache in place to version 3 and puts the deformation keys after its old end.
 * AppendDeformSection opens and closes the file, Append measures it and patches the header, and
 * WriteSection streams the section. The length is measured before anything is written, since it
 * becomes the offset stored in the header. Failures come back as a code, with errno carrying the
 * reason where a system call failed.
 */
#include "cachefile/deform_section.h"

#include "cachefile/cache_error.h"
#include "cachefile/format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <limits>

namespace TesselTools {

using namespace format;

namespace {

static_assert(sizeof(Point3) == kPointBytes, "key positions are written by copying 12-byte records");

// The section at the stream's position: its head, the element vertex counts and the key
// samples in one write, then every key from its own positions.
bool WriteSection(std::FILE* f, const DeformSection& section) {
    if (section.empty()) return true;
    const DeformSectionHeader head{section.recordCount, int32_t(section.keys.size()), section.vertexCount,
                                   int32_t(section.vertexCounts.size())};
    std::vector<uint8_t> front(size_t(head.keysOffset()));
    head.Encode(front.data());
    uint8_t* p = front.data() + DeformSectionHeader::kBytes;
    for (const int32_t n : section.vertexCounts) {
        StoreI32(p, n);
        p += 4;
    }
    for (const DeformKey& k : section.keys) {
        StoreI32(p, k.keySample);
        p += 4;
    }
    if (std::fwrite(front.data(), front.size(), 1, f) != 1) return false;
    static const Point3 zeros[1024] = {};
    const size_t perKey = size_t(std::max(section.vertexCount, 0));
    for (const DeformKey& k : section.keys) {
        const size_t n = std::min(k.positions.size(), perKey);
        if (n > 0 && std::fwrite(k.positions.data(), kPointBytes, n, f) != n) return false;
        // Pads a short key in blocks of up to 1024 zero points: 2500 missing ones go out as 1024,
        // 1024 and 452.
        for (size_t left = perKey - n; left > 0;) {
            const size_t m = std::min(left, std::size(zeros));
            if (std::fwrite(zeros, kPointBytes, m, f) != m) return false;
            left -= m;
        }
    }
    return true;
}

int Append(std::FILE* f, const DeformSection& section) {
    if (std::fseek(f, 0, SEEK_END) != 0) return kErrFile;
    const long length = std::ftell(f);
    if (length < 0) return kErrFile;
    if (length < kHeaderArea) {
        errno = 0; // not a cache: no call failed
        return kErrInvalidCache;
    }
    if (length > std::numeric_limits<int32_t>::max()) {
        errno = EFBIG; // the section's offset would not fit its 32 bits
        return kErrFile;
    }
    // Encoded whole in memory, but only the version byte and the two offset copies are written
    // from it, so the other header bytes in the file stay as they were.
    uint8_t header[kHeaderSizeV3] = {};
    Version3Header{int32_t(length)}.Encode(header);
    const size_t offsets = kHeaderSizeV3 - kOffDeformCopy; // both copies of the offset
    // Each step runs only if the one before succeeded, so errno still belongs to the first
    // failure; fflush brings out buffered write errors while they can still be reported that way.
    const bool ok = std::fseek(f, kOffVersion, SEEK_SET) == 0 &&
                    std::fwrite(header + kOffVersion, 1, 1, f) == 1 &&
                    std::fseek(f, kOffDeformCopy, SEEK_SET) == 0 &&
                    std::fwrite(header + kOffDeformCopy, 1, offsets, f) == offsets &&
                    std::fseek(f, length, SEEK_SET) == 0 && WriteSection(f, section) && std::fflush(f) == 0;
    return ok ? kErrNone : kErrFile;
}

} // namespace

int AppendDeformSection(const DeformSection& section, const std::filesystem::path& cachePath) {
    errno = 0;
    std::FILE* f = std::fopen(cachePath.c_str(), "r+b");
    if (!f) return kErrFileNotFound;
    const int code = Append(f, section);
    // fclose may overwrite errno, so the reason for an earlier failure is saved across it.
    const int reason = errno;
    const bool closed = std::fclose(f) == 0;
    if (code != kErrNone) {
        errno = reason;
        return code;
    }
    return closed ? kErrNone : kErrFile;
}

} // namespace TesselTools
