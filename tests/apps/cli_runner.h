#pragma once
// Runs the tscache executable the way a user or a script does and captures what it says.

#include <string>
#include <vector>

namespace tstest {

struct CliResult {
    int status = -1;
    std::string out, err;
};

// Runs tscache with the arguments (each passed as one word, no shell expansion).
CliResult RunTscache(const std::vector<std::string>& args);

// tscache running in the background, for tests that change its files while it runs.
class BackgroundTscache {
public:
    explicit BackgroundTscache(const std::vector<std::string>& args);
    ~BackgroundTscache(); // waits for the run when wait() was not called
    BackgroundTscache(const BackgroundTscache&) = delete;
    BackgroundTscache& operator=(const BackgroundTscache&) = delete;

    // True once the program has ended (it is not reaped before wait()).
    bool ended() const;
    // Reads what it says until it ends and returns its exit status.
    CliResult wait();

private:
    int pid_ = -1, out_ = -1, err_ = -1;
    bool waited_ = false;
};

} // namespace tstest
