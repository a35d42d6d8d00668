// The peak memory of a sweep, as a ratio to the size of the cache file. Each sweep runs in a
// child process of its own (this program started again with --child), so that its peak is
// not that of the parent, which lays the caches out in memory before writing them.

#include "bench/sweep_cache.h"
#include "cachefile/reader.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; RunChild hands it to the child as its environment.
extern char** environ;

using namespace TesselTools;
using tsbench::Motion;

namespace {

constexpr int kStream = 0, kPreLoad = 2;

// The process's peak resident set so far, in bytes.
long long PeakResident() {
    // The line holds a label, blanks and a count in kB. Skipping the 6 characters of the label
    // lets stoll pass the blanks and stop at the unit, so 2000 kB gives 2,048,000 bytes. Without
    // such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// Child: opens the cache, plays every frame of the sweep and prints its peak before and after.
int Child(const char* path, int elements, int loadType, bool interpolate) {
    // Taken before the reader exists, because a peak does not go down again and a later reading
    // would include the cache.
    const long long before = PeakResident();
    tsCacheReader reader(path);
    if (!reader.isLoaded() || (loadType == kPreLoad && !reader.preloadAllSamples())) return 1;
    CachePlayState state;
    state.elements.resize(size_t(elements));
    state.settings.interpolate = interpolate;
    state.settings.notPlaying = false;
    MeshBuildOptions options;
    options.loadType = loadType;
    Mesh out;
    MeshAssembly assembly;
    std::vector<Matrix3> hidden;
    for (int f = 0; f < tsbench::kSweepSamples; ++f) {
        tsbench::PlaceAtFrame(state, f);
        hidden.clear();
        // The flag is true on the first frame alone, which builds the topology; the later frames
        // just move the pieces.
        if (!reader.buildMesh(out, assembly, hidden, state, options, f == 0)) return 1;
    }
    // These two numbers are the child's whole answer, and RunChild parses them from the start of
    // the output. Other text printed to stdout before them would make the parse fail.
    std::printf("%lld %lld\n", before, PeakResident());
    return 0;
}

bool RunChild(const std::string& path, int elements, int loadType, bool interpolate, long long& before,
              long long& peak) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the write end of the pipe, and the read end, which is the
    // parent's, is closed in it.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The argument array points into these strings, so they need names that outlive the spawn
    // call.
    const std::string e = std::to_string(elements), l = std::to_string(loadType), b = interpolate ? "1" : "0";
    std::vector<char*> argv{const_cast<char*>("bench_sweep_memory"), const_cast<char*>("--child"),
                            const_cast<char*>(path.c_str()), const_cast<char*>(e.c_str()),
                            const_cast<char*>(l.c_str()), const_cast<char*>(b.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end, or the read loop would not see the end of the
    // output after the child exits.
    close(fds[1]);
    char text[128] = {};
    size_t got = 0;
    // Reads until the end of the output or 127 bytes, leaving the last byte of the zeroed buffer
    // as the terminator for sscanf.
    for (ssize_t n; got + 1 < sizeof text && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0;) got += size_t(n);
    close(fds[0]);
    int status = 0;
    // The spawn result is tested first, so waitpid is not called without a child. A child killed
    // by a signal or returning nonzero counts as failed.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text, "%lld %lld", &before, &peak) == 2;
}

} // namespace

int main(int argc, char** argv) {
    // Six arguments are the program, the switch, path, element count, load type and blend flag, in
    // the order RunChild lays them out.
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::strcmp(argv[5], "1") == 0);
    std::printf("Peak memory of a sweep (the whole process) against the size of the cache file:\n");
    int failed = 0;
    for (const tsbench::SweepShape& shape : {tsbench::kLargePieces, tsbench::kSmallPieces, tsbench::kManyPieces}) {
        // The parent makes the file and the child gets its path, so the child's peak leaves out
        // the making.
        const std::string path = tsbench::SweepFile(shape, Motion::Rigid);
        const double size = double(tsCacheReader(path).fileSize());
        for (int load : {kStream, kPreLoad})
            for (bool blend : {true, false}) {
                long long before = 0, peak = 0;
                const char* what = load == kStream ? "stream" : "preload";
                if (!RunChild(path, shape.elements, load, blend, before, peak)) {
                    std::printf("  %-10s %-8s %-9s failed\n", shape.name, what, blend ? "blend" : "no_blend");
                    ++failed;
                    continue;
                }
                // MB here means 1e6 bytes: a peak of 300 MB on a file of 100 MB prints 3.00.
                std::printf("  %-10s %-8s %-9s peak %8.1f MB / file %8.1f MB = %5.2f  (at start %.1f MB)\n", shape.name,
                            what, blend ? "blend" : "no_blend", double(peak) / 1e6, size / 1e6, double(peak) / size,
                            double(before) / 1e6);
            }
    }
    return failed == 0 ? 0 : 1;
}
