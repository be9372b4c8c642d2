// Drives the real program from inside, for fault-injection runs and soaks, through LD_PRELOAD; the
// program's own code knows nothing of it. After each real SDL_GL_SwapBuffers (one per frame):
//
//   VELMORA_SCRIPT   steps taken one per frame, separated by spaces; events are pushed into SDL's queue
//                    and reach the program's next event poll:
//                      k:SYM[:UNICODE]   a key press and release (symbol and translated character in
//                                        decimal; the character defaults to 0)
//                      t:TEXT            one press and release per character of TEXT, as typed
//                      w:N               N frames with nothing pushed
//                      r:W:H             a resize event of W by H (signed decimal, so -1 is 65535 once
//                                        the program cuts it to 16 bits)
//                      size              "fault_script: video WxH" (the video surface's size) on
//                                        standard error
//                      limit             "fault_script: GL limit N": the smallest of the context's
//                                        largest viewport, texture and renderbuffer sizes
//                      b:N               N key presses and releases of the 'a' key, pushed at once
//                      quit              a quit event (the window's close button)
//   VELMORA_FRAMES   after this many frames, a quit event (whatever the script still holds)
//   VELMORA_RSS_EVERY  every this many frames, "fault_script: frame F rss R kB" on standard error
//   VELMORA_FRAME_NOTE a file of 8 bytes (support/frame_note.h) that holds, after every frame and every
//                    video mode set (from the first frame on), the video surface's size and how many
//                    frames in a row were drawn at that size, for a test that waits on the program
//
// On exit it writes "fault_script: F frames" to standard error. Lines it writes all start with
// "fault_script:", so that a test can tell them from the program's own messages.
#include "support/frame_note.h"
#include "support/resident.h"

#include <SDL/SDL.h> // no SDL include path here: the preloads are built without it
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>

namespace {

std::deque<std::string> steps;
unsigned long frames = 0;
unsigned long frame_limit = 0;
unsigned long rss_every = 0;
frame_note::Note* note = nullptr;
bool quit_sent = false;

void say(const char* text) {
    // write(2): the program's stdio buffers stay untouched.
    const ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

void push(const SDL_Event& event) {
    SDL_Event copy = event;
    if (SDL_PushEvent(&copy) != 0) {
        say("fault_script: the event queue is full\n");
    }
}

void push_key(int sym, int unicode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = static_cast<SDLKey>(sym);
    event.key.keysym.unicode = static_cast<Uint16>(unicode);
    push(event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    event.key.keysym.unicode = 0;
    push(event);
}

void push_quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    push(event);
    quit_sent = true;
}

void take_step() {
    if (steps.empty()) {
        return;
    }
    std::string step = steps.front();
    steps.pop_front();
    if (step == "quit") {
        push_quit();
    } else if (step.rfind("k:", 0) == 0) {
        const char* rest = step.c_str() + 2;
        char* end = nullptr;
        const long sym = std::strtol(rest, &end, 10);
        const long unicode = (end != nullptr && *end == ':') ? std::strtol(end + 1, nullptr, 10) : 0;
        push_key(static_cast<int>(sym), static_cast<int>(unicode));
    } else if (step.rfind("t:", 0) == 0) {
        // One character per frame: the rest of the text goes back to the front of the script.
        const char c = step.size() > 2 ? step[2] : '\0';
        if (c != '\0') {
            const int lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
            push_key(lower, static_cast<unsigned char>(c));
            if (step.size() > 3) {
                steps.push_front("t:" + step.substr(3));
            }
        }
    } else if (step.rfind("b:", 0) == 0) {
        for (long n = std::strtol(step.c_str() + 2, nullptr, 10); n > 0; --n) {
            push_key('a', 'a');
        }
    } else if (step.rfind("r:", 0) == 0) {
        char* end = nullptr;
        SDL_Event event{};
        event.type = SDL_VIDEORESIZE;
        event.resize.w = static_cast<int>(std::strtol(step.c_str() + 2, &end, 10));
        event.resize.h = (end != nullptr && *end == ':') ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : 0;
        push(event);
    } else if (step == "size") {
        const SDL_Surface* surface = SDL_GetVideoSurface();
        char line[64];
        std::snprintf(line, sizeof line, "fault_script: video %dx%d\n", surface != nullptr ? surface->w : 0,
                      surface != nullptr ? surface->h : 0);
        say(line);
    } else if (step == "limit") {
        using GetIntegerv = void (*)(unsigned, int*);
        static const auto get = reinterpret_cast<GetIntegerv>(dlsym(RTLD_DEFAULT, "glGetIntegerv"));
        int limit = 0;
        if (get != nullptr) {
            int values[4] = {0, 0, 0, 0};
            get(0x0D3A, values);     // GL_MAX_VIEWPORT_DIMS
            get(0x0D33, values + 2); // GL_MAX_TEXTURE_SIZE
            get(0x84E8, values + 3); // GL_MAX_RENDERBUFFER_SIZE
            limit = values[0];
            for (int v : values) {
                limit = v < limit ? v : limit;
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "fault_script: GL limit %d\n", limit);
        say(line);
    } else if (step.rfind("w:", 0) == 0) {
        const long n = std::strtol(step.c_str() + 2, nullptr, 10);
        if (n > 1) {
            steps.push_front("w:" + std::to_string(n - 1));
        }
    } else {
        say(("fault_script: unknown step " + step + "\n").c_str());
    }
}

// Read at the first frame: by then every object of this library has been constructed.
void read_settings() {
    if (const char* script = std::getenv("VELMORA_SCRIPT")) {
        std::string text = script;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find(' ', start);
            const std::string step = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!step.empty()) {
                steps.push_back(step);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    if (const char* limit = std::getenv("VELMORA_FRAMES")) {
        frame_limit = std::strtoul(limit, nullptr, 10);
    }
    if (const char* every = std::getenv("VELMORA_RSS_EVERY")) {
        rss_every = std::strtoul(every, nullptr, 10);
    }
    if (const char* path = std::getenv("VELMORA_FRAME_NOTE")) {
        note = frame_note::map(path);
        if (note == nullptr) {
            say("fault_script: the frame note cannot be mapped\n");
        }
    }
}

__attribute__((destructor)) void report_frames() {
    char line[64];
    std::snprintf(line, sizeof line, "fault_script: %lu frames\n", frames);
    say(line);
}

} // namespace

extern "C" __attribute__((visibility("default"))) SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp,
                                                                               Uint32 flags) {
    using SetVideoMode = SDL_Surface* (*)(int, int, int, Uint32);
    static const auto real = reinterpret_cast<SetVideoMode>(dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
    SDL_Surface* const surface = real(width, height, bpp, flags);
    if (note != nullptr && surface != nullptr) {
        frame_note::mode_set(*note, surface->w, surface->h);
    }
    return surface;
}

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapBuffers() {
    static const auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    real();
    if (frames == 0) {
        read_settings();
    }
    ++frames;
    if (note != nullptr) {
        const SDL_Surface* surface = SDL_GetVideoSurface();
        frame_note::write(*note, surface != nullptr ? surface->w : 0, surface != nullptr ? surface->h : 0);
    }
    if (rss_every != 0 && frames % rss_every == 0) {
        char line[96];
        std::snprintf(line, sizeof line, "fault_script: frame %lu rss %ld kB\n", frames, resident_kb());
        say(line);
    }
    if (frame_limit != 0 && frames >= frame_limit) {
        if (!quit_sent) {
            push_quit();
        }
        return;
    }
    take_step();
}
