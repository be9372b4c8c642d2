// For fuzz targets: the program's fatal_error replaced by a recorder, so that an input whose outcome
// is a fatal error (an acceptable outcome for hostile input) does not end the fuzzing process.
//
// The real fatal_error (src/app/fatal.cpp) writes the message, shows the error box and exits; a fuzz
// target that defines fatal_error itself links instead of that object file (it holds nothing else),
// which is what this header does: include it in exactly one file of the target. Around each call into
// the program the target arms `fatal_jump` with setjmp; fatal_error then stores the formatted message
// in `fatal_message` and jumps back. The frames it jumps over are the program's C-style code, which
// holds no objects with destructors. Outside an armed call a fatal error is a finding: it aborts.
#pragma once
#include "app/fatal.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

std::jmp_buf* fatal_jump = nullptr;
std::string fatal_message;

void fatal_error(const char* format, ...) {
    char text[4096];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (fatal_jump == nullptr) {
        std::fprintf(stderr, "fatal error outside an armed call: %s\n", text);
        std::abort();
    }
    fatal_message = text;
    std::jmp_buf* target = fatal_jump;
    fatal_jump = nullptr;
    std::longjmp(*target, 1);
}

// True when a fatal message says something: printable text of some length.
inline bool fatal_message_is_clear(const std::string& message) {
    if (message.size() < 10) {
        return false;
    }
    for (unsigned char c : message) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}
