/*
 * Encodes mesh points, one frame at a time, into a staged file in either of two binary layouts,
 * and parses such bytes back. A write runs begin, then frame once per announced frame, then
 * finish: begin keeps the header, and the other two hold the caller to its counts. Encoded bytes
 * gather in one reused buffer and reach the file through put, which turns a failed write into the
 * error text. ReadPointCache works apart from the writer, on bytes in memory, and sizes its
 * vectors only after the counts account for the whole input.
 */
#include "apps/tscache/point_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <system_error>

namespace tscache {

namespace {

constexpr char kPc2Magic[12] = {'P', 'O', 'I', 'N', 'T', 'C', 'A', 'C', 'H', 'E', '2', '\0'};
constexpr size_t kPc2HeaderBytes = 32;
// Frames are handed to the file in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 16;

// The shift fixes the byte order whatever the machine's own: 1 is appended as 01 00 00 00
// little-endian and as 00 00 00 01 big-endian.
void Put32(std::string& s, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 8 * (3 - i) : 8 * i;
        s += static_cast<char>((v >> shift) & 0xFFu);
    }
}

void PutFloat(std::string& s, double v, bool bigEndian) {
    Put32(s, std::bit_cast<uint32_t>(static_cast<float>(v)), bigEndian);
}

uint32_t Get32(std::string_view b, size_t at, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Without the unsigned cast a byte of 0x80 could widen to 0xFFFFFF80 and swamp the other
        // bytes in the OR.
        const uint32_t byte = static_cast<unsigned char>(b[at + size_t(i)]);
        v |= byte << (bigEndian ? 8 * (3 - i) : 8 * i);
    }
    return v;
}

float GetFloat(std::string_view b, size_t at, bool bigEndian) { return std::bit_cast<float>(Get32(b, at, bigEndian)); }

} // namespace

bool PointCacheWriter::put(const std::string& bytes, std::string& error) {
    if (file_.write(bytes)) return true;
    error = "cannot write " + file_.target().string();
    if (file_.error() != 0) error += ": " + std::generic_category().message(file_.error());
    return false;
}

bool PointCacheWriter::begin(const PointCacheHeader& header, std::string& error) {
    header_ = header;
    written_ = 0;
    // Both formats count in int32, and a reader computes points x 12 per frame.
    if (header.points < 0 || header.frames < 1 ||
        int64_t{header.points} * 12 > int64_t{std::numeric_limits<int32_t>::max()}) {
        error = "a point cache holds at most " + std::to_string(std::numeric_limits<int32_t>::max() / 12) +
                " points and at least one frame";
        file_.fail(0);
        return false;
    }
    buf_.clear();
    if (format_ == PointCacheFormat::kPc2) {
        buf_.append(kPc2Magic, sizeof kPc2Magic);
        Put32(buf_, 1, false);
        Put32(buf_, uint32_t(header.points), false);
        PutFloat(buf_, header.firstFrame, false);
        PutFloat(buf_, header.step, false);
        Put32(buf_, uint32_t(header.frames), false);
    } else {
        Put32(buf_, uint32_t(header.frames), true);
        Put32(buf_, uint32_t(header.points), true);
        // Computed from k, so rounding does not add up: first frame 10, step 2 and 30 fps give k =
        // 5 the time 20 / 30 = 0.667 s. The table precedes all points, so the frame count must be
        // known by now, and fps must not be zero.
        for (int32_t k = 0; k < header.frames; ++k)
            PutFloat(buf_, (header.firstFrame + double(k) * header.step) / header.fps, true);
    }
    return put(buf_, error);
}

bool PointCacheWriter::frame(const std::vector<Point3>& points, std::string& error) {
    // Before begin, the default header announces zero frames, so a call then is refused too.
    if (points.size() != size_t(header_.points) || written_ >= header_.frames) {
        error = "a point cache frame of " + std::to_string(points.size()) + " points for " +
                std::to_string(header_.points) + (written_ >= header_.frames ? ", past the last frame" : "");
        file_.fail(0);
        return false;
    }
    const bool big = format_ == PointCacheFormat::kMdd;
    // Encoded in pieces straight into the buffer: a frame of a large cache is many MB.
    constexpr size_t kPiece = kFlushBytes / 12;
    // A piece is 65536 / 12 = 5461 points, so a frame of 12000 goes out as 5461, 5461 and 1078.
    for (size_t at = 0; at < points.size(); at += kPiece) {
        const size_t n = std::min(kPiece, points.size() - at);
        buf_.resize(n * 12);
        char* out = buf_.data();
        for (size_t i = 0; i < n; ++i) {
            const Point3& p = points[at + i];
            for (float v : {p.x, p.y, p.z}) {
                uint32_t bits = std::bit_cast<uint32_t>(v);
                // Swapped only where the format's order differs from the machine's: for MDD a
                // little-endian machine turns 0x3F800000 into 0x0000803F, which lies in memory as
                // 3F 80 00 00.
                if (big != (std::endian::native == std::endian::big))
                    bits = bits >> 24 | (bits >> 8 & 0xFF00u) | (bits << 8 & 0xFF0000u) | bits << 24;
                std::memcpy(out, &bits, 4);
                out += 4;
            }
        }
        if (!put(buf_, error)) return false;
    }
    // Emptied so that the put below does not send the last piece a second time.
    buf_.clear();
    ++written_;
    return put(buf_, error);
}

bool PointCacheWriter::finish(std::string& error) {
    if (written_ == header_.frames) return true;
    error = "a point cache of " + std::to_string(header_.frames) + " frames ended after " + std::to_string(written_);
    file_.fail(0);
    return false;
}

bool ReadPointCache(PointCacheFormat format, std::string_view b, PointCacheData& out, std::string& error) {
    out = {};
    const bool big = format == PointCacheFormat::kMdd;
    const size_t fixed = big ? 8 : kPc2HeaderBytes;
    if (b.size() < fixed || (!big && b.substr(0, 12) != std::string_view(kPc2Magic, 12))) {
        error = "not a point cache";
        return false;
    }
    int64_t points = 0, frames = 0;
    if (big) {
        // Read as signed, so that 0xFFFFFFFF becomes -1 and is refused below instead of passing
        // for a huge count.
        frames = int32_t(Get32(b, 0, true));
        points = int32_t(Get32(b, 4, true));
    } else {
        points = int32_t(Get32(b, 16, false));
        frames = int32_t(Get32(b, 28, false));
        out.header.firstFrame = GetFloat(b, 20, false);
        out.header.step = GetFloat(b, 24, false);
    }
    // Counts from the file are checked against its size before anything is allocated.
    const uint64_t body = uint64_t(b.size() - fixed);
    const uint64_t timeBytes = big && frames > 0 ? uint64_t(frames) * 4 : 0;
    // The min keeps the subtraction from wrapping when the time table alone is longer than the
    // body. A negative point count wraps here, but the sign test below refuses it.
    const uint64_t frameBytes = uint64_t(points) * 12, data = body - std::min(body, timeBytes);
    // Dividing avoids multiplying the two counts, which could overflow 64 bits. With 100 points
    // and 3 frames, 3600 bytes divide by 1200 into exactly 3.
    const bool fits = timeBytes <= body && (frameBytes == 0 ? data == 0 : data % frameBytes == 0 &&
                                                                               data / frameBytes == uint64_t(frames));
    if (points < 0 || frames < 0 || !fits) {
        error = "the point cache's counts do not match its size";
        return false;
    }
    out.header.points = int32_t(points);
    out.header.frames = int32_t(frames);
    // From here the offset moves through times and points without bounds checks; the size test
    // above is what keeps it inside the input.
    size_t at = fixed;
    for (int64_t k = 0; big && k < frames; ++k, at += 4) out.times.push_back(GetFloat(b, at, true));
    out.frames.resize(size_t(frames));
    for (auto& f : out.frames) {
        f.resize(size_t(points));
        for (Point3& p : f) {
            p = {GetFloat(b, at, big), GetFloat(b, at + 4, big), GetFloat(b, at + 8, big)};
            at += 12;
        }
    }
    return true;
}

} // namespace tscache
