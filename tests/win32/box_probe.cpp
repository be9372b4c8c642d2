// Reads the error box of a program running in the same Wine prefix, the way Windows itself sees it:
// waits up to 20 s for a dialog titled "Error" and prints what it shows, one "key=value" line each:
//
//     title=Error
//     owner=<the owner window's title, empty for none>
//     icon=shown          (for each icon control that holds an icon)
//     text=<the message; one line per static text control>
//
// Exits 0 when it found the box, 1 when none appeared.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string text_of(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

BOOL CALLBACK print_static(HWND child, LPARAM) {
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") != 0) {
        return TRUE;
    }
    const auto style = static_cast<unsigned long>(GetWindowLongPtrA(child, GWL_STYLE));
    if ((style & SS_TYPEMASK) == SS_ICON) {
        // Icon handles are the process's own: which icon it is, test_win32_error_box checks inside
        // the process that shows the box.
        if (SendMessageA(child, STM_GETICON, 0, 0) != 0) {
            std::printf("icon=shown\n");
        }
    } else {
        std::printf("text=%s\n", text_of(child).c_str());
    }
    return TRUE;
}

} // namespace

int main() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HWND box = nullptr;
    while ((box = FindWindowA("#32770", "Error")) == nullptr || !IsWindowVisible(box)) {
        if (std::chrono::steady_clock::now() >= end) {
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    HWND owner = GetWindow(box, GW_OWNER);
    std::printf("title=%s\nowner=%s\n", text_of(box).c_str(), owner != nullptr ? text_of(owner).c_str() : "");
    EnumChildWindows(box, print_static, 0);
    return 0;
}
