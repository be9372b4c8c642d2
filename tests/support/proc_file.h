// A file of another process's /proc directory, read whole. The process may end and be reaped while
// the file is read, and a read then fails (ESRCH); the C++ streams throw on that failure, which is
// why this reads with the system calls themselves.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

// The text of /proc/PID/NAME, or as much of it as was read before the process went ("" when it had
// gone already).
inline std::string proc_text(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd < 0) {
        return text;
    }
    char chunk[4096];
    for (ssize_t got = 0; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}
