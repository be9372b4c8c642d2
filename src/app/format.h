// printf-style formatting into a heap buffer of the text's own length, measured first.
#pragma once
#include <cstdarg>

// The whole text of `format` applied to `args`, in a buffer from the standard heap allocator that
// the caller frees; null when the C library cannot apply the format (an unencodable wide string) or
// no memory is left. `length` receives the text's length, negative when the format cannot be
// applied. `args` is left unread (the caller may still va_copy and use it).
char* format_new(int& length, const char* format, std::va_list args);
