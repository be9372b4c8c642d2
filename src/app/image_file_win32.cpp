// Windows side of the image file layer.
#include "app/image_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>

// Windows keeps pipes and devices out of the file system's names, so a plain open cannot block.
int file_open_regular(const char* path, std::int64_t& size) {
    const int fd = ::_open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return -1;
    }
    struct _stat64 info;
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        return -1;
    }
    size = static_cast<std::int64_t>(info.st_size);
    return fd;
}

std::int64_t file_read_some(int fd, std::uint8_t* into, std::size_t count) {
    const unsigned chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
    return ::_read(fd, into, chunk);
}

void file_close(int fd) {
    ::_close(fd);
}

// Blocks this large come straight from the system and go back to it when freed.
std::uint8_t* file_memory_reserve(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size));
}

void file_memory_release(std::uint8_t* bytes, std::size_t) {
    std::free(bytes);
}
