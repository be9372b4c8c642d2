#include "app/image_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Opened plainly, a FIFO waits for a writer (for good, if none comes) and some devices for a
// carrier: the open does not block, and O_NONBLOCK is cleared again before anything is read.
int file_open_regular(const char* path, std::int64_t& size) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::int64_t>(info.st_size);
    return fd;
}

std::int64_t file_read_some(int fd, std::uint8_t* into, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, into, count);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

void file_close(int fd) {
    ::close(fd);
}

// Mapped rather than taken from the heap: a large heap block, once freed, can stay resident in the
// heap, and the surfaces made after it would be counted on top of it. The surfaces of an earlier load
// can be such blocks themselves (once a large mapped block has been freed, the C library takes blocks
// up to its size from the heap and keeps up to twice that free there), so what the heap holds free is
// given back first: a load starts from the memory the program actually uses.
std::uint8_t* file_memory_reserve(std::size_t size) {
    ::malloc_trim(0);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

void file_memory_release(std::uint8_t* bytes, std::size_t size) {
    ::munmap(bytes, size);
}
