/*
 * Reads a file whole through the per-platform calls, into memory sized by what the open descriptor
 * reported; the descriptor is closed before returning, while the bytes stay until file_release.
 */
#include "app/image_file.h"

bool file_is_regular(const char* path) {
    std::int64_t size = 0;
    const int fd = file_open_regular(path, size);
    if (fd < 0) {
        return false;
    }
    file_close(fd);
    return true;
}

FileBytes file_read(const char* path, std::uint64_t limit) {
    FileBytes file;
    std::int64_t size = 0;
    const int fd = file_open_regular(path, size);
    if (fd < 0) {
        return file;
    }
    if (size > 0 && static_cast<std::uint64_t>(size) <= limit) {
        file.capacity = static_cast<std::size_t>(size);
        file.bytes = file_memory_reserve(file.capacity);
    }
    // One read may return less than asked: 100 bytes may arrive as 60, then 40.
    while (file.bytes != nullptr && file.count < file.capacity) {
        const std::int64_t n = file_read_some(fd, file.bytes + file.count, file.capacity - file.count);
        if (n <= 0) {
            break;
        }
        file.count += static_cast<std::size_t>(n);
    }
    file_close(fd);
    if (file.bytes == nullptr) {
        file = FileBytes{};
    }
    return file;
}

// Released by capacity, the size reserved, since count is smaller after a short read; the reset
// makes a second call do nothing.
void file_release(FileBytes& file) {
    if (file.bytes != nullptr) {
        file_memory_release(file.bytes, file.capacity);
    }
    file = FileBytes{};
}
