/*
 * Formats in two passes, measuring and then writing, each on its own va_copy because vsnprintf
 * uses up the list it reads.
 */
#include "app/format.h"

#include <cstdio>
#include <cstdlib>

char* format_new(int& length, const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return nullptr;
    }
    // Room for the terminating null: a length of 5 takes 6 bytes.
    const auto size = static_cast<std::size_t>(length) + 1;
    auto* text = static_cast<char*>(std::malloc(size));
    if (text != nullptr) {
        std::va_list write;
        va_copy(write, args);
        std::vsnprintf(text, size, format, write);
        va_end(write);
    }
    return text;
}
