// The resources of the built program, read back the way Windows reads them: the icon SDL's window
// class loads by name, at every size Windows asks for, with the pixels of the art; the version
// information; the manifest, which Windows must accept as an activation context.
//
// The program is velmora.exe beside this test, or the one named by VELMORA_WINDOWS_PROGRAM (the
// program of the players' zip).
#include "desktop_icon.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The named program wins, and an empty variable counts as unset. Otherwise the test's own file
// name is replaced: C:\out\test.exe gives C:\out\velmora.exe. With no separator in the path, npos
// + 1 wraps to 0 and the bare name is left.
std::string program_path() {
    if (const char* named = std::getenv("VELMORA_WINDOWS_PROGRAM"); named != nullptr && *named != '\0') {
        return named;
    }
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + "velmora.exe";
}

// Each test maps the program afresh and reads its resources through the module handle held here.
class ProgramResources : public ::testing::Test {
  protected:
    void SetUp() override {
        module =
            LoadLibraryExA(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "cannot load " << program_path() << ": error " << GetLastError();
    }
    void TearDown() override {
        // TearDown also runs after the fatal assertion in SetUp, when there is no module to free.
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    // The bytes of a resource, empty when there is none.
    std::string resource(const char* name, const char* type) const {
        // Each step passes a null on to the next, so a missing resource ends as an empty string.
        // The bytes belong to the module; the returned string is a copy with an explicit size, so
        // zero bytes inside it survive.
        HRSRC found = FindResourceA(module, name, type);
        HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        return bytes != nullptr ? std::string(static_cast<const char*>(bytes), SizeofResource(module, found)) : "";
    }
    HMODULE module = nullptr;
};

// An icon directory entry as the group icon resource stores it.
#pragma pack(push, 2)
struct GroupIconEntry {
    // With the packing of 2 an entry takes 14 bytes; default alignment would pad it to 16 and
    // every entry after the first would be read from the wrong place. A width or height of 256
    // does not fit a byte and is stored as 0.
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

TEST_F(ProgramResources, TheWindowClassIconHoldsEverySizeWithThePixelsOfTheArt) {
    const std::string group = resource("SDL_app", MAKEINTRESOURCEA(14)); // RT_GROUP_ICON
    ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon named SDL_app";
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    // The header is 6 bytes, so five entries make 6 + 5 * 14 = 76. The exact match also keeps the
    // copies in the loop below inside the string.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
    std::set<unsigned> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bit_count, 32);
        sizes.insert(entry.width == 0 ? 256u : entry.width);
    }
    EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 256}));

    for (const int size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        // LoadImageA may scale another image when the requested size is absent, so the directory
        // check above is what shows that each size is really stored.
        HICON icon = static_cast<HICON>(LoadImageA(module, "SDL_app", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        // GetIconInfo creates two bitmaps that the caller owns, colour and mask; both are deleted
        // below, apart from the icon itself.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = size;
        format.bmiHeader.biHeight = -size; // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        // At 32 bits a row needs no padding, so the pixels lie tightly packed, and each word reads
        // as 0xAARRGGBB.
        std::vector<std::uint32_t> argb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
        HDC screen = GetDC(nullptr);
        const int rows =
            GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), argb.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        // Checked only after the handles are released, because a failed ASSERT leaves the test at
        // once.
        ASSERT_EQ(rows, size);
        int wrong = 0;
        std::string first;
        for (unsigned y = 0; y < static_cast<unsigned>(size); ++y) {
            for (unsigned x = 0; x < static_cast<unsigned>(size); ++x) {
                const std::uint32_t expected = desktop_icon_pixel(static_cast<unsigned>(size), x, y);
                const std::uint32_t seen = argb[y * static_cast<unsigned>(size) + x];
                // The count goes up only for a differing pixel, thanks to the short circuit, and
                // only the first one has its position and values written out.
                if (seen != expected && wrong++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%u, %u): %08lx, not %08lx", x, y,
                                  static_cast<unsigned long>(seen), static_cast<unsigned long>(expected));
                    first = text;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differ from the art, the first at " << first;
    }
}

std::string version_string(const std::vector<char>& block, const char* name) {
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query.c_str(), &value, &length) || length == 0) {
        return "<none>";
    }
    // The length includes the terminator: "Velmora" is reported as 8 and 7 characters are copied.
    // The zero check above keeps the subtraction from wrapping.
    return std::string(static_cast<const char*>(value), length - 1);
}

TEST_F(ProgramResources, VersionInformationIsTheProjectVersion) {
    const std::string path = program_path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    // The root query yields the fixed binary part. The pointer it returns points into block, which
    // must outlive its use.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(VELMORA_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    // Each DWORD packs two 16-bit parts, the more significant one on top: version 1.2.3 gives
    // 0x00010002 here and 0x00030000 below, with the fourth part 0.
    const auto high = static_cast<DWORD>(major << 16 | minor);
    const auto low = static_cast<DWORD>(patch << 16);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(version_string(block, "ProductName"), "Velmora");
    EXPECT_EQ(version_string(block, "FileDescription"), "Velmora");
    EXPECT_EQ(version_string(block, "ProductVersion"), VELMORA_VERSION);
    EXPECT_EQ(version_string(block, "FileVersion"), VELMORA_VERSION);
    EXPECT_EQ(version_string(block, "OriginalFilename"), "velmora.exe");
}

TEST_F(ProgramResources, ManifestDeclaresTheSupportedSystemsAndNoDpiAwarenessAndWindowsAcceptsIt) {
    const std::string manifest = resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)); // RT_MANIFEST
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    for (const char* os : {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) {
        // A plain text search, so the element must be written exactly like this, with no space
        // before the slash.
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + os + "\"/>"), std::string::npos) << os;
    }
    EXPECT_NE(manifest.find(">false</dpiAware>"), std::string::npos);
    // The search for the longer name does not trip over the dpiAware element required above, which
    // lacks the "ness".
    EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos) << "a second DPI setting overrides the first";
    // The manifest takes four version parts, so 1.2.3 is expected as 1.2.3.0.
    EXPECT_NE(manifest.find(std::string("version=\"") + VELMORA_VERSION + ".0\""), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);

    // A manifest Windows cannot parse stops the program from starting at all.
    const std::string path = program_path();
    ACTCTXA context{};
    context.cbSize = sizeof context;
    // Without this flag lpResourceName is ignored and the manifest in the program would not be the
    // one selected.
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE made = CreateActCtxA(&context);
    EXPECT_NE(made, INVALID_HANDLE_VALUE) << "Windows refuses the manifest: error " << GetLastError();
    // CreateActCtxA reports failure as INVALID_HANDLE_VALUE, not null, and only a real context may
    // be released.
    if (made != INVALID_HANDLE_VALUE) {
        ReleaseActCtx(made);
    }
}

} // namespace
