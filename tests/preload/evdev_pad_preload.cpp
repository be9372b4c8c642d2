// Scripted gamepads for end-to-end runs of the real program on the classic SDL 1.2 library, loaded
// into it with LD_PRELOAD; the program's own code knows nothing of them. That library finds pads as
// Linux event device nodes, /dev/input/eventN, and these machines have none (nor /dev/uinput to make
// one), so this library stands in for the device nodes of VELMORA_VPAD_COUNT pads (default 1):
//
//   stat     /dev/input/event0 ... are character devices; every other joystick node the library
//            looks for (/dev/input/eventN past those, /dev/input/jsN, /dev/jsN) is absent, so that
//            a run sees the scripted pads and nothing of the machine's own.
//   open     gives one end of a fresh AF_UNIX packet socket pair; the other end stays here.
//   ioctl    on such a descriptor answers the event device requests the library makes: the event
//            types, key and axis bits (EVIOCGBIT), the name (EVIOCGNAME) and each axis' range
//            (EVIOCGABS), for the named layout: 5 axes, 1 hat, 10 buttons. Any other request fails
//            with EINVAL, as the kernel's event devices do.
//   read     is not replaced: the descriptor is a real socket, and commands arrive on it as the
//            struct input_event records a kernel device would send, so the library's non-blocking
//            reads, fcntl and close are the kernel's own.
//
// SDL_GL_SwapBuffers: after each real swap, takes at most one command of support/pad_script.h from
// the FIFO named by VELMORA_VPAD_FIFO and sends its records (and a SYN_REPORT) to every descriptor of
// that pad the program still holds. One command per frame, as on the compatibility layer, lets each
// reach the program in a frame of its own. The library reports every record as an event of its own,
// so "hat 0 0 3" from the centre arrives as right, then up-right.
#include "support/pad_script.h"

#include <dlfcn.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* WHO = "evdev_pad_preload";
constexpr const char* NAME = "Velmora scripted pad";
// SDL numbers an event device's buttons by code from BTN_JOYSTICK up and its axes by code: these
// become buttons 0 to 9 and axes 0 to 4 in this order.
constexpr std::array<std::uint16_t, 10> BUTTONS = {BTN_A,      BTN_B,     BTN_X,    BTN_Y,     BTN_TL,
                                                   BTN_TR,     BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL};
constexpr std::array<std::uint16_t, 5> AXES = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY};

template <typename F> F next_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        pad_script::complain(WHO, std::string("no real ") + name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

// The pad a path names (-1: none), and whether the path is another joystick node to hide.
int pad_of(const char* path, bool& hidden) {
    hidden = false;
    if (path == nullptr) {
        return -1;
    }
    unsigned number = 0;
    char rest = 0;
    if (std::sscanf(path, "/dev/input/event%u%c", &number, &rest) == 1) {
        if (number < static_cast<unsigned>(pad_script::pad_count())) {
            return static_cast<int>(number);
        }
        hidden = true;
    } else if (std::sscanf(path, "/dev/input/js%u%c", &number, &rest) == 1 ||
               std::sscanf(path, "/dev/js%u%c", &number, &rest) == 1) {
        hidden = true;
    }
    return -1;
}

// A descriptor handed out by open: the socket the program reads, known by its inode (descriptor
// numbers are reused after close), and the end this library writes into.
struct Opened {
    ino_t inode;
    int writer;
    int pad;
};
std::vector<Opened> opened;

const Opened* opened_of(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return nullptr;
    }
    for (const Opened& o : opened) {
        if (o.inode == st.st_ino) {
            return &o;
        }
    }
    return nullptr;
}

int open_pad(int pad, int flags) {
    int ends[2];
    const int type = SOCK_SEQPACKET | ((flags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0) |
                     ((flags & O_CLOEXEC) != 0 ? SOCK_CLOEXEC : 0);
    if (socketpair(AF_UNIX, type, 0, ends) != 0) {
        return -1;
    }
    struct stat st {};
    fstat(ends[0], &st);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    opened.push_back({st.st_ino, ends[1], pad});
    return ends[0];
}

// A bit set of EVIOCGBIT's answer, which the kernel writes as an array of unsigned long: bit n is
// bit n % BITS of word n / BITS, so its byte in memory depends on the byte order and the word size.
class EventBits {
  public:
    void set(unsigned bit) {
        if (bit / BITS < std::size(words_)) {
            words_[bit / BITS] |= 1UL << (bit % BITS);
        }
    }
    // Writes the first `size` bytes of the array (all of it for a longer buffer).
    void write(void* to, std::size_t size) const { std::memcpy(to, words_, std::min(size, sizeof words_)); }

  private:
    static constexpr unsigned BITS = 8 * sizeof(unsigned long);
    unsigned long words_[(KEY_MAX + 1 + BITS - 1) / BITS] = {};
};

// The answer to an event device request: bytes written (or 0) as the kernel returns them, or -1.
int answer(unsigned long request, void* arg) {
    if (_IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ || arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const unsigned nr = _IOC_NR(request);
    const std::size_t size = _IOC_SIZE(request);
    if (nr >= 0x20 && nr < 0x20 + EV_MAX + 1) { // EVIOCGBIT(type, size)
        std::memset(arg, 0, size);
        EventBits bits;
        switch (nr - 0x20) {
        case 0:
            for (unsigned type : {0u + EV_SYN, 0u + EV_KEY, 0u + EV_ABS}) {
                bits.set(type);
            }
            break;
        case EV_KEY:
            for (unsigned code : BUTTONS) {
                bits.set(code);
            }
            break;
        case EV_ABS:
            for (unsigned code : AXES) {
                bits.set(code);
            }
            bits.set(ABS_HAT0X);
            bits.set(ABS_HAT0Y);
            break;
        default:
            break;
        }
        bits.write(arg, size);
        return static_cast<int>(size);
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        if (size == 0) {
            return 0;
        }
        const std::size_t length = std::min(size - 1, std::strlen(NAME));
        std::memcpy(arg, NAME, length);
        static_cast<char*>(arg)[length] = '\0';
        return static_cast<int>(length + 1);
    }
    if (nr >= _IOC_NR(EVIOCGABS(0)) && nr <= _IOC_NR(EVIOCGABS(ABS_MAX)) && size == sizeof(input_absinfo)) {
        const unsigned code = nr - static_cast<unsigned>(_IOC_NR(EVIOCGABS(0)));
        input_absinfo info{};
        if (code == ABS_HAT0X || code == ABS_HAT0Y) {
            info.minimum = -1;
            info.maximum = 1;
        } else if (std::find(AXES.begin(), AXES.end(), code) != AXES.end()) {
            info.minimum = -32768;
            info.maximum = 32767;
        } else {
            errno = EINVAL;
            return -1;
        }
        std::memcpy(arg, &info, sizeof info);
        return 0;
    }
    errno = EINVAL;
    return -1;
}

// Sends the records to every descriptor of the pad the program still holds; one whose reading end
// the program has closed is forgotten.
void send_to_pad(int pad, const std::vector<input_event>& records) {
    for (auto it = opened.begin(); it != opened.end();) {
        if (it->pad != pad) {
            ++it;
            continue;
        }
        const std::size_t bytes = records.size() * sizeof(input_event);
        if (send(it->writer, records.data(), bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes)) {
            ++it;
            continue;
        }
        if (errno != EPIPE && errno != ECONNRESET) {
            pad_script::complain(WHO, std::string("cannot send to pad ") + std::to_string(pad) + ": " +
                                          std::strerror(errno));
        }
        close(it->writer);
        it = opened.erase(it);
    }
}

input_event record(std::uint16_t type, std::uint16_t code, int value) {
    input_event event{};
    gettimeofday(&event.time, nullptr);
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// The records of a command; none when the layout has no such control or the hat value names two
// opposite directions at once (which an event device cannot report).
std::vector<input_event> records_of(const pad_script::Command& command) {
    std::vector<input_event> records;
    const auto index = static_cast<std::size_t>(command.index);
    switch (command.control) {
    case pad_script::Control::axis:
        if (index < AXES.size()) {
            records.push_back(record(EV_ABS, AXES[index], command.value));
        }
        break;
    case pad_script::Control::button:
        if (index < BUTTONS.size()) {
            records.push_back(record(EV_KEY, BUTTONS[index], command.value));
        }
        break;
    case pad_script::Control::hat: {
        const int v = command.value;
        const bool up = (v & 1) != 0, right = (v & 2) != 0, down = (v & 4) != 0, left = (v & 8) != 0;
        if (index == 0 && !(up && down) && !(left && right)) {
            records.push_back(record(EV_ABS, ABS_HAT0X, right ? 1 : left ? -1 : 0));
            records.push_back(record(EV_ABS, ABS_HAT0Y, down ? 1 : up ? -1 : 0));
        }
        break;
    }
    }
    if (!records.empty()) {
        records.push_back(record(EV_SYN, SYN_REPORT, 0));
    }
    return records;
}

void apply(const std::string& line) {
    const auto command = pad_script::parse(line, pad_script::pad_count());
    if (!command) {
        pad_script::complain(WHO, "bad command: " + line);
        return;
    }
    const std::vector<input_event> records = records_of(*command);
    if (records.empty()) {
        pad_script::complain(WHO, "cannot apply: " + line);
        return;
    }
    send_to_pad(command->pad, records);
}

int open_with(const char* real_name, const char* path, int flags, va_list args) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        mode = static_cast<mode_t>(va_arg(args, unsigned));
    }
    bool hidden = false;
    const int pad = pad_of(path, hidden);
    if (pad >= 0) {
        return open_pad(pad, flags);
    }
    if (hidden) {
        errno = ENOENT;
        return -1;
    }
    using Open = int (*)(const char*, int, ...);
    return next_symbol<Open>(real_name)(path, flags, mode);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_with("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_with("open64", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int stat(const char* path, struct stat* buf) {
    bool hidden = false;
    const int pad = pad_of(path, hidden);
    if (pad >= 0) {
        std::memset(buf, 0, sizeof *buf);
        buf->st_mode = S_IFCHR | 0660;
        buf->st_rdev = makedev(13, 64 + static_cast<unsigned>(pad)); // the kernel's event device numbers
        return 0;
    }
    if (hidden) {
        errno = ENOENT;
        return -1;
    }
    static const auto real = next_symbol<int (*)(const char*, struct stat*)>("stat");
    return real(path, buf);
}

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (opened_of(fd) != nullptr) {
        return answer(request, arg);
    }
    static const auto real = next_symbol<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, arg);
}

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapBuffers() {
    static const auto real = next_symbol<void (*)()>("SDL_GL_SwapBuffers");
    real();
    static pad_script::Fifo fifo(WHO);
    if (const auto line = fifo.next()) {
        apply(*line);
    }
}
