/*
 * Watches and drives a sway session by running command-line tools: swaymsg for the window tree,
 * seats and commands, grim for screen pixels, and wtype for key input. Each call that needs an
 * answer or an exit status starts a child process and waits for it to end. The JSON replies are
 * not built into a tree; they are walked by offsets into the text, which therefore has to outlive
 * the reader. Failure to run a tool shows up as an empty optional, an empty vector or false, not
 * as an exception.
 */
#include "support/sway_probe.h"

#include "support/exec_words.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <map>
#include <sstream>
#include <string_view>

namespace sway {

namespace {

// Runs a program with arguments and returns its standard output when it exits with status 0.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec keeps the two original pipe ends out of the started program; the copy that
    // dup2 makes on descriptor 1 does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        dup2(fds[1], 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        exec_words(argv);
    }
    // The parent has to drop its own write end, or the read below would never see end of file.
    close(fds[1]);
    std::string out;
    char buffer[65536];
    // The output is drained before the wait: a child that fills the pipe would block on writing
    // and never exit. A read that returns -1 is simply tried again, and only 0 ends the loop.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    int status = 0;
    // A wait interrupted by a signal is repeated, so that status is filled in before it is
    // examined.
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

// A small reader of the JSON that swaymsg prints: enough to walk objects and read numbers,
// booleans and strings without escapes beyond \" and \\.
class Json {
  public:
    explicit Json(std::string_view text) : text_(text) {}

    std::size_t skip_space(std::size_t at) const {
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\n' || text_[at] == '\t' || text_[at] == '\r')) {
            ++at;
        }
        return at;
    }
    // One past the end of the value that starts at `at` (after spaces); npos when malformed.
    std::size_t skip_value(std::size_t at) const {
        // An npos from a nested call may be passed straight back in: skip_space leaves it alone
        // and the bounds check returns npos again, so errors travel outwards without a test at
        // each step.
        at = skip_space(at);
        if (at >= text_.size()) {
            return std::string_view::npos;
        }
        if (text_[at] == '"') {
            for (++at; at < text_.size(); ++at) {
                if (text_[at] == '\\') {
                    // Steps over the escaped character, so that an escaped quote does not end the
                    // string.
                    ++at;
                } else if (text_[at] == '"') {
                    return at + 1;
                }
            }
            return std::string_view::npos;
        }
        if (text_[at] == '{' || text_[at] == '[') {
            const char close = text_[at] == '{' ? '}' : ']';
            at = skip_space(at + 1);
            if (at < text_.size() && text_[at] == close) {
                return at + 1;
            }
            for (;;) {
                if (close == '}') {
                    at = skip_value(at); // the key
                    at = skip_space(at);
                    if (at >= text_.size() || text_[at] != ':') {
                        return std::string_view::npos;
                    }
                    ++at;
                }
                // Recursion handles nested values; its depth is the nesting depth of the text.
                at = skip_space(skip_value(at));
                if (at >= text_.size()) {
                    return std::string_view::npos;
                }
                if (text_[at] == close) {
                    return at + 1;
                }
                if (text_[at] != ',') {
                    return std::string_view::npos;
                }
                ++at;
            }
        }
        // Numbers, true, false and null run up to the next delimiter, so the span may include
        // trailing spaces or newlines. A scalar at the top level runs to the end of the text.
        while (at < text_.size() && text_[at] != ',' && text_[at] != '}' && text_[at] != ']') {
            ++at;
        }
        return at;
    }
    // The members of the object at `at`: key -> where its value starts.
    std::map<std::string, std::size_t> members(std::size_t at) const {
        // Malformed text ends the walk early, and the members found so far are still returned.
        // When a key occurs twice, the later value wins.
        std::map<std::string, std::size_t> out;
        at = skip_space(at);
        if (at >= text_.size() || text_[at] != '{') {
            return out;
        }
        at = skip_space(at + 1);
        while (at < text_.size() && text_[at] == '"') {
            const std::size_t key_end = skip_value(at);
            if (key_end == std::string_view::npos) {
                return out;
            }
            // Drops both quotes: for a key "id" at offset 10, key_end is 14 and the key is the 2
            // characters from offset 11.
            const std::string key(text_.substr(at + 1, key_end - at - 2));
            at = skip_space(key_end);
            if (at >= text_.size() || text_[at] != ':') {
                return out;
            }
            const std::size_t value = skip_space(at + 1);
            out[key] = value;
            at = skip_space(skip_value(value));
            if (at >= text_.size() || text_[at] != ',') {
                return out;
            }
            at = skip_space(at + 1);
        }
        return out;
    }
    // The elements of the array at `at`: where each starts.
    std::vector<std::size_t> elements(std::size_t at) const {
        // As with members, a malformed element ends the list but stays in it as its last entry.
        std::vector<std::size_t> out;
        at = skip_space(at);
        if (at >= text_.size() || text_[at] != '[') {
            return out;
        }
        at = skip_space(at + 1);
        while (at < text_.size() && text_[at] != ']') {
            out.push_back(at);
            at = skip_space(skip_value(at));
            if (at >= text_.size() || text_[at] != ',') {
                break;
            }
            at = skip_space(at + 1);
        }
        return out;
    }
    // The offset should already be past any spaces, as members and elements deliver it, because
    // the span is cut from exactly there.
    std::string_view raw(std::size_t at) const {
        const std::size_t end = skip_value(at);
        return end == std::string_view::npos ? std::string_view{} : text_.substr(at, end - at);
    }
    // strtol needs a terminated string, hence the copy. It stops at trailing spaces and gives 0
    // for text that is not a number, such as null.
    long number(std::size_t at) const { return std::strtol(std::string(raw(at)).c_str(), nullptr, 10); }
    // A value that is not a string, such as null, gives an empty string. Escapes are left in the
    // result as they were written.
    std::string string(std::size_t at) const {
        const std::string_view r = raw(at);
        return r.size() >= 2 && r.front() == '"' ? std::string(r.substr(1, r.size() - 2)) : "";
    }

  private:
    std::string_view text_;
};

struct Rect {
    long x = 0, y = 0, width = 0, height = 0;
};

// A missing rectangle or a missing field counts as zero, so callers get no sign that it was
// absent.
Rect rect_at(const Json& json, const std::map<std::string, std::size_t>& node, const char* key) {
    Rect r;
    const auto found = node.find(key);
    if (found == node.end()) {
        return r;
    }
    const auto m = json.members(found->second);
    auto get = [&](const char* name) { return m.count(name) != 0 ? json.number(m.at(name)) : 0; };
    return {get("x"), get("y"), get("width"), get("height")};
}

// Searches depth first and returns the first node whose pid matches, tiled children before
// floating ones. The floating flag says which of its parent's two lists the node came from; the
// root is passed as false.
std::optional<Window> find(const Json& json, std::size_t at, pid_t pid, bool floating) {
    const auto node = json.members(at);
    if (const auto p = node.find("pid"); p != node.end() && json.number(p->second) == pid) {
        const Rect outer = rect_at(json, node, "rect");
        const Rect inner = rect_at(json, node, "window_rect");
        Window w;
        w.id = node.count("id") != 0 ? json.number(node.at("id")) : 0;
        w.app_id = node.count("app_id") != 0 ? json.string(node.at("app_id")) : "";
        // window_rect is relative to the node's rect, so the two origins add up: a rect at x 100
        // with a window_rect at x 2 puts the contents at 102. The size is that of the contents
        // alone, without borders.
        w.x = static_cast<int>(outer.x + inner.x);
        w.y = static_cast<int>(outer.y + inner.y);
        w.width = static_cast<unsigned>(inner.width);
        w.height = static_cast<unsigned>(inner.height);
        w.floating = floating;
        w.fullscreen = node.count("fullscreen_mode") != 0 && json.number(node.at("fullscreen_mode")) != 0;
        return w;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (const auto c = node.find(children); c != node.end()) {
            for (std::size_t child : json.elements(c->second)) {
                if (auto w = find(json, child, pid, std::string_view(children) == "floating_nodes")) {
                    return w;
                }
            }
        }
    }
    return std::nullopt;
}

// Reads a binary PPM (P6, maxval 255) into 0xRRGGBB words.
std::vector<std::uint32_t> from_ppm(const std::string& ppm, unsigned want_width, unsigned want_height) {
    std::istringstream in(ppm);
    std::string magic;
    unsigned width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    // The pixel data is binary and its first byte may look like white space, so exactly one
    // character is skipped and not a run of them.
    in.get(); // the one space after the header
    if (magic != "P6" || maxval != 255 || width != want_width || height != want_height) {
        return {};
    }
    // For a 2 x 1 picture with the header "P6", "2 1", "255" on three lines, the pixels start at
    // byte 11 and the text needs at least 17 bytes.
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    if (ppm.size() < start + std::size_t{3} * width * height) {
        return {};
    }
    std::vector<std::uint32_t> out(std::size_t{width} * height);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Going through unsigned char keeps bytes above 127 from turning negative; the bytes FF 44
        // 22 become 0xFF4422.
        const auto byte = [&](std::size_t k) { return std::uint32_t{static_cast<unsigned char>(ppm[start + 3 * i + k])}; };
        out[i] = byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return out;
}

bool run_wtype(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {"wtype"};
    argv.insert(argv.end(), words.begin(), words.end());
    return output_of(argv).has_value();
}

// How many keyboards the seats list.
std::size_t keyboards() {
    // A device is counted once for each seat that lists it.
    const auto seats = output_of({"swaymsg", "-r", "-t", "get_seats"});
    std::size_t count = 0;
    if (seats) {
        const Json json(*seats);
        for (std::size_t seat : json.elements(json.skip_space(0))) {
            const auto members = json.members(seat);
            if (const auto devices = members.find("devices"); devices != members.end()) {
                for (std::size_t device : json.elements(devices->second)) {
                    const auto fields = json.members(device);
                    if (fields.count("type") != 0 && json.string(fields.at("type")) == "keyboard") {
                        ++count;
                    }
                }
            }
        }
    }
    return count;
}

} // namespace

Keyboard::Keyboard() {
    // Counted before the fork, so that the new virtual keyboard shows up as an increase.
    const std::size_t before = keyboards();
    pid_ = fork();
    if (pid_ == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // After the key press wtype sleeps for 86400000 ms, a day, which keeps its virtual
        // keyboard present until the destructor ends the process.
        execlp("wtype", "wtype", "-k", "F24", "-s", "86400000", static_cast<char*>(nullptr));
        // Reached only when wtype cannot be started; _exit leaves the parent's exit handlers and
        // stdio buffers alone.
        _exit(127);
    }
    if (pid_ < 0) {
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // waitpid returns 0 while the child is still running, so an early exit of wtype ends the wait
    // at once instead of after 20 seconds. In that case, or at the deadline, ready_ is not set.
    while (!ready_ && std::chrono::steady_clock::now() < end && waitpid(pid_, nullptr, WNOHANG) == 0) {
        ready_ = keyboards() > before;
        if (!ready_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

Keyboard::~Keyboard() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool session() {
    const char* socket = std::getenv("SWAYSOCK");
    return socket != nullptr && *socket != '\0';
}

// Works on a tree passed as text, so it needs no running sway.
std::optional<Window> window_of_pid(const std::string& tree, pid_t pid) {
    const Json json(tree);
    return find(json, json.skip_space(0), pid, false);
}

std::optional<Window> window_of_pid(pid_t pid) {
    const auto tree = output_of({"swaymsg", "-r", "-t", "get_tree"});
    return tree ? window_of_pid(*tree, pid) : std::nullopt;
}

std::vector<std::uint32_t> pixels(int x, int y, unsigned width, unsigned height, unsigned scale) {
    if (width == 0 || height == 0 || scale == 0) {
        return {};
    }
    // grim takes the region as "X,Y WxH", for example "10,20 100x50".
    const std::string area =
        std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    const auto ppm = output_of({"grim", "-t", "ppm", "-s", std::to_string(scale), "-g", area, "-"});
    // The picture has scale times the requested size on each side: 100 x 50 at scale 2 must come
    // back as 200 x 100, and any other size gives an empty result.
    return ppm ? from_ppm(*ppm, width * scale, height * scale) : std::vector<std::uint32_t>{};
}

// Turns space-separated key names into wtype arguments, with modifiers pressed in order and
// released in reverse. "ctrl+shift+a" becomes -M ctrl -M shift -k a -m shift -m ctrl, after a
// leading -d 30 that sets the delay in milliseconds between keystrokes.
std::vector<std::string> wtype_words(const std::string& keys) {
    std::vector<std::string> words = {"-d", "30"};
    std::istringstream in(keys);
    for (std::string token; in >> token;) {
        std::vector<std::string> modifiers;
        // A plus sign at the end of the token is the key itself, not a separator: "ctrl++" gives
        // the modifier ctrl and the key "+".
        for (std::size_t plus; (plus = token.find('+')) != std::string::npos && plus + 1 < token.size();) {
            modifiers.push_back(token.substr(0, plus));
            token.erase(0, plus + 1);
        }
        for (const std::string& m : modifiers) {
            words.insert(words.end(), {"-M", m});
        }
        words.insert(words.end(), {"-k", token});
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
            words.insert(words.end(), {"-m", *m});
        }
    }
    return words;
}

bool key(const std::string& keys) {
    return run_wtype(wtype_words(keys));
}

bool type(const std::string& text) {
    // The text is one argument and no shell is involved, so its spaces and quotes reach wtype
    // unchanged.
    return run_wtype({"-d", "30", text});
}

bool command(pid_t pid, const std::string& text) {
    // The criterion in brackets limits the command to windows of that process: pid 812 with
    // "fullscreen enable" sends "[pid=812] fullscreen enable".
    return output_of({"swaymsg", "[pid=" + std::to_string(pid) + "] " + text}).has_value();
}

bool output_scale(int scale) {
    // The asterisk is sway's own wildcard for all outputs; without a shell it is not expanded to
    // file names.
    return output_of({"swaymsg", "output * scale " + std::to_string(scale)}).has_value();
}

} // namespace sway
