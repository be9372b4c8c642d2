// The command script that drives the scripted pads of the preload libraries (vpad_preload.cpp on the
// compatibility layer, evdev_pad_preload.cpp on the classic library): lines read from the FIFO that
// VELMORA_VPAD_FIFO names, without blocking, and parsed. Header-only and free of gtest.
//
// Commands, one per line (pad, control and value in decimal):
//   axis PAD AXIS VALUE     VALUE from -32768 to 32767
//   button PAD BUTTON 0|1
//   hat PAD HAT VALUE       VALUE from 0 to 15: 1 up, 2 right, 4 down, 8 left, 0 centred
// A line that cannot be applied is reported on standard error, where the tests look for it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <sstream>
#include <string>

namespace pad_script {

inline void complain(const char* who, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", who, what.c_str());
    std::fflush(stderr);
}

// The pad count the preload makes (VELMORA_VPAD_COUNT, default 1).
inline int pad_count() {
    const char* text = std::getenv("VELMORA_VPAD_COUNT");
    return text != nullptr ? std::atoi(text) : 1;
}

enum class Control { axis, button, hat };

struct Command {
    Control control = Control::axis;
    int pad = 0;
    int index = 0;
    int value = 0;
};

// A command of a line: known words and values in range, pad below `pads`; none otherwise.
inline std::optional<Command> parse(const std::string& line, int pads) {
    std::istringstream words(line);
    std::string what;
    long pad = -1, index = -1, value = 0;
    if (!(words >> what >> pad >> index >> value) || pad < 0 || pad >= pads || index < 0) {
        return std::nullopt;
    }
    Command command{Control::axis, static_cast<int>(pad), static_cast<int>(index), static_cast<int>(value)};
    if (what == "axis" && value >= -32768 && value <= 32767) {
        command.control = Control::axis;
    } else if (what == "button" && (value == 0 || value == 1)) {
        command.control = Control::button;
    } else if (what == "hat" && value >= 0 && value <= 15) {
        command.control = Control::hat;
    } else {
        return std::nullopt;
    }
    return command;
}

// The lines of the FIFO, taken without waiting.
class Fifo {
  public:
    // Opens the FIFO of VELMORA_VPAD_FIFO (nothing to read without one).
    explicit Fifo(const char* who) {
        if (const char* path = std::getenv("VELMORA_VPAD_FIFO")) {
            fd_ = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) {
                complain(who, std::string("cannot open ") + path);
            }
        }
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    // The next complete, non-blank line that has arrived so far.
    std::optional<std::string> next() {
        read_available();
        if (pending_.empty()) {
            return std::nullopt;
        }
        std::string line = pending_.front();
        pending_.pop_front();
        return line;
    }

  private:
    void read_available() {
        if (fd_ < 0) {
            return;
        }
        char chunk[512];
        ssize_t n = 0;
        while ((n = read(fd_, chunk, sizeof chunk)) > 0) {
            partial_.append(chunk, static_cast<std::size_t>(n));
        }
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            std::string line = partial_.substr(0, end);
            partial_.erase(0, end + 1);
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                pending_.push_back(line);
            }
        }
    }

    int fd_ = -1;
    std::string partial_;
    std::deque<std::string> pending_;
};

} // namespace pad_script
