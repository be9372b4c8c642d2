// The frames a program draws, noted by the fault-script preload (VELMORA_FRAME_NOTE) for a test that
// waits on them from another process: the size of the last video mode set or frame drawn, and how
// many frames in a row were drawn at that size (0 right after a mode was set), in one 64-bit word of
// a shared file, stored and loaded whole, so that the reader never sees half of a note.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace frame_note {

using Note = std::uint64_t; // width in bits 48-63, height in bits 32-47, frames in a row in bits 0-31

struct Seen {
    unsigned width = 0;
    unsigned height = 0;
    std::uint32_t in_a_row = 0; // frames drawn at this size since the mode was set or the size was different
};

// The note in the file at `path`, made if need be, mapped shared with every other mapping of it (a
// new file holds 0x0, no frames); null when it cannot be mapped.
inline Note* map(const char* path) {
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    void* at = MAP_FAILED;
    struct stat file {};
    if (fstat(fd, &file) == 0 && (file.st_size >= static_cast<off_t>(sizeof(Note)) || ftruncate(fd, sizeof(Note)) == 0)) {
        at = mmap(nullptr, sizeof(Note), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<Note*>(at);
}

inline void unmap(Note* note) {
    if (note != nullptr) {
        munmap(note, sizeof(Note));
    }
}

// Notes a frame drawn at `width` x `height`.
inline Note size_bits(int width, int height) {
    return (Note{static_cast<std::uint16_t>(width)} << 48) | (Note{static_cast<std::uint16_t>(height)} << 32);
}

inline void write(Note& note, int width, int height) {
    std::atomic_ref<Note> word(note);
    const Note was = word.load(std::memory_order_relaxed);
    const Note size = size_bits(width, height);
    const auto in_a_row = static_cast<std::uint32_t>(was);
    const Note count = (was & ~Note{0xFFFFFFFF}) == size && in_a_row != UINT32_MAX ? Note{in_a_row} + 1 : 1;
    word.store(size | count, std::memory_order_release);
}

// Notes a video mode set at `width` x `height`: no frame drawn at it yet.
inline void mode_set(Note& note, int width, int height) {
    std::atomic_ref<Note>(note).store(size_bits(width, height), std::memory_order_release);
}

inline Seen read(Note& note) {
    const Note now = std::atomic_ref<Note>(note).load(std::memory_order_acquire);
    return {static_cast<unsigned>(now >> 48), static_cast<unsigned>((now >> 32) & 0xFFFF), static_cast<std::uint32_t>(now)};
}

} // namespace frame_note
