#pragma once
// Point caches for the mesh-cache readers of other programs: every frame holds the same
// number of points, in the order of a base mesh written beside it.
//
// PC2 (little-endian throughout):
//   offset 0   char[12]  "POINTCACHE2\0"
//   offset 12  int32     version, 1
//   offset 16  int32     points per sample
//   offset 20  float32   the first sample's frame
//   offset 24  float32   frames between samples
//   offset 28  int32     samples
//   offset 32  samples x points x (float32 x, y, z)
// MDD (big-endian throughout):
//   offset 0   int32     frames
//   offset 4   int32     points per frame
//   offset 8   frames x float32, each frame's time in seconds
//   then       frames x points x (float32 x, y, z)
// The size of either follows from its header alone, which the reader checks first.

#include "host/file_replace.h"
#include "host/math/point3.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tscache {

enum class PointCacheFormat { kPc2, kMdd };

struct PointCacheHeader {
    int32_t points = 0;
    int32_t frames = 0;
    double firstFrame = 0; // scene frame of the first sample
    double step = 1;       // frames between samples
    double fps = 30;       // scene frames per second (MDD's times)
};

// Writes a point cache into a staged file frame by frame, so that a long range is never
// held in memory. Every failure marks the file failed, so that it is never committed.
class PointCacheWriter {
public:
    PointCacheWriter(PointCacheFormat format, StagedFile& file) : format_(format), file_(file) {}
    // False when the counts do not fit the format or the write fails.
    bool begin(const PointCacheHeader& header, std::string& error);
    // One frame of exactly header.points points, in order.
    bool frame(const std::vector<Point3>& points, std::string& error);
    // False unless every frame the header announced was written.
    bool finish(std::string& error);

private:
    bool put(const std::string& bytes, std::string& error);

    PointCacheFormat format_;
    StagedFile& file_;
    PointCacheHeader header_;
    int32_t written_ = 0;
    std::string buf_;
};

// A point cache read back, for tests and checks: the header and every frame. Refuses a file
// whose header does not match its size, before allocating anything for it.
struct PointCacheData {
    PointCacheHeader header;
    std::vector<float> times;                // MDD: seconds per frame; PC2: empty
    std::vector<std::vector<Point3>> frames; // frames x points
};
bool ReadPointCache(PointCacheFormat format, std::string_view bytes, PointCacheData& out, std::string& error);

} // namespace tscache
