#pragma once
// Runs a case of a benchmark in a fresh process (this program started again with the given
// arguments), so that the peak resident memory reported is that case's alone. The child prints
// its time in milliseconds on standard output (negative when it failed) and exits 0. A run
// that failed is counted: the benchmark's exit status says whether any did.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    bool ok = false;
    double ms = 0;
    double peakMiB = 0;
};

// Runs of this process that failed (runChild, or a case the benchmark could not prepare).
inline int& failedRuns()
{
    static int count = 0;
    return count;
}

// The benchmark's exit status: 1 when any run failed.
inline int exitStatus() { return failedRuns() == 0 ? 0 : 1; }

inline ChildResult runChild(const std::vector<std::string>& arguments)
{
    ChildResult result;
    int out[2];
    if (::pipe(out) != 0) {
        ++failedRuns();
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv("/proc/self/exe", argv.data());
        std::_Exit(127);
    }
    ::close(out[1]);
    char text[64] = {};
    std::size_t got = 0;
    for (ssize_t n; got + 1 < sizeof text && (n = ::read(out[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        ++failedRuns();
        return result;
    }
    result.ms = std::atof(text);
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && result.ms >= 0;
    if (!result.ok)
        ++failedRuns();
    return result;
}

} // namespace bench
