// End-to-end helpers: run the built program, feed it real input, and compare what its window shows
// with a picture computed from the font tables and the form layout rules.
//
// The picture and layout helpers are inline, so that only a test that uses them needs the font (and
// the form records) linked in; the process and X helpers live in e2e.cpp.
#pragma once

#include "draw/font.h"
#include "forms/form.h"
#include "support/sway_probe.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

inline constexpr std::uint32_t CLEAR = 0x000033; // the clear colour (0, 0, 0.2)
inline constexpr std::uint32_t WHITE = 0xFFFFFF;
inline constexpr std::uint8_t FOCUS_MARKER = 0xA4;

// ---- Pictures computed from the font tables ----

// The first glyph of the table for a byte, or null (such a byte advances the pen by 3).
inline const FontGlyph* glyph_of(std::uint8_t byte) {
    for (const FontGlyph& g : FONT_GLYPHS) {
        if (g.character == 0) {
            break;
        }
        if (g.character == byte) {
            return &g;
        }
    }
    return nullptr;
}

inline bool sheet_pixel(unsigned row, unsigned column) {
    const unsigned bit = 64 * row + column;
    return ((static_cast<unsigned>(FONT_BITMAP[bit / 8]) >> (bit % 8)) & 1u) != 0;
}

// Width of a text at scale 1, gap after the last glyph included.
inline int width_of(std::string_view text) {
    int w = 0;
    for (char c : text) {
        const FontGlyph* g = glyph_of(static_cast<std::uint8_t>(c));
        w += g != nullptr ? g->width + 1 : 3;
    }
    return w;
}

// An expected window content, and which of its pixels are compared.
struct Picture {
    unsigned width = 400, height = 240;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> compared;

    Picture(unsigned w = 400, unsigned h = 240)
        : width(w), height(h), pixels(std::size_t{w} * h, CLEAR), compared(std::size_t{w} * h, 1) {}

    void set(int x, int y, std::uint32_t colour) {
        if (x >= 0 && y >= 0 && static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height) {
            pixels[static_cast<std::size_t>(y) * width + static_cast<unsigned>(x)] = colour;
        }
    }
    // Pixels whose content is not known (blinking parts, changing figures).
    void ignore(int x, int y, int w, int h) {
        for (int yy = y; yy < y + h; ++yy) {
            for (int xx = x; xx < x + w; ++xx) {
                if (xx >= 0 && yy >= 0 && static_cast<unsigned>(xx) < width && static_cast<unsigned>(yy) < height) {
                    compared[static_cast<std::size_t>(yy) * width + static_cast<unsigned>(xx)] = 0;
                }
            }
        }
    }
    // Draws text the way the game's font does: glyph pixels in `colour`, the rest left as it was.
    void text(int x, int y, int scale, std::string_view s, std::uint32_t colour = WHITE) {
        int pen = x;
        for (char c : s) {
            const FontGlyph* g = glyph_of(static_cast<std::uint8_t>(c));
            if (g == nullptr) {
                pen += 3 * scale;
                continue;
            }
            for (unsigned gy = 0; gy < 7; ++gy) {
                for (unsigned gx = 0; gx < g->width; ++gx) {
                    if (!sheet_pixel(7u * g->row + gy, g->x + gx)) {
                        continue;
                    }
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            set(pen + static_cast<int>(gx) * scale + dx, y + static_cast<int>(gy) * scale + dy, colour);
                        }
                    }
                }
            }
            pen += (g->width + 1) * scale;
        }
    }
};

// "" when every compared pixel of `actual` equals the picture; else how many differ and where.
std::string mismatch(const Picture& expected, const std::vector<std::uint32_t>& actual, unsigned width,
                     unsigned height);

// "" when a window of width x height shows the picture scaled to fit, its sides in proportion and
// centred (as SDL's compatibility layer scales its frame onto a window of another size); else how
// many pixels differ and where. Compared are the pixels inside runs of one colour (a pixel and its
// eight neighbours alike), at the centre of the area each one covers: filtering may blend the edges.
std::string scaled_mismatch(const Picture& expected, const std::vector<std::uint32_t>& actual, unsigned width,
                            unsigned height);

// ---- What a form page shows ----

// The state of one open page as the player should see it, built step by step:
// PageView(page).focused(1).texts({"AAA"}).values({15, 5, 2}).colour(0xFF, 0x55, 0x22).
struct PageView {
    const FormItem* page = nullptr;
    std::uint16_t focus = 0;
    // Texts of the page's text fields, in page order; a field without an entry shows its default.
    std::vector<std::string> fields;
    // Values of the page's numbers, in page order; a number without an entry shows its `current`.
    std::vector<std::uint16_t> numbers;
    // The swatch colour (red, green, blue); without it, the colour record's own bytes.
    std::optional<std::array<std::uint8_t, 3>> swatch;

    explicit PageView(const FormItem* p) : page(p) {}
    PageView& focused(std::uint16_t entry) {
        focus = entry;
        return *this;
    }
    PageView& texts(std::vector<std::string> t) {
        fields = std::move(t);
        return *this;
    }
    PageView& values(std::vector<std::uint16_t> v) {
        numbers = std::move(v);
        return *this;
    }
    PageView& colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        swatch = std::array<std::uint8_t, 3>{r, g, b};
        return *this;
    }
};

// The picture of a page (kinds without list rows) on a screen of the given size, with the
// frame-rate corner left out of the comparison. Blinking parts of the focused entry are left out.
inline Picture page_picture(const PageView& view, unsigned screen_width = 400, unsigned screen_height = 240) {
    Picture pic(screen_width, screen_height);
    const int half = static_cast<int>(screen_width / 2);
    auto label_of = [](const FormItem& item) { return std::string_view(item.label ? item.label : ""); };

    int widest = 0;
    for (const FormItem* item = view.page; item->kind != ITEM_END; ++item) {
        if (item->kind <= ITEM_CAPTION || item->kind == ITEM_LIST || item->label == nullptr) {
            continue;
        }
        int measure = width_of(item->label);
        if (item->kind == ITEM_TEXT_FIELD) {
            measure += width_of(item->data.default_text);
        }
        widest = measure > widest ? measure : widest;
    }
    const int margin = widest == 0 || half <= widest + 31 ? 0 : half - 32 - widest;

    int y = 8;
    std::uint16_t counter = 0;
    std::size_t field = 0, number = 0;
    for (const FormItem* item = view.page; item->kind != ITEM_END; ++item) {
        const bool focused = counter == view.focus;
        auto marker = [&] {
            if (focused) {
                pic.text(margin + 8, y, 2, std::string(1, static_cast<char>(FOCUS_MARKER)));
            }
        };
        switch (item->kind) {
        case ITEM_SPACER:
            y += item->data.height != 0 ? item->data.height : 8;
            break;
        case ITEM_TITLE:
            pic.text(half - 2 * width_of(label_of(*item)), y, 4, label_of(*item));
            y += 32;
            break;
        case ITEM_CAPTION:
            pic.text(half - width_of(label_of(*item)), y, 2, label_of(*item));
            y += 16;
            break;
        case ITEM_TEXT:
            pic.text(margin + 8, y, 2, label_of(*item));
            y += 16;
            break;
        case ITEM_LINK:
        case ITEM_BUTTON:
            pic.text(margin + 32, y, 2, label_of(*item));
            marker();
            y += 16;
            break;
        case ITEM_NUMBER: {
            const std::uint16_t v = number < view.numbers.size() ? view.numbers[number] : item->data.number.current;
            ++number;
            const std::string digits = std::to_string(v);
            pic.text(margin + 32, y, 2, label_of(*item));
            marker();
            pic.text(margin + 112, y, 2, digits);
            if (focused) {
                pic.ignore(margin + 96, y, 2 * width_of("<"), 14);
                pic.ignore(margin + 120 + 2 * width_of(digits), y, 2 * width_of(">"), 14);
            }
            y += 16;
            break;
        }
        case ITEM_TEXT_FIELD: {
            const std::string text = field < view.fields.size() ? view.fields[field] : item->data.default_text;
            ++field;
            const int label_w = width_of(label_of(*item));
            pic.text(margin + 32, y, 2, label_of(*item));
            marker();
            pic.text(margin + 32 + 2 * label_w, y, 2, text);
            if (focused) {
                pic.ignore(margin + 32 + 2 * (label_w + width_of(text)), y, 2 * width_of("_"), 14);
            }
            y += 16;
            break;
        }
        case ITEM_COLOR: {
            pic.text(margin + 8, y, 2, label_of(*item));
            const int x = margin + 2 * width_of(label_of(*item));
            const std::string heart(1, static_cast<char>(FOCUS_MARKER));
            for (auto [dx, dy] : {std::pair{14, -2}, {18, -2}, {14, 2}, {16, 2}, {18, 2}}) {
                pic.text(x + dx, y + dy, 2, heart);
            }
            const auto rgb = view.swatch.value_or(
                std::array<std::uint8_t, 3>{item->data.color.red, item->data.color.green, item->data.color.blue});
            pic.text(x + 16, y, 2, heart, std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]);
            y += 16;
            break;
        }
        default:
            break;
        }
        if (item->kind >= ITEM_LINK && item->kind != ITEM_LIST && item->kind != ITEM_COLOR) {
            ++counter;
        }
    }
    // The frame-rate figure (checked on its own, see figure_shown).
    pic.ignore(static_cast<int>(screen_width) - 100, static_cast<int>(screen_height) - 8, 100, 8);
    return pic;
}

// The frame-rate text read back from the bottom-right corner of a window (drawn at scale 1 so that
// it ends one pixel before the right edge, 8 pixels above the bottom), or "" when the corner shows
// anything else than digits and points on the clear colour.
inline std::string figure_shown(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height) {
    if (width < 100 || height < 8 || pixels.size() < std::size_t{width} * height) {
        return "";
    }
    const int top = static_cast<int>(height) - 8;
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]; };
    // A glyph cell (glyph and its gap column) of `g` whose left edge is `left`.
    auto cell_matches = [&](const FontGlyph& g, int left) {
        for (int gy = 0; gy < 8; ++gy) {
            for (int gx = 0; gx <= g.width; ++gx) {
                const bool ink = gy < 7 && gx < g.width &&
                                 sheet_pixel(7u * g.row + static_cast<unsigned>(gy), g.x + static_cast<unsigned>(gx));
                if (at(left + gx, top + gy) != (ink ? WHITE : CLEAR)) {
                    return false;
                }
            }
        }
        return true;
    };
    std::string text;
    int end = static_cast<int>(width) - 1; // one past the last cell
    for (int y = top; y < static_cast<int>(height); ++y) {
        if (at(end, y) != CLEAR) {
            return "";
        }
    }
    const int leftmost = static_cast<int>(width) - 100;
    while (end > leftmost) {
        bool found = false;
        for (char c : std::string_view("0123456789.")) {
            const FontGlyph* g = glyph_of(static_cast<std::uint8_t>(c));
            if (g == nullptr) {
                continue;
            }
            const int left = end - (g->width + 1);
            if (left >= leftmost && cell_matches(*g, left)) {
                text.insert(text.begin(), c);
                end = left;
                found = true;
                break;
            }
        }
        if (!found) {
            break;
        }
    }
    for (int y = top; y < static_cast<int>(height); ++y) {
        for (int x = leftmost; x < end; ++x) {
            if (at(x, y) != CLEAR) {
                return "";
            }
        }
    }
    return text;
}

// ---- The program ----

struct Options {
    std::string binary;     // path of the program
    std::string preload;    // the virtual pad library to LD_PRELOAD (with a command FIFO), or empty
    unsigned pad_count = 1; // pads the preload attaches
    // Runs the binary through this program and its arguments (e.g. {"wine"}), or directly when empty.
    std::vector<std::string> launcher = {};
    // Reads the window from the screen (see probe::x_screen_pixels) rather than its own content.
    bool read_screen = false;
    // A command FIFO for pads even without a preload (the scripted winmm.dll of the Windows build
    // reads it), named to the program as with one.
    bool pad_commands = false;
    // NAME=VALUE settings added to the program's environment.
    std::vector<std::string> environment = {};
    // Sends standard output to the file of standard error too (a script that builds before it starts
    // the program, whose compiler messages would otherwise be lost).
    bool output_with_errors = false;
};

// The program running on the current display, its standard error going to a file of its own.
class Program {
  public:
    explicit Program(const Options& options);
    ~Program(); // kills the program if it still runs, removes its files
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The program's top-level window (its title "Velmora" and its process id); 0 when none
    // appeared.
    unsigned long window(int timeout_ms = 20000);
    // The window's pixels as 0xRRGGBB words (empty when it cannot be read).
    std::vector<std::uint32_t> grab(unsigned& width, unsigned& height);
    // Polls the window until it shows `picture`; returns "" then, else the last mismatch.
    std::string wait_for(const Picture& picture, int timeout_ms = 20000);
    // Polls until `check` of a grab returns true; false at the deadline.
    template <typename Check> bool wait_until(Check check, int timeout_ms = 20000);

    // Real X key events through XTEST, after giving the window the keyboard focus (xdotool syntax).
    bool key(const std::string& keys);
    bool type(const std::string& text);
    // Commands for the virtual pads of the preload, one per line (see
    // tests/preload/vpad_preload.cpp).
    bool pad(const std::string& lines);
    // Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
    bool close_window();
    // Resizes the window from outside, as another client does (xdotool windowsize).
    bool resize(unsigned width, unsigned height);

    // Waits for the program to end: its exit status, or -1 when it did not end normally in time (it
    // is killed then).
    int wait_exit(int timeout_ms = 20000);
    // What the program wrote to standard error so far.
    std::string error_output() const;

  private:
    bool focus();
    bool poll_once(const std::function<bool(const std::vector<std::uint32_t>&, unsigned, unsigned)>& check);

    pid_t pid_ = -1;
    int exit_status_ = -2;
    std::string stderr_path_;
    std::string fifo_path_;
    int fifo_fd_ = -1;
    bool read_screen_ = false;
    unsigned long window_ = 0;
    void* conn_ = nullptr; // probe::XConn
    std::unique_ptr<sway::Keyboard> keyboard_; // in a sway session: the program's own keyboard
};

bool poll_until_deadline(int timeout_ms, const std::function<bool()>& step);

// Whether process `pid` handles `signal_number` with a handler of its own (its SigCgt mask).
bool catches_signal(pid_t pid, int signal_number);

// Whether this program runs under an emulator (qemu-user, started by binfmt_misc for a foreign
// architecture): the kernel's mask then belongs to the emulator, which catches every fatal signal
// itself, so that it shows SIGTERM caught while this program has no handler of its own for it. Where
// that holds, catches_signal() says nothing about the program, and its drawing runs many times slower.
bool emulated();

// An Xvfb server of the test's own, with extra arguments (e.g. {"-extension", "GLX"}), stopped by the
// destructor. display() is empty when it did not start.
class PrivateServer {
  public:
    explicit PrivateServer(const std::vector<std::string>& extra);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; } // of the server (to stop it, for instance)

  private:
    pid_t pid_ = -1;
    std::string display_;
};

template <typename Check> bool Program::wait_until(Check check, int timeout_ms) {
    return poll_until_deadline(timeout_ms, [&] {
        return poll_once([&](const std::vector<std::uint32_t>& p, unsigned w, unsigned h) { return check(p, w, h); });
    });
}

} // namespace e2e
