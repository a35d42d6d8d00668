/*
 * Starts tscache in a child process with both output streams on pipes, and later collects the text
 * and exit status. The constructor sets up the optional watch, forks and applies the limits in the
 * child; wait() may send the interrupt, then drains the pipes, closes them and reaps the child.
 * RunTscache does both steps in one call.
 */
#include "tests/apps/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace tstest {

namespace {
// Reads until end of file or an error. End of file comes once every write end of the pipe is
// closed, the parent's copy included.
std::string Drain(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
    return s;
}

// Waits for the first event of the watch, reading the child's stdout meanwhile (into out)
// so that it never blocks on a full pipe. False when stdout ends first: the child is done.
bool AwaitWrite(int watch, int childOut, std::string& out) {
    for (;;) {
        pollfd fds[2] = {{watch, POLLIN, 0}, {childOut, POLLIN, 0}};
        // A minute with neither output nor an event also gives false; wait() then carries on
        // without sending the interrupt.
        if (poll(fds, 2, 60000) <= 0) return false;
        // Tested before stdout, so a write event wins when both are ready.
        if (fds[0].revents & POLLIN) return true;
        char buf[4096];
        const ssize_t n = read(childOut, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, size_t(n));
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
} // namespace

BackgroundTscache::BackgroundTscache(const std::vector<std::string>& args, const CliConditions& conditions) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    // Watched before the child starts, so that its first write cannot be missed.
    if (!conditions.interruptOnWriteIn.empty()) {
        watch_ = inotify_init1(IN_CLOEXEC);
        if (watch_ < 0 || inotify_add_watch(watch_, conditions.interruptOnWriteIn.c_str(),
                                            IN_CREATE | IN_OPEN | IN_MODIFY | IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify failed");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        if (conditions.fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN); // kept across exec
            const rlimit limit{conditions.fileSizeLimit, conditions.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (conditions.memoryLimit != 0 && !kSanitized) {
            const rlimit cap{conditions.memoryLimit, conditions.memoryLimit};
            setrlimit(RLIMIT_AS, &cap);
        }
        // The pointers refer to strings owned by the caller's vectors, which exec copies. Words of
        // runUnder come first, so {"strace", "--"} runs strace -- tscache and its arguments.
        std::vector<char*> argv;
        for (const std::string& a : conditions.runUnder) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(TSCACHE_EXE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached when exec fails. _exit skips the exit handlers and stdio buffers inherited from
        // the test process.
        _exit(127);
    }
    // Without this the parent would hold the write ends open itself and Drain would wait forever.
    close(out[1]), close(err[1]);
    pid_ = pid, out_ = out[0], err_ = err[0];
}

BackgroundTscache::~BackgroundTscache() {
    if (!waited_) wait();
}

bool BackgroundTscache::ended() const {
    // Zeroed because waitid also returns 0 while the child still runs, leaving si_pid at 0.
    // WNOWAIT keeps the exit status for wait().
    siginfo_t info{};
    return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

CliResult BackgroundTscache::wait() {
    waited_ = true;
    CliResult r;
    if (watch_ >= 0) {
        // The child is not reaped yet, so its process ID cannot have passed to another process.
        if (AwaitWrite(watch_, out_, r.out)) kill(pid_, SIGINT);
        close(watch_);
        watch_ = -1;
    }
    // stderr output stays small; read stdout first, then stderr.
    r.out += Drain(out_);
    r.err = Drain(err_);
    close(out_), close(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    // A run ended by SIGINT, signal 2, gives 130.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

CliResult RunTscache(const std::vector<std::string>& args, const CliConditions& conditions) {
    return BackgroundTscache(args, conditions).wait();
}

} // namespace tstest
