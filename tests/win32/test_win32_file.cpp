// The Windows side of the data file layer: a file is read as the bytes it holds. A text-mode open
// would turn "\r\n" into "\n" and stop at the first "\x1a" (the end-of-file mark of text mode).
#include "app/image_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(WindowsFileLayer, ReadsEveryByteOfAFileWithLineEndsAndTheTextEndMark) {
    char dir[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
    ASSERT_NE(GetTempFileNameA(dir, "vel", 0, path), 0u);

    // Line ends of both kinds, the end mark in the middle and at the end, then every byte value.
    std::string content = "BM\r\n\n\r\x1a\r\n tail \x1a";
    for (int byte = 0; byte < 256; ++byte) {
        content += static_cast<char>(byte);
    }
    content += "\r\n\x1a";
    FILE* out = std::fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), out), content.size());
    ASSERT_EQ(std::fclose(out), 0);

    FileBytes file = file_read(path, 1 << 20);
    ASSERT_NE(file.bytes, nullptr);
    const std::string read(reinterpret_cast<const char*>(file.bytes), file.count);
    file_release(file);
    DeleteFileA(path);
    EXPECT_EQ(read.size(), content.size());
    EXPECT_TRUE(read == content) << "the bytes read differ from the file's";
}

} // namespace
