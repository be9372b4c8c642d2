// Reads and drives a sway compositor the way a player's Wayland desktop would, through its own tools:
// `swaymsg` (the window tree, commands), `grim` (pictures of the output) and `wtype` (keys from a
// virtual keyboard). The end-to-end helpers (e2e.h) use it instead of X when the test runs in a sway
// session (SWAYSOCK set, as scripts/with-sway.sh does).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sway {

// A sway session is there: the test drives its windows through sway's tools.
bool session();

// A top-level window as sway lays it out: its node id, what the client draws (its surface, in
// output pixels: the window's place plus its content's place inside any border), and sway's view.
struct Window {
    long id = 0;
    std::string app_id;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool floating = false;
    bool fullscreen = false;
};

// The window of the process `pid` in `swaymsg -t get_tree`'s answer, if it has one.
std::optional<Window> window_of_pid(const std::string& tree, pid_t pid);
// The same, asked of the running sway.
std::optional<Window> window_of_pid(pid_t pid);

// The output's pixels in the area (in the desktop's units, as windows are placed), as 0xRRGGBB words
// row by row (grim), `scale` x `scale` pixels for each unit (on an output of another scale, grim
// filters); empty when unreadable.
std::vector<std::uint32_t> pixels(int x, int y, unsigned width, unsigned height, unsigned scale = 1);

// Keys in xdotool's syntax ("Return", "Down Down", "alt+F4", "ctrl+c") pressed through wtype; text
// typed through wtype. False when wtype failed.
bool key(const std::string& keys);
bool type(const std::string& text);

// A sway command for the process's window (`[pid=N] COMMAND`); false when sway refused it.
bool command(pid_t pid, const std::string& command);

// A virtual keyboard held on the seat while it lives (a wtype process that pressed F24 and sleeps),
// made before a program starts: the seat then hands the program this keyboard's keymap. A keyboard
// made for one key press goes away with its wtype, and a program that gets the keymap of one that
// has gone (the last one used before it started) was seen to crash in SDL3's keymap code.
class Keyboard {
  public:
    Keyboard(); // returns once the seat lists the new keyboard
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Sets the scale of every output; false when sway refused.
bool output_scale(int scale);
// Every output at a scale while it lives, at scale 1 again afterwards.
class OutputScale {
  public:
    explicit OutputScale(int scale) : set_(output_scale(scale)) {}
    ~OutputScale() { output_scale(1); }
    OutputScale(const OutputScale&) = delete;
    OutputScale& operator=(const OutputScale&) = delete;
    bool set() const { return set_; }

  private:
    bool set_;
};

// The words `wtype` gets for keys in xdotool's syntax (one press and release a word, modifiers
// joined by '+' held around it).
std::vector<std::string> wtype_words(const std::string& keys);

} // namespace sway
