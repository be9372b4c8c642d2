// Pictures of windows as a desktop shows them, for docs/ (scripts/windows-screenshots.sh):
//
//     window_shot OUTPUT.png TITLE...      the screen around the named windows: the union of their
//                                          window-manager frames with a margin, as a PNG
//     window_shot --background RRGGBB      gives the root window a plain colour (instead of black, on
//                                          which a dark window's edge does not show)
//
// Each TITLE names a viewable window (WM_NAME or _NET_WM_NAME); its frame is its ancestor just below
// the root window (the window itself when no manager frames it).
#include "support/png_write.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int MARGIN = 16;

struct Box {
    int left, top, right, bottom; // right and bottom exclusive
};

std::vector<Window> children_of(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

bool titled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool same = false;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        same = title == name;
        XFree(name);
    }
    XTextProperty text{};
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    if (!same && XGetTextProperty(display, window, &text, net_name) != 0 && text.value != nullptr) {
        same = title == reinterpret_cast<const char*>(text.value);
        XFree(text.value);
    }
    return same;
}

// Windows named `title` among the root's children and theirs (a manager's frames hold the clients).
std::vector<Window> find_windows(Display* display, const std::string& title) {
    std::vector<Window> out;
    for (Window top : children_of(display, DefaultRootWindow(display))) {
        if (titled(display, top, title)) {
            out.push_back(top);
        }
        for (Window inner : children_of(display, top)) {
            if (titled(display, inner, title)) {
                out.push_back(inner);
            }
        }
    }
    return out;
}

// The frame of a viewable window named `title`, on the root window's coordinates; false when none.
bool frame_of(Display* display, const std::string& title, Box& box) {
    for (Window found : find_windows(display, title)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, found, &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        Window frame = found;
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            const bool known = XQueryTree(display, frame, &root, &parent, &children, &count) != 0;
            if (children != nullptr) {
                XFree(children);
            }
            if (!known || parent == root || parent == 0) {
                break;
            }
            frame = parent;
        }
        XWindowAttributes outer{};
        XGetWindowAttributes(display, frame, &outer);
        const int border = outer.border_width;
        box = {outer.x, outer.y, outer.x + outer.width + 2 * border, outer.y + outer.height + 2 * border};
        return true;
    }
    return false;
}

int set_background(Display* display, const char* hex) {
    const unsigned long rgb = std::strtoul(hex, nullptr, 16);
    XColor colour{};
    colour.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 257);
    colour.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    const Window root = DefaultRootWindow(display);
    if (XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour) == 0) {
        std::fprintf(stderr, "window_shot: cannot use the colour %s\n", hex);
        return 1;
    }
    XSetWindowBackground(display, root, colour.pixel);
    XClearWindow(display, root);
    XSync(display, False);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_shot OUTPUT.png TITLE... | window_shot --background RRGGBB\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_shot: no display\n");
        return 1;
    }
    if (std::string(argv[1]) == "--background") {
        return set_background(display, argv[2]);
    }

    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    Box all = {screen_width, screen_height, 0, 0};
    for (int i = 2; i < argc; ++i) {
        Box box{};
        if (!frame_of(display, argv[i], box)) {
            std::fprintf(stderr, "window_shot: no viewable window titled %s\n", argv[i]);
            return 1;
        }
        all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
               std::max(all.bottom, box.bottom)};
    }
    all = {std::max(all.left - MARGIN, 0), std::max(all.top - MARGIN, 0), std::min(all.right + MARGIN, screen_width),
           std::min(all.bottom + MARGIN, screen_height)};
    const auto width = static_cast<unsigned>(all.right - all.left);
    const auto height = static_cast<unsigned>(all.bottom - all.top);

    XImage* image =
        XGetImage(display, DefaultRootWindow(display), all.left, all.top, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "window_shot: cannot read the screen\n");
        return 1;
    }
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            pixels[std::size_t{y} * width + x] =
                static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!png::write_rgb(argv[1], width, height, pixels)) {
        std::fprintf(stderr, "window_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
