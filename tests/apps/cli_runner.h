#pragma once
// Runs the tscache executable the way a user or a script does and captures what it says.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tstest {

struct CliResult {
    int status = -1; // the exit status, or 128 + the signal that ended the process
    std::string out, err;
};

struct CliConditions {
    // A full disk, without root: no file may grow past this many bytes (RLIMIT_FSIZE, with
    // SIGXFSZ ignored so that the write fails with EFBIG). 0: no limit.
    uint64_t fileSizeLimit = 0;
    // Ctrl-C: SIGINT as soon as anything in this folder is created, opened or changed, which
    // is the moment writing begins when the inputs lie elsewhere. Empty: none.
    std::filesystem::path interruptOnWriteIn;
    // A program (found on PATH) that runs tscache, with its own arguments: {"strace", "-o",
    // "log", "--"}. Empty: tscache itself.
    std::vector<std::string> runUnder;
    // Caps the program's address space in bytes, so that a run that would take more fails
    // instead of filling the machine; sanitizer builds, which reserve large address ranges
    // of their own, run without it. 0: no cap.
    uint64_t memoryLimit = 0;
};

// Runs tscache with the arguments (each passed as one word, no shell expansion).
CliResult RunTscache(const std::vector<std::string>& args, const CliConditions& conditions = {});

// tscache running in the background, for tests that change its files while it runs.
class BackgroundTscache {
public:
    explicit BackgroundTscache(const std::vector<std::string>& args, const CliConditions& conditions = {});
    ~BackgroundTscache(); // waits for the run when wait() was not called
    BackgroundTscache(const BackgroundTscache&) = delete;
    BackgroundTscache& operator=(const BackgroundTscache&) = delete;

    // True once the program has ended (it is not reaped before wait()).
    bool ended() const;
    // Reads what it says until it ends and returns its exit status.
    CliResult wait();

private:
    int pid_ = -1, out_ = -1, err_ = -1, watch_ = -1;
    bool waited_ = false;
};

} // namespace tstest
