// Reading the game's data files without being blocked or raced: the reading itself here
// (image_file.cpp), the few calls that differ by platform in image_file_x11.cpp (Linux) and
// image_file_win32.cpp (Windows).
#pragma once
#include <cstddef>
#include <cstdint>

// True when `path` names a regular file that can be opened for reading. The check never blocks:
// a FIFO or a device named like a file is simply no file.
bool file_is_regular(const char* path);

// The bytes of a file read into memory: `count` bytes, null when nothing was read. Owned by the
// caller, who releases them with file_release.
struct FileBytes {
    std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0; // what was reserved for them
};

// The whole of the regular file `path`, opened once and read once, or no bytes when it is missing,
// is not a regular file, cannot be read, is empty or is larger than `limit` bytes (then nothing of
// it is read: a huge or sparse file costs nothing). A file that shrinks while it is read gives what
// it held; one that grows, the size it had when it was opened. The memory goes back to the system
// when it is released.
FileBytes file_read(const char* path, std::uint64_t limit);
void file_release(FileBytes& file);

// ---- Per platform.

// A descriptor of `path` opened for reading, with the file's size in bytes, or -1 when it is not a
// regular file. The open never blocks, and the kind and size of the file are asked of the descriptor
// itself, so that the file checked is the file read, whatever is renamed over the path meanwhile.
int file_open_regular(const char* path, std::int64_t& size);
// Reads up to `count` bytes: how many were read, 0 at the end of the file, -1 on an error.
std::int64_t file_read_some(int fd, std::uint8_t* into, std::size_t count);
void file_close(int fd);
// Memory for a file's bytes, or null; file_memory_release gives it back to the system at once. Heap
// memory that earlier loads freed is given back to the system before it is reserved.
std::uint8_t* file_memory_reserve(std::size_t size);
void file_memory_release(std::uint8_t* bytes, std::size_t size);
