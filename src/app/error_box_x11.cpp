// The error box on X11: a small modal dialog drawn with core X calls. Its wrapping, layout and
// dismissing rules are the platform-neutral decisions of error_box_layout.cpp.
//
//   1. The box: one zeroed context; init -> create -> event loop -> a shutdown that always runs.
//   2. error_box_show: runs the box in a forked child with its own X connection and waits for it.
//
// The box never touches SDL's X connection: windows made there would have their events taken by
// SDL's event pump, and SDL's error handlers and locks are not ours. A child process with a
// connection of its own avoids all of that, and whatever the child does, the parent only waits.
#include "app/error_box.h"
#include "app/platform_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// 1. The box
// ---------------------------------------------------------------------------------------------

namespace {

constexpr int WHEEL_LINES = 3; // lines one turn of the mouse wheel scrolls

// How the child that runs the box ends.
enum BoxStatus : int {
    BOX_DISMISSED = 0,
    BOX_NO_DISPLAY = 3,
    BOX_FAILED = 4, // no font, no window, or the X connection was lost
    BOX_GONE = 5,   // its window was destroyed from outside
};

struct Palette {
    unsigned long background, text, face, face_pressed, frame, light, shadow, disc, disc_edge, cross, track, thumb;
};

struct Box {
    Display* display;
    int screen;
    XFontStruct* font;
    Window window;
    Window button;
    GC gc;
    Pixmap canvas; // the box's face, copied to the window on every expose
    Atom wm_protocols;
    Atom wm_delete;
    Palette colours;
    ErrorBoxLayout layout;
    std::vector<std::vector<XChar2b>> glyphs; // layout.lines in the font's encoding
    int top;                                  // first line shown
    ErrorBoxInput input;
    bool pointer_on_button;
    bool dismissed;
};

int ignore_x_error(Display*, XErrorEvent*) {
    return 0; // a bad owner handle or a refused focus must not end the box
}

int x_connection_lost(Display*) {
    _exit(BOX_FAILED);
}

unsigned long colour(Box& box, std::uint32_t rgb) {
    XColor c{};
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFFu) * 0x101u);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFFu) * 0x101u);
    c.blue = static_cast<unsigned short>((rgb & 0xFFu) * 0x101u);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(box.display, DefaultColormap(box.display, box.screen), &c) != 0) {
        return c.pixel;
    }
    const std::uint32_t luma = ((rgb >> 16) & 0xFFu) * 3 + ((rgb >> 8) & 0xFFu) * 6 + (rgb & 0xFFu);
    return luma >= 128 * 10 ? WhitePixel(box.display, box.screen) : BlackPixel(box.display, box.screen);
}

// A code point as the font can draw it: blanks as spaces, control characters and characters the
// font lacks as '?'.
XChar2b font_char(const XFontStruct* font, std::uint32_t code) {
    if (code == '\t' || code == '\r') {
        code = ' ';
    } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
        code = '?';
    }
    const unsigned high = code >> 8;
    const unsigned low = code & 0xFFu;
    bool present = false;
    if (font->min_byte1 == 0 && font->max_byte1 == 0) {
        present = code >= font->min_char_or_byte2 && code <= font->max_char_or_byte2;
    } else {
        present = code <= 0xFFFF && high >= font->min_byte1 && high <= font->max_byte1 &&
                  low >= font->min_char_or_byte2 && low <= font->max_char_or_byte2;
    }
    if (!present) {
        code = '?';
    }
    return XChar2b{static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFFu)};
}

std::vector<XChar2b> font_text(const XFontStruct* font, std::string_view line) {
    std::vector<XChar2b> out;
    out.reserve(line.size());
    for (std::size_t pos = 0, length = 0; pos < line.size(); pos += length) {
        out.push_back(font_char(font, error_box_decode(line, pos, length)));
    }
    return out;
}

// The X library writes a server's reason for refusing a connection to standard error. The game's
// report, on standard error already, names the cause and stays its last line; the box that cannot
// come up says nothing.
Display* open_display_quietly() {
    const StandardErrorDiverted quiet(StandardErrorDiverted::DROPPED);
    return XOpenDisplay(nullptr);
}

int box_init(Box& box, const char* text) {
    box.display = open_display_quietly();
    if (box.display == nullptr) {
        return BOX_NO_DISPLAY;
    }
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(x_connection_lost);
    box.screen = DefaultScreen(box.display);
    for (const char* name : ERROR_BOX_FONTS) {
        box.font = XLoadQueryFont(box.display, name);
        if (box.font != nullptr) {
            break;
        }
    }
    if (box.font == nullptr) {
        return BOX_FAILED;
    }
    box.colours = Palette{
        .background = colour(box, 0xEEEEEE),
        .text = colour(box, 0x000000),
        .face = colour(box, 0xDCDCDC),
        .face_pressed = colour(box, 0xB8B8B8),
        .frame = colour(box, 0x404040),
        .light = colour(box, 0xFFFFFF),
        .shadow = colour(box, 0x888888),
        .disc = colour(box, 0xD42020),
        .disc_edge = colour(box, 0x8C1010),
        .cross = colour(box, 0xFFFFFF),
        .track = colour(box, 0xD0D0D0),
        .thumb = colour(box, 0x8C8C8C),
    };
    const ErrorBoxMetrics metrics{
        .glyph_width = box.font->max_bounds.width,
        .line_height = box.font->ascent + box.font->descent,
        .screen_width = DisplayWidth(box.display, box.screen),
        .screen_height = DisplayHeight(box.display, box.screen),
    };
    box.layout = error_box_layout(text, metrics);
    box.glyphs.reserve(box.layout.lines.size());
    for (std::string_view line : box.layout.lines) {
        box.glyphs.push_back(font_text(box.font, line));
    }
    return BOX_DISMISSED;
}

void set_atoms(Box& box, Window window, const char* property, const char* value) {
    Atom atom = XInternAtom(box.display, value, False);
    XChangeProperty(box.display, window, XInternAtom(box.display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

void set_utf8(Box& box, Window window, const char* property, const std::string& value) {
    XChangeProperty(box.display, window, XInternAtom(box.display, property, False),
                    XInternAtom(box.display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

int box_create(Box& box, const char* title, NativeWindow owner) {
    Display* d = box.display;
    const Window root = RootWindow(d, box.screen);
    const ErrorBoxLayout& layout = box.layout;

    // Centred on the owner when it is on screen, else on the screen; kept on the screen.
    const int screen_w = DisplayWidth(d, box.screen);
    const int screen_h = DisplayHeight(d, box.screen);
    int centre_x = screen_w / 2;
    int centre_y = screen_h / 2;
    bool owner_valid = false;
    if (owner != 0) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d, owner, &attrs) != 0) {
            owner_valid = true;
            int x = 0, y = 0;
            Window child = 0;
            if (attrs.map_state == IsViewable && XTranslateCoordinates(d, owner, root, 0, 0, &x, &y, &child) != 0) {
                centre_x = x + attrs.width / 2;
                centre_y = y + attrs.height / 2;
            }
        }
    }
    const int x = std::clamp(centre_x - layout.width / 2, 0, std::max(0, screen_w - layout.width));
    const int y = std::clamp(centre_y - layout.height / 2, 0, std::max(0, screen_h - layout.height));

    XSetWindowAttributes attrs{};
    attrs.background_pixel = box.colours.background;
    attrs.border_pixel = box.colours.frame;
    attrs.event_mask =
        ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    box.window =
        XCreateWindow(d, root, x, y, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if (box.window == 0) {
        return BOX_FAILED;
    }

    XStoreName(d, box.window, title);
    set_utf8(box, box.window, "_NET_WM_NAME", title);
    // The class SDL gives the game window (the program's file name), so that the desktop groups the
    // box with the game and the menu entry's StartupWMClass matches both.
    char res_name[] = "velmora";
    char res_class[] = "velmora";
    XClassHint class_hint{res_name, res_class};
    XSetClassHint(d, box.window, &class_hint);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(d, box.window, &wm_hints);
    XSizeHints size_hints{};
    size_hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    size_hints.x = x;
    size_hints.y = y;
    size_hints.width = size_hints.min_width = size_hints.max_width = layout.width;
    size_hints.height = size_hints.min_height = size_hints.max_height = layout.height;
    XSetWMNormalHints(d, box.window, &size_hints);
    if (owner_valid) {
        XSetTransientForHint(d, box.window, owner);
    }
    box.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    box.wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, box.window, &box.wm_delete, 1);
    set_atoms(box, box.window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    set_atoms(box, box.window, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");

    std::string shown;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        shown.append(i == 0 ? "" : "\n").append(layout.lines[i]);
    }
    // A text too large for one request is shown but not published.
    const long max_request = std::max(XExtendedMaxRequestSize(d), XMaxRequestSize(d));
    if (static_cast<long long>(shown.size()) < static_cast<long long>(max_request) * 4 - 1024) {
        set_utf8(box, box.window, ERROR_BOX_LINES_PROPERTY, shown);
    }

    box.button =
        XCreateSimpleWindow(d, box.window, layout.button.x, layout.button.y, static_cast<unsigned>(layout.button.w),
                            static_cast<unsigned>(layout.button.h), 0, box.colours.frame, box.colours.face);
    XSelectInput(d, box.button,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | EnterWindowMask |
                     LeaveWindowMask);
    XStoreName(d, box.button, "OK");

    box.gc = XCreateGC(d, box.window, 0, nullptr);
    XSetFont(d, box.gc, box.font->fid);
    box.canvas = XCreatePixmap(d, box.window, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height),
                               static_cast<unsigned>(DefaultDepth(d, box.screen)));
    if (box.gc == nullptr || box.canvas == 0) {
        return BOX_FAILED;
    }

    XMapSubwindows(d, box.window);
    XMapRaised(d, box.window);
    return BOX_DISMISSED;
}

void fill(Box& box, Drawable target, unsigned long pixel, const ErrorBoxRect& r) {
    XSetForeground(box.display, box.gc, pixel);
    XFillRectangle(box.display, target, box.gc, r.x, r.y, static_cast<unsigned>(std::max(0, r.w)),
                   static_cast<unsigned>(std::max(0, r.h)));
}

void draw_icon(Box& box) {
    Display* d = box.display;
    const ErrorBoxRect& r = box.layout.icon;
    const auto size = static_cast<unsigned>(r.w - 1);
    XSetForeground(d, box.gc, box.colours.disc);
    XFillArc(d, box.canvas, box.gc, r.x, r.y, size, size, 0, 360 * 64);
    XSetForeground(d, box.gc, box.colours.disc_edge);
    XSetLineAttributes(d, box.gc, 1, LineSolid, CapButt, JoinMiter);
    XDrawArc(d, box.canvas, box.gc, r.x, r.y, size, size, 0, 360 * 64);
    XSetForeground(d, box.gc, box.colours.cross);
    XSetLineAttributes(d, box.gc, 4, LineSolid, CapRound, JoinRound);
    const int lo = r.w * 10 / 32;
    const int hi = r.w - 1 - lo;
    XDrawLine(d, box.canvas, box.gc, r.x + lo, r.y + lo, r.x + hi, r.y + hi);
    XDrawLine(d, box.canvas, box.gc, r.x + hi, r.y + lo, r.x + lo, r.y + hi);
    XSetLineAttributes(d, box.gc, 0, LineSolid, CapButt, JoinMiter);
}

// Renders the box's face (all but the button) into the canvas and shows it.
void draw_box(Box& box) {
    Display* d = box.display;
    const ErrorBoxLayout& layout = box.layout;
    fill(box, box.canvas, box.colours.background, {0, 0, layout.width, layout.height});
    draw_icon(box);
    XSetForeground(d, box.gc, box.colours.text);
    const int line_height = box.font->ascent + box.font->descent;
    for (int row = 0; row < layout.visible_lines; ++row) {
        const auto index = static_cast<std::size_t>(box.top + row);
        if (index >= box.glyphs.size()) {
            break;
        }
        const std::vector<XChar2b>& line = box.glyphs[index];
        if (!line.empty()) {
            XDrawString16(d, box.canvas, box.gc, layout.text.x, layout.text.y + row * line_height + box.font->ascent,
                          line.data(), static_cast<int>(line.size()));
        }
    }
    if (layout.scrolls) {
        fill(box, box.canvas, box.colours.track, layout.scroll_bar);
        fill(box, box.canvas, box.colours.thumb, error_box_thumb(layout, box.top));
    }
    XCopyArea(d, box.canvas, box.window, box.gc, 0, 0, static_cast<unsigned>(layout.width),
              static_cast<unsigned>(layout.height), 0, 0);
}

void draw_button(Box& box) {
    Display* d = box.display;
    const int w = box.layout.button.w;
    const int h = box.layout.button.h;
    const bool pressed = box.input.button_looks_pressed(box.pointer_on_button);
    fill(box, box.button, pressed ? box.colours.face_pressed : box.colours.face, {0, 0, w, h});
    // Raised bevel, sunk while pressed; a dark frame marks it as the default button.
    XSetForeground(d, box.gc, pressed ? box.colours.shadow : box.colours.light);
    XDrawLine(d, box.button, box.gc, 1, 1, w - 3, 1);
    XDrawLine(d, box.button, box.gc, 1, 1, 1, h - 3);
    XSetForeground(d, box.gc, pressed ? box.colours.light : box.colours.shadow);
    XDrawLine(d, box.button, box.gc, 1, h - 2, w - 2, h - 2);
    XDrawLine(d, box.button, box.gc, w - 2, 1, w - 2, h - 2);
    XSetForeground(d, box.gc, box.colours.frame);
    XDrawRectangle(d, box.button, box.gc, 0, 0, static_cast<unsigned>(w - 1), static_cast<unsigned>(h - 1));
    const XChar2b label[] = {font_char(box.font, 'O'), font_char(box.font, 'K')};
    const int label_w = XTextWidth16(box.font, label, 2);
    const int shift = pressed ? 1 : 0;
    XSetForeground(d, box.gc, box.colours.text);
    XDrawString16(d, box.button, box.gc, (w - label_w) / 2 + shift,
                  (h - box.font->ascent - box.font->descent) / 2 + box.font->ascent + shift, label, 2);
}

ErrorBoxKey key_of(XKeyEvent& event) {
    switch (XLookupKeysym(&event, 0)) {
    case XK_Return:
        return BOX_KEY_RETURN;
    case XK_KP_Enter:
        return BOX_KEY_KP_ENTER;
    case XK_Escape:
        return BOX_KEY_ESCAPE;
    case XK_Up:
    case XK_KP_Up:
        return BOX_KEY_UP;
    case XK_Down:
    case XK_KP_Down:
        return BOX_KEY_DOWN;
    case XK_Page_Up:
    case XK_KP_Page_Up:
        return BOX_KEY_PAGE_UP;
    case XK_Page_Down:
    case XK_KP_Page_Down:
        return BOX_KEY_PAGE_DOWN;
    case XK_Home:
    case XK_KP_Home:
        return BOX_KEY_HOME;
    case XK_End:
    case XK_KP_End:
        return BOX_KEY_END;
    default:
        return BOX_KEY_OTHER;
    }
}

void scroll_by(Box& box, int delta) {
    const int top = error_box_scroll(box.layout, box.top, delta);
    if (top != box.top) {
        box.top = top;
        draw_box(box);
    }
}

// Whether a pointer event happened over the OK button (a release is reported to the window where
// its press began, in that window's coordinates).
bool over_button(const Box& box, Window window, int x, int y) {
    if (window == box.button) {
        return x >= 0 && y >= 0 && x < box.layout.button.w && y < box.layout.button.h;
    }
    return window == box.window && box.layout.button.contains(x, y);
}

void set_pointer_on_button(Box& box, bool on) {
    if (on != box.pointer_on_button) {
        box.pointer_on_button = on;
        draw_button(box);
    }
}

// Whether a window manager has the box iconic (ICCCM WM_STATE).
bool iconic(Box& box) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wm_state = XInternAtom(box.display, "WM_STATE", False);
    bool result = false;
    if (XGetWindowProperty(box.display, box.window, wm_state, 0, 1, False, wm_state, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        result = format == 32 && items == 1 && *reinterpret_cast<const long*>(data) == IconicState;
        XFree(data);
    }
    return result;
}

int box_run(Box& box) {
    Display* d = box.display;
    draw_box(box);
    while (!box.dismissed) {
        XEvent event{};
        XNextEvent(d, &event);
        switch (event.type) {
        case MapNotify:
            if (event.xmap.window == box.window) { // there may be no window manager to give it focus
                XSetInputFocus(d, box.window, RevertToParent, CurrentTime);
            }
            break;
        case Expose:
            if (event.xexpose.count == 0) {
                if (event.xexpose.window == box.window) {
                    draw_box(box);
                } else if (event.xexpose.window == box.button) {
                    draw_button(box);
                }
            }
            break;
        case KeyPress: {
            const ErrorBoxKey key = key_of(event.xkey);
            box.input.key_press(key);
            scroll_by(box, error_box_key_scroll(box.layout, key));
            break;
        }
        case KeyRelease:
            box.dismissed = box.input.key_release(key_of(event.xkey));
            break;
        case ButtonPress:
            if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                scroll_by(box, event.xbutton.button == Button4 ? -WHEEL_LINES : WHEEL_LINES);
            } else if (event.xbutton.button == Button1) {
                const bool on = over_button(box, event.xbutton.window, event.xbutton.x, event.xbutton.y);
                box.input.button_press(on);
                box.pointer_on_button = on;
                draw_button(box);
                if (!on && box.layout.scrolls && event.xbutton.window == box.window &&
                    box.layout.scroll_bar.contains(event.xbutton.x, event.xbutton.y)) {
                    const ErrorBoxRect thumb = error_box_thumb(box.layout, box.top);
                    const int page = std::max(1, box.layout.visible_lines - 1);
                    if (event.xbutton.y < thumb.y) {
                        scroll_by(box, -page);
                    } else if (event.xbutton.y >= thumb.y + thumb.h) {
                        scroll_by(box, page);
                    }
                }
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                const bool on = over_button(box, event.xbutton.window, event.xbutton.x, event.xbutton.y);
                box.dismissed = box.input.button_release(on);
                draw_button(box);
            }
            break;
        case MotionNotify:
            if (event.xmotion.window == box.button) {
                set_pointer_on_button(box, over_button(box, box.button, event.xmotion.x, event.xmotion.y));
            }
            break;
        case EnterNotify:
        case LeaveNotify:
            if (event.xcrossing.window == box.button) {
                set_pointer_on_button(box, event.type == EnterNotify);
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == box.wm_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == box.wm_delete) {
                box.dismissed = true;
            }
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case UnmapNotify:
            // Hidden by another client (a window manager told to, a tool): the game waits on this
            // box, so it comes back. A window manager that iconifies it on the player's request marks
            // it iconic first; the player then brings it back from there.
            if (event.xunmap.window == box.window && !iconic(box)) {
                XMapRaised(d, box.window);
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == box.window) { // destroyed by another client
                box.window = 0;
                return BOX_GONE;
            }
            break;
        default:
            break;
        }
    }
    return BOX_DISMISSED;
}

// Releases whatever init and create made, however far they got.
void box_shutdown(Box& box) {
    if (box.display == nullptr) {
        return;
    }
    if (box.canvas != 0) {
        XFreePixmap(box.display, box.canvas);
    }
    if (box.gc != nullptr) {
        XFreeGC(box.display, box.gc);
    }
    if (box.window != 0) {
        XDestroyWindow(box.display, box.window); // and the button with it
    }
    if (box.font != nullptr) {
        XFreeFont(box.display, box.font);
    }
    XCloseDisplay(box.display);
    box.display = nullptr;
}

int box_main(const char* title, const char* text, NativeWindow owner) {
    Box box{};
    int status = box_init(box, text);
    if (status == BOX_DISMISSED) {
        status = box_create(box, title, owner);
    }
    if (status == BOX_DISMISSED) {
        status = box_run(box);
    }
    box_shutdown(box);
    return status;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 2. The box in a child process
// ---------------------------------------------------------------------------------------------

namespace {

// The box's process while the parent waits for it: the game's termination signals are passed on to
// it, so that they end the box and then the game as they would have ended the game alone.
volatile sig_atomic_t box_child = 0;

extern "C" void pass_signal_to_box(int signal_number) {
    if (box_child > 0) {
        kill(static_cast<pid_t>(box_child), signal_number);
    }
}

} // namespace

bool error_box_show(const char* title, const char* text, NativeWindow owner) {
    if (title == nullptr) {
        title = "";
    }
    if (text == nullptr) {
        text = "";
    }
    // The signals passed to the box wait, blocked, until each side has its handlers: one that
    // arrived in between would reach the game's own handler (SDL's, which queues a quit nobody polls
    // while the game waits here) or, in the child, the game's handler it inherited.
    const int passed[] = {SIGTERM, SIGHUP, SIGINT};
    sigset_t held, was_blocked;
    sigemptyset(&held);
    for (int signal_number : passed) {
        sigaddset(&held, signal_number);
    }
    sigaddset(&held, SIGQUIT);
    sigprocmask(SIG_BLOCK, &held, &was_blocked);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &was_blocked, nullptr);
        return false; // no process to spare: the message is on standard error already
    }
    if (child == 0) {
        // The game's handlers (SDL turns Ctrl+C into a quit event) mean nothing here: an interrupt
        // from the terminal ends the box, and the game then exits as it would have.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            std::signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A box whose game is gone (killed outright) reports to nobody: it ends with it. The game may
        // have gone before the request took effect.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(BOX_FAILED);
        }
        // _exit: the game's exit handlers and stdio buffers belong to the parent. With the heap
        // exhausted (the very error being reported, often) the box gives up quietly instead of
        // ending in an uncaught exception; the message is on standard error already.
        int outcome = BOX_FAILED;
        try {
            outcome = box_main(title, text, owner);
        } catch (...) {
            outcome = BOX_FAILED;
        }
        _exit(outcome);
    }
    box_child = child;
    struct sigaction pass {};
    pass.sa_handler = pass_signal_to_box;
    sigemptyset(&pass.sa_mask);
    pass.sa_flags = SA_RESTART;
    struct sigaction previous[3];
    for (std::size_t i = 0; i < 3; ++i) {
        sigaction(passed[i], &pass, &previous[i]);
    }
    // Now they are passed on, also those the caller blocked (a launcher may start the game with
    // SIGTERM blocked): they would never reach the handler, and the box would stay up.
    sigset_t waiting = was_blocked;
    for (int signal_number : passed) {
        sigdelset(&waiting, signal_number);
    }
    sigprocmask(SIG_SETMASK, &waiting, nullptr);

    int status = 0;
    bool waited = true;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            waited = false;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &was_blocked, nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        sigaction(passed[i], &previous[i], nullptr);
    }
    box_child = 0;
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == BOX_DISMISSED;
}
