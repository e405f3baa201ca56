// Timing shared by the find benchmarks: a span of the steady clock, and a
// peer command run to the end with its output thrown away.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

inline double seconds_of(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double time_command(const char *const argv[])
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    return seconds_of(start);
}
