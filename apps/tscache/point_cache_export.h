#pragma once
// tscache export --format pc2|mdd: a point cache of the played frames, with the base mesh
// its points move as an OBJ beside it (OUT with the extension .obj: every element's faces
// as a group named after it, the vertices in the cache's point order, placed as at the
// first frame) and, with velocities, a second point cache of the same format and layout
// holding per-vertex velocities in units per second (OUT's stem with "_velocity").

#include "apps/tscache/playback_cli.h"
#include "apps/tscache/point_cache.h"

#include <filesystem>

namespace tscache {

struct PointCacheRange {
    double first = 0, step = 1;
    long count = 1;
};

// The files written beside out.
std::filesystem::path BaseMeshPath(const std::filesystem::path& out);
std::filesystem::path VelocityPath(const std::filesystem::path& out);

// Writes the files, all replacing the old ones together once complete; the exit status,
// after saying on stderr what went wrong or what was written.
int ExportPointCache(PlaybackSession& session, TesselTools::tsCacheReader& reader, PointCacheFormat format,
                     const PointCacheRange& range, const std::filesystem::path& out, bool velocities);

} // namespace tscache
