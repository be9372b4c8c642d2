/*
 * Starts the built program as a child process, finds its window, sends it input and compares the
 * pixels it shows with an expected picture. Keys, grabs, resizes and close requests first call
 * window(), which looks the window up and remembers it in window_. A sway session is driven
 * through the sway helpers, other displays through X11 and xdotool. Waits for windows, pictures
 * and the program's end rest on poll_until_deadline(). wait_exit() and the destructor share
 * exit_status_, so that the child is reaped once. PrivateServer runs an Xvfb and learns its
 * display number through a pipe.
 */
#include "support/e2e.h"

#include "support/exec_words.h"
#include "support/proc_file.h"
#include "support/sway_probe.h"
#include "support/x11_probe.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// An X error (a window that is gone or not yet viewable) must not end the test process the way
// Xlib's default handler does; the calls that meet one report failure instead.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// Six digits, padded with zeros: 0x33 gives "000033". The mask drops the top byte, so the digits
// and the terminator fit the eight characters of the buffer.
std::string hex(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFFu);
    return text;
}

// Runs a program with arguments, waits for it, and tells whether it exited with status 0.
bool run(const std::vector<std::string>& argv) {
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        exec_words(argv);
    }
    int status = 0;
    // A wait that a signal interrupted is taken up again, since status is filled in only when the
    // child has been collected.
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

probe::XConn* conn_of(void* conn) {
    return static_cast<probe::XConn*>(conn);
}

} // namespace

std::string mismatch(const Picture& expected, const std::vector<std::uint32_t>& actual, unsigned width,
                     unsigned height) {
    // The sizes have to agree before the loop, which uses one index for the grabbed pixels, the
    // expected ones and the compared flags.
    if (width != expected.width || height != expected.height || actual.size() != expected.pixels.size()) {
        return "window is " + std::to_string(width) + "x" + std::to_string(height) + ", expected " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    }
    std::size_t differing = 0;
    std::ostringstream where;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (expected.compared[i] != 0 && actual[i] != expected.pixels[i]) {
            // Only the first eight places are written out, but the count goes on, so a wholly
            // wrong window still gives a short message.
            if (differing < 8) {
                where << " (" << i % width << "," << i / width << ") expected " << hex(expected.pixels[i]) << " got "
                      << hex(actual[i]) << ";";
            }
            ++differing;
        }
    }
    if (differing == 0) {
        return "";
    }
    return std::to_string(differing) + " pixels differ:" + where.str();
}

std::string scaled_mismatch(const Picture& expected, const std::vector<std::uint32_t>& actual, unsigned width,
                            unsigned height) {
    if (actual.size() != std::size_t{width} * height || width == 0 || height == 0) {
        return "no picture";
    }
    // The smaller ratio makes the whole picture fit, and the rest is split into equal borders. A
    // 400x240 picture in a 1000x480 window has ratios 2.5 and 2, so scale is 2, left is (1000 -
    // 800) / 2 = 100 and top is 0.
    const double scale =
        std::min(static_cast<double>(width) / expected.width, static_cast<double>(height) / expected.height);
    const double left = (width - scale * expected.width) / 2, top = (height - scale * expected.height) / 2;
    auto at = [&](unsigned x, unsigned y) { return expected.pixels[std::size_t{y} * expected.width + x]; };
    std::size_t differing = 0, compared = 0;
    std::ostringstream where;
    // The outermost rows and columns are skipped because the test below reads all eight neighbours
    // of a pixel.
    for (unsigned y = 1; y + 1 < expected.height; ++y) {
        for (unsigned x = 1; x + 1 < expected.width; ++x) {
            bool alike = true;
            for (unsigned yy = y - 1; yy <= y + 1 && alike; ++yy) {
                for (unsigned xx = x - 1; xx <= x + 1 && alike; ++xx) {
                    // A neighbour that is left out of the comparison disqualifies the pixel too:
                    // its unknown colour could be blended into this one.
                    alike = expected.compared[std::size_t{yy} * expected.width + xx] != 0 && at(xx, yy) == at(x, y);
                }
            }
            if (!alike) {
                continue;
            }
            ++compared;
            // Adding 0.5 aims at the middle of the scaled pixel. With scale 2, left 100 and top 0,
            // pixel (10, 20) is read at (100 + 21, 41) = (121, 41).
            const auto ax = static_cast<unsigned>(left + (x + 0.5) * scale);
            const auto ay = static_cast<unsigned>(top + (y + 0.5) * scale);
            const std::uint32_t got = actual[std::size_t{ay} * width + ax];
            if (got != at(x, y)) {
                if (differing < 8) {
                    where << " (" << x << "," << y << ") at (" << ax << "," << ay << ") expected " << hex(at(x, y))
                          << " got " << hex(got) << ";";
                }
                ++differing;
            }
        }
    }
    if (differing == 0) {
        return "";
    }
    return std::to_string(differing) + " of " + std::to_string(compared) + " scaled pixels differ:" + where.str();
}

// The step runs before the clock is looked at, so it is tried at least once even with a timeout of
// 0, and once more after a sleep that passes the deadline. A running step is not interrupted, so a
// slow one lengthens the wait.
bool poll_until_deadline(int timeout_ms, const std::function<bool()>& step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (step()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

bool catches_signal(pid_t pid, int signal_number) {
    std::istringstream in(proc_text(pid, "status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM is 15, so it shows as
            // bit 14, 0x4000. The text after the seven characters of "SigCgt:" starts with white
            // space, which stoull skips.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal_number - 1)) & 1u) != 0;
        }
    }
    return false;
}

bool emulated() {
    struct sigaction own {};
    // With a null new action the call only reads the present one and changes nothing.
    sigaction(SIGTERM, nullptr, &own);
    // A handler installed with SA_SIGINFO is kept in sa_sigaction, so the flag alone counts as
    // handled and sa_handler is consulted only without it.
    const bool handled = (own.sa_flags & SA_SIGINFO) != 0 || (own.sa_handler != SIG_DFL && own.sa_handler != SIG_IGN);
    return !handled && catches_signal(getpid(), SIGTERM);
}

// An early return leaves pid_ at -1, so started() is false. The destructor still runs then and
// removes whatever files were already named in the members.
Program::Program(const Options& options) {
    // The handler holds for the whole test process, not just for this object's connection.
    XSetErrorHandler(ignore_x_error);

    char stderr_template[] = "/tmp/velmora-e2e-stderr-XXXXXX";
    const int stderr_fd = mkstemp(stderr_template);
    if (stderr_fd < 0) {
        return;
    }
    stderr_path_ = stderr_template;

    if (!options.preload.empty() || options.pad_commands) {
        char dir_template[] = "/tmp/velmora-e2e-pads-XXXXXX";
        if (mkdtemp(dir_template) == nullptr) {
            close(stderr_fd);
            return;
        }
        // The path is stored before the FIFO is made, so that the destructor removes the new
        // folder even when mkfifo or open fails.
        fifo_path_ = std::string(dir_template) + "/commands";
        // Opened for reading and writing, so that neither side waits for the other to appear.
        if (mkfifo(fifo_path_.c_str(), 0600) != 0 ||
            (fifo_fd_ = open(fifo_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
            close(stderr_fd);
            return;
        }
    }

    if (sway::session()) {
        keyboard_ = std::make_unique<sway::Keyboard>();
        if (!keyboard_->ready()) {
            close(stderr_fd);
            return;
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(options.output_with_errors ? stderr_fd : null_fd, 1);
        dup2(stderr_fd, 2);
        close(stderr_fd);
        // open() may have returned 0, 1 or 2 if one of those was closed in the test process; it is
        // then a standard stream of the program and has to stay open.
        if (null_fd > 2) {
            close(null_fd);
        }
        // What the test itself runs with (the sanitizer run keeps the GL driver loaded that way)
        // stays preloaded, after the virtual pads.
        if (!options.preload.empty()) {
            std::string preload = options.preload;
            if (const char* inherited = std::getenv("LD_PRELOAD"); inherited != nullptr && *inherited != '\0') {
                preload += ' ';
                preload += inherited;
            }
            setenv("LD_PRELOAD", preload.c_str(), 1);
        }
        if (!fifo_path_.empty()) {
            setenv("VELMORA_VPAD_FIFO", fifo_path_.c_str(), 1);
            setenv("VELMORA_VPAD_COUNT", std::to_string(options.pad_count).c_str(), 1);
        }
        // These settings come last and overwrite, so they win over the variables set above, and a
        // later duplicate wins over an earlier one. The split is at the first '=': "A=b=c" sets A
        // to "b=c", and "A" alone sets it to an empty value.
        for (const std::string& setting : options.environment) {
            const std::size_t eq = setting.find('=');
            setenv(setting.substr(0, eq).c_str(), eq == std::string::npos ? "" : setting.c_str() + eq + 1, 1);
        }
        // The launcher's words come first, so {"wine"} runs wine with the binary as its argument.
        // The pointers refer to strings in options, which outlive the call to execvp.
        std::vector<char*> args;
        for (const std::string& a : options.launcher) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(const_cast<char*>(options.binary.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process. started() is still true in the parent, and wait_exit() reports
        // 127.
        _exit(127);
    }
    close(stderr_fd);
    // A failed fork stores -1 here, which started() reports as not running.
    pid_ = child;
    read_screen_ = options.read_screen;
    conn_ = probe::x_open();
}

Program::~Program() {
    // -2 means that the child has not been reaped. Once wait_exit() has collected it, its process
    // id may belong to another process and must not be signalled.
    if (pid_ > 0 && exit_status_ == -2) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (conn_ != nullptr) {
        probe::x_close(conn_of(conn_));
    }
    if (fifo_fd_ >= 0) {
        close(fifo_fd_);
    }
    if (!fifo_path_.empty()) {
        unlink(fifo_path_.c_str());
        // Cutting at the last slash gives the folder made by mkdtemp. rmdir needs it empty, so the
        // FIFO is unlinked first.
        rmdir(fifo_path_.substr(0, fifo_path_.rfind('/')).c_str());
    }
    if (!stderr_path_.empty()) {
        unlink(stderr_path_.c_str());
    }
}

unsigned long Program::window(int timeout_ms) {
    // The classic SDL 1.2 library names its first window at start-up and replaces it when the video
    // mode is set: a window that has gone is looked for again.
    if (window_ != 0 && conn_ != nullptr && !probe::x_exists(conn_of(conn_), window_)) {
        window_ = 0;
    }
    if (sway::session()) {
        if (window_ == 0 && pid_ > 0) {
            poll_until_deadline(timeout_ms, [&] {
                // In a sway session window_ holds sway's id, not an X window. An entry whose width
                // is still 0 is not accepted yet, and the poll goes on.
                const auto w = sway::window_of_pid(pid_);
                window_ = w && w->width > 0 ? static_cast<unsigned long>(w->id) : 0;
                return window_ != 0;
            });
        }
        return window_;
    }
    if (window_ != 0 || conn_ == nullptr || pid_ <= 0) {
        return window_;
    }
    poll_until_deadline(timeout_ms, [&] {
        for (unsigned long w : probe::x_find_windows(conn_of(conn_), "Velmora")) {
            const auto owner = probe::x_property32(conn_of(conn_), w, "_NET_WM_PID");
            const auto pid = static_cast<unsigned long>(pid_);
            // Either source of the process id is enough, since a window need not carry
            // _NET_WM_PID. Windows of other running copies are passed over.
            if ((!owner.empty() && owner.front() == pid) || probe::x_client_pid(conn_of(conn_), w) == pid) {
                window_ = w;
                return true;
            }
        }
        return false;
    });
    return window_;
}

// On failure the result is empty; both sizes are zeroed first. While no window is known, window()
// waits here with its own default timeout, apart from the deadline of a caller that polls.
std::vector<std::uint32_t> Program::grab(unsigned& width, unsigned& height) {
    width = height = 0;
    if (window() == 0) {
        return {};
    }
    if (sway::session()) {
        // Where the window is now: a compositor moves and resizes windows as it likes.
        const auto w = sway::window_of_pid(pid_);
        if (!w) {
            return {};
        }
        auto pixels = sway::pixels(w->x, w->y, w->width, w->height);
        if (!pixels.empty()) {
            width = w->width;
            height = w->height;
        }
        return pixels;
    }
    return read_screen_ ? probe::x_screen_pixels(conn_of(conn_), window_, width, height)
                        : probe::x_pixels(conn_of(conn_), window_, width, height);
}

bool Program::poll_once(const std::function<bool(const std::vector<std::uint32_t>&, unsigned, unsigned)>& check) {
    unsigned w = 0, h = 0;
    const auto pixels = grab(w, h);
    // An empty grab counts as not yet and never reaches check, which may therefore index the
    // pixels.
    return !pixels.empty() && check(pixels, w, h);
}

std::string Program::wait_for(const Picture& picture, int timeout_ms) {
    // This text is returned if no grab ever gave pixels; otherwise the caller gets the mismatch of
    // the latest grab that did.
    std::string last = "no window";
    const bool shown = poll_until_deadline(timeout_ms, [&] {
        return poll_once([&](const std::vector<std::uint32_t>& p, unsigned w, unsigned h) {
            last = mismatch(picture, p, w, h);
            return last.empty();
        });
    });
    return shown ? "" : last;
}

bool Program::focus() {
    if (window() == 0) {
        return false;
    }
    if (sway::session()) {
        return sway::command(pid_, "focus");
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        return false;
    }
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    // XSync makes the server handle the request before the focus is read back. A window that
    // cannot take the focus raises an X error, which the installed handler swallows, so the
    // comparison below is what reveals the failure.
    XSync(d, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d, &focused, &revert);
    XCloseDisplay(d);
    return focused == window_;
}

// Focus is taken first because the key events go to whichever window holds it; without it nothing
// is sent. For xdotool each word is a separate key: "Tab Return" becomes two arguments.
bool Program::key(const std::string& keys) {
    if (sway::session()) {
        return focus() && sway::key(keys);
    }
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
    std::istringstream words(keys);
    for (std::string k; words >> k;) {
        argv.push_back(k);
    }
    return focus() && run(argv);
}

bool Program::type(const std::string& text) {
    if (sway::session()) {
        return focus() && sway::type(text);
    }
    // The text is a single argument and passes through no shell, so spaces and quotes arrive as
    // they are.
    return focus() && run({"xdotool", "type", "--delay", "30", text});
}

bool Program::pad(const std::string& lines) {
    if (fifo_fd_ < 0) {
        return false;
    }
    std::string text = lines;
    // The reader takes one command per line, so the last one gets its newline here if it lacks it.
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    // The FIFO is open for reading here as well, so commands can be written before the program has
    // opened it. It is also non-blocking: when it is full the write fails or falls short, and the
    // result is false, instead of the test hanging.
    return write(fifo_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool Program::close_window() {
    if (window() == 0) {
        return false;
    }
    if (sway::session()) {
        return sway::command(pid_, "kill"); // sway's close: the xdg_toplevel's close event
    }
    // On X, true means only that the request was sent; whether the program obeys is learnt from
    // wait_exit().
    probe::x_send_delete(conn_of(conn_), window_);
    return true;
}

// The size that results is not checked here, as a window manager or the program may choose
// another; a later grab() shows it.
bool Program::resize(unsigned width, unsigned height) {
    if (sway::session()) {
        return window() != 0 && sway::command(pid_, "resize set width " + std::to_string(width) + " px height " +
                                                        std::to_string(height) + " px");
    }
    return window() != 0 &&
           run({"xdotool", "windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
}

int Program::wait_exit(int timeout_ms) {
    if (pid_ <= 0) {
        return -1;
    }
    // A child can be collected only once, so later calls return the remembered result, including
    // the -1 of a program that had to be killed.
    if (exit_status_ != -2) {
        return exit_status_;
    }
    int status = 0;
    // With WNOHANG waitpid returns 0 while the program runs, so the poll goes on until it returns
    // the process id.
    const bool ended = poll_until_deadline(timeout_ms, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        exit_status_ = -1;
    } else {
        // Death by a signal gives -1, like a timeout, and so is never confused with an exit status
        // of 0 to 255.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_status_;
}

// The file is read anew from its start at each call, so this works while the program runs and
// after it has ended, until the destructor removes the file.
std::string Program::error_output() const {
    std::ifstream in(stderr_path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

PrivateServer::PrivateServer(const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // Xvfb picks a free display itself and writes its number and a newline to the -displayfd
        // descriptor once it is ready. The write end of the pipe stays open across execvp for
        // that.
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          "1280x1024x24",
                                         "-nolisten", "tcp",        "-noreset"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            // These pointers refer into args, which must not change from here on.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // The parent has to give up its own write end: if Xvfb ends without writing, the read below
    // then meets the end of the pipe instead of waiting for ever.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    // "99" becomes ":99". With no digits read, display_ stays empty, which is how a failed start
    // shows, even though pid_ may be set.
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

PrivateServer::~PrivateServer() {
    if (pid_ > 0) {
        // SIGTERM, unlike SIGKILL, lets the server remove its lock file and socket; the wait then
        // collects it.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace e2e
