/*
 * Plays a range of frames and writes their points to a point cache, with a base mesh and, on
 * request, a cache of velocities beside it. The output files are staged in one FileReplacement and
 * committed at the end, so a failure or a cancellation during the loop returns before anything is
 * replaced. Each pass builds a frame, collects its points in the element layout taken at the first
 * frame, and appends them. The first pass also writes the headers and the whole base mesh, since
 * the point count is not known earlier.
 */
#include "apps/tscache/point_cache_export.h"

#include "apps/tscache/element_points.h"
#include "apps/tscache/mesh_export.h"
#include "apps/tscache/progress_bar.h"
#include "cachefile/long_operation.h"

#include <iostream>
#include <optional>

namespace tscache {

using namespace TesselTools;

namespace {

// The source mesh with every vertex where the first frame puts it and no face hidden: the
// mesh the point cache moves.
Mesh BaseMesh(const tsCacheReader& reader, bool boxMode, const std::vector<Point3>& points) {
    Mesh base = boxMode ? reader.boxMesh() : reader.fullMesh();
    // The faces keep their vertex indices, so the points must be in the mesh's own vertex order.
    base.verts = points;
    for (Face& f : base.faces) f.SetHide(false);
    return base;
}

std::vector<MeshElement> AllElements(const std::vector<ElementRange>& layout) {
    std::vector<MeshElement> out;
    for (size_t i = 0; i < layout.size(); ++i)
        out.push_back({layout[i].name, uint32_t(layout[i].firstFace), uint32_t(layout[i].numFaces), uint32_t(i)});
    return out;
}

// The headers of the caches, and the base mesh with the first frame's points.
bool Begin(const tsCacheReader& reader, bool boxMode, const std::vector<ElementRange>& layout,
           const std::vector<Point3>& points, const PointCacheHeader& header, PointCacheWriter& cache,
           PointCacheWriter* velocity, StagedFile& baseFile, std::string& error) {
    // The caller clamps the header's count to INT32_MAX, so only the vector's real size can show
    // that there are too many.
    if (points.size() > size_t(INT32_MAX)) {
        error = "too many points for a point cache";
        return false;
    }
    // Both caches get the same header, so each velocity frame must hold as many entries as the
    // point frame beside it.
    if (!cache.begin(header, error) || (velocity && !velocity->begin(header, error))) return false;
    ExportExtras extras;
    extras.elements = AllElements(layout);
    extras.objGroups = true;
    extras.hiddenFaces = true;
    return WriteObjFile(BaseMesh(reader, boxMode, points), baseFile, error, extras) && baseFile.complete();
}

// An empty error means that the reason lies with the staged files, whose own text is printed
// instead. The bar is ended first so that the message starts on a new line.
int Fail(ProgressBar& bar, const std::string& error, const FileReplacement& files) {
    bar.finish();
    std::cerr << "tscache: " << (error.empty() ? files.errorText() : error) << '\n';
    return kExitCacheError;
}

} // namespace

std::filesystem::path BaseMeshPath(const std::filesystem::path& out) {
    std::filesystem::path p = out;
    return p.replace_extension(".obj");
}

std::filesystem::path VelocityPath(const std::filesystem::path& out) {
    // The parts are joined with +=, which adds no separator, and the folder is kept:
    // "out/shot.pc2" gives "out/shot_velocity.pc2".
    std::filesystem::path name = out.stem();
    name += "_velocity";
    name += out.extension();
    std::filesystem::path p = out;
    return p.replace_filename(name);
}

int ExportPointCache(PlaybackSession& session, tsCacheReader& reader, PointCacheFormat format,
                     const PointCacheRange& range, const std::filesystem::path& out, bool velocities) {
    tsCache_obj& obj = *session.object;
    ProgressBar bar("Exporting " + std::to_string(range.count) + " frames");
    // All files are one output: they replace the old ones together, once all are complete.
    LongOperationGuard guard;
    guard.begin();
    FileReplacement files;
    StagedFile* cacheFile = files.stage(out);
    StagedFile* baseFile = files.stage(BaseMeshPath(out));
    StagedFile* velocityFile = velocities ? files.stage(VelocityPath(out)) : nullptr;
    // A null velocityFile also means that no velocities were asked for, so the flag is needed to
    // tell that from a failed staging.
    if (!cacheFile || !baseFile || (velocities && !velocityFile)) return Fail(bar, "", files);
    PointCacheWriter cache(format, *cacheFile);
    std::optional<PointCacheWriter> velocity;
    if (velocityFile) velocity.emplace(format, *velocityFile);

    std::vector<ElementRange> layout;
    std::vector<Point3> points, moving;
    std::string error;
    for (long k = 0; k < range.count; ++k) {
        // The same formula as the MDD time table in PointCacheWriter::begin, so the stored times
        // match the frames played: first 10 and step 0.5 give 11.5 for k = 3.
        const double frame = range.first + double(k) * range.step;
        const TimeValue t = session.FrameToTicks(frame);
        if (!session.Build(t)) return ReportCacheError(reader, false);
        // Taken once and reused, so that a point keeps its index through all frames; a played mesh
        // that no longer fits the layout ends the export below.
        if (k == 0) layout = SourceLayout(reader, obj.playbackState().settings.boxMode);
        if (velocity && !Velocities(session, reader, t, layout, moving)) return ReportCacheError(reader, false);
        if (!FixedPoints(obj, reader, layout, points)) return Fail(bar, "the played mesh does not match the cache's elements", files);
        if (k == 0) {
            const PointCacheHeader header{int32_t(std::min<size_t>(points.size(), INT32_MAX)), int32_t(range.count),
                                          range.first, range.step, double(session.scene.GetFrameRate())};
            const bool boxMode = obj.playbackState().settings.boxMode;
            if (!Begin(reader, boxMode, layout, points, header, cache, velocity ? &*velocity : nullptr, *baseFile, error))
                return Fail(bar, error, files);
        }
        if (!cache.frame(points, error) || (velocity && !velocity->frame(moving, error))) return Fail(bar, error, files);
        // Frame k is already written here, hence k + 1: the last pass reports the full count and
        // the bar reaches 100 %.
        bar.update(uint64_t(k + 1), uint64_t(range.count));
        if (!guard.poll()) {
            bar.finish();
            std::cerr << "tscache: Operation cancelled. Nothing written\n";
            return kExitCacheError;
        }
    }
    // Both counts are checked before the commit, so a cache shorter than its header says does not
    // replace an old file.
    if (!cache.finish(error) || (velocity && !velocity->finish(error))) return Fail(bar, error, files);
    bar.finish();
    // The commit polls the guard as well, so a cancellation can still arrive here; cancelled()
    // tells it from a file error.
    if (!files.commit([&guard] { return guard.poll(); })) {
        std::cerr << "tscache: " << (files.cancelled() ? "Operation cancelled. Nothing written" : files.errorText())
                  << '\n';
        return kExitCacheError;
    }
    std::cerr << "wrote " << range.count << (range.count == 1 ? " frame" : " frames") << " of " << points.size()
              << " points to " << out.string() << ", the base mesh to " << BaseMeshPath(out).string();
    if (velocity) std::cerr << ", velocities to " << VelocityPath(out).string();
    std::cerr << '\n';
    return kExitOk;
}

} // namespace tscache
