#include "tests/apps/cli_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tstest {

namespace {
std::string Drain(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
    return s;
}
} // namespace

BackgroundTscache::BackgroundTscache(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        std::vector<char*> argv{const_cast<char*>(TSCACHE_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TSCACHE_EXE, argv.data());
        _exit(127);
    }
    close(out[1]), close(err[1]);
    pid_ = pid, out_ = out[0], err_ = err[0];
}

BackgroundTscache::~BackgroundTscache() {
    if (!waited_) wait();
}

bool BackgroundTscache::ended() const {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

CliResult BackgroundTscache::wait() {
    waited_ = true;
    CliResult r;
    // stderr output stays small; read stdout first, then stderr.
    r.out = Drain(out_);
    r.err = Drain(err_);
    close(out_), close(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

CliResult RunTscache(const std::vector<std::string>& args) { return BackgroundTscache(args).wait(); }

} // namespace tstest
