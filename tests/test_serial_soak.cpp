// A soak: the real program driven by random keyboard input (real X key events through XTEST) and random
// gamepad input (a virtual pad of the named layout, tests/preload/vpad_preload.cpp) for a bounded
// number of frames, after which tests/preload/fault_script.cpp closes the window. The run must end
// normally with nothing of the program's own on standard error (in the sanitizer build: no report
// at all, leaks included), and its resident memory must stay flat once the first frames are behind it.
//
// VELMORA_SOAK_FRAMES sets the length (default 3000, a short run for the test suite; scripts/soak.sh
// runs 100,000); VELMORA_SOAK_SEED the random input (default 1); VELMORA_SOAK_SECONDS the most wall time
// it may take (default 1800); VELMORA_SOAK_VALGRIND=1 runs the program under valgrind's memcheck,
// whose errors then fail the run.
#include "support/e2e.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

unsigned long env_number(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// Keys a player may press, in xdotool's names; never Ctrl with c nor Alt with F4, the quit keys.
const std::vector<std::string> KEYS = {
    "a",      "b",    "q",     "w",     "s",       "x",          "z",       "1",         "2",      "0",     "space",
    "Return", "Up",   "Down",  "Left",  "Right",   "Up",         "Down",    "BackSpace", "Escape", "Tab",   "Delete",
    "F1",     "F4",   "grave", "minus", "period",  "shift+a",    "shift+z", "ctrl+a",    "alt+x",  "Home",  "End",
    "Prior",  "Next", "Menu",  "KP_5",  "ctrl+Up", "shift+Left", "super+a", "Caps_Lock", "Return", "Right", "Left",
};

std::string pad_command(std::mt19937& random) {
    std::ostringstream out;
    switch (random() % 3) {
    case 0: {
        static const int values[] = {-32768, -24577, -24576, 0, 24575, 24576, 32767};
        out << "axis 0 " << random() % 5 << ' ' << values[random() % 7];
        break;
    }
    case 1:
        out << "button 0 " << random() % 10 << ' ' << random() % 2;
        break;
    default:
        out << "hat 0 0 " << random() % 16;
        break;
    }
    return out.str();
}

struct Sample {
    unsigned long frame;
    long rss_kb;
};

std::vector<Sample> rss_samples(const std::string& err) {
    std::vector<Sample> samples;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        unsigned long frame = 0;
        long rss = 0;
        if (std::sscanf(line.c_str(), "fault_script: frame %lu rss %ld kB", &frame, &rss) == 2) {
            samples.push_back({frame, rss});
        }
    }
    return samples;
}

// The program's own lines (and valgrind's): the preloads' lines left out.
std::string foreign_lines(const std::string& err) {
    std::string out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("fault_script:", 0) != 0 && line.rfind("vpad_preload:", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

TEST(Soak, RandomKeyboardAndGamepadInputForManyFrames) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/with-xvfb.sh";
    const unsigned long frames = env_number("VELMORA_SOAK_FRAMES", 3000);
    const unsigned long seed = env_number("VELMORA_SOAK_SEED", 1);
    const bool valgrind = env_number("VELMORA_SOAK_VALGRIND", 0) != 0;
    const unsigned long every = std::max(100ul, frames / 50);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));

    // The program reads these through the preloads; the sanitizer run's own preload (the GL driver,
    // scripts/sanitize-env.sh) stays in front of them.
    setenv("VELMORA_FRAMES", std::to_string(frames).c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in a quarantine (256 MB by default) that fills over the first
    // 1,500 frames or so; capped at 16 MB it is full within the first tenth of even a short run.
    const char* options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":quarantine_size_mb=16").c_str(), 1);
#endif
    setenv("VELMORA_RSS_EVERY", std::to_string(every).c_str(), 1);
    std::string preload =
        std::string(VELMORA_BUILD_DIR) + "/libvpad_preload.so " + VELMORA_BUILD_DIR + "/libfault_script.so";
    if (const char* inherited = std::getenv("LD_PRELOAD"); inherited != nullptr && *inherited != '\0') {
        preload = std::string(inherited) + " " + preload;
    }

    std::string binary = VELMORA_BINARY;
    std::string wrapper;
    if (valgrind) {
        char path[] = "/tmp/velmora-soak-valgrind-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        const std::string script = "#!/bin/sh\nexec valgrind --tool=memcheck --error-exitcode=99 --leak-check=no "
                                   "--quiet --suppressions=" VELMORA_SOURCE_DIR "/scripts/valgrind-suppressions.txt " +
                                   binary + "\n";
        ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
        close(fd);
        chmod(path, 0700);
        wrapper = binary = path;
    }

    const auto began = std::chrono::steady_clock::now();
    e2e::Program program(e2e::Options{.binary = binary, .preload = preload, .pad_count = 1});
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.window(valgrind ? 120000 : 20000), 0u) << program.error_output();

    unsigned long keys_sent = 0, pad_sent = 0;
    int status = -1;
    // The normal build draws several hundred frames a second here, the sanitizer build (software
    // rasteriser) and valgrind about ten to forty: VELMORA_SOAK_SECONDS bounds the run's wall time.
    const auto deadline = began + std::chrono::seconds(env_number("VELMORA_SOAK_SECONDS", valgrind ? 7200 : 1800));
    while (std::chrono::steady_clock::now() < deadline) {
        // Pad commands are applied one per frame: keep at most a thousand ahead of the frames known.
        const std::vector<Sample> samples = rss_samples(program.error_output());
        const unsigned long frames_known = samples.empty() ? 0 : samples.back().frame;
        std::string commands;
        for (int i = 0; i < 20 && pad_sent < frames_known + 1000; ++i, ++pad_sent) {
            commands += pad_command(random) + "\n";
        }
        if (!commands.empty()) {
            program.pad(commands);
        }
        std::string keys;
        for (int i = 0; i < 8; ++i, ++keys_sent) {
            keys += KEYS[random() % KEYS.size()] + " ";
        }
        program.key(keys); // fails harmlessly once the window is gone
        // Ended? Looked at without reaping the process, which wait_exit does below.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == program.pid()) {
            break;
        }
    }
    status = program.wait_exit(1000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string err = program.error_output();
    if (!wrapper.empty()) {
        unlink(wrapper.c_str());
    }

    EXPECT_EQ(status, 0) << err.substr(0, 20000);
    EXPECT_NE(err.find("fault_script: " + std::to_string(frames) + " frames"), std::string::npos)
        << "the run did not last its frames:\n"
        << err.substr(0, 20000);
    EXPECT_EQ(foreign_lines(err), "");

    // Flat memory: from the first tenth of the run on, the resident size grows by no more than a
    // little (the allocator settling). Under the sanitizer its own bookkeeping grows too, with every
    // allocation call stack it has not seen before (random input keeps finding new ones in SDL and the
    // GL driver): a wider bound there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long GROWTH_LIMIT_KB = 16 * 1024;
#else
    constexpr long GROWTH_LIMIT_KB = 4 * 1024;
#endif
    const std::vector<Sample> samples = rss_samples(err);
    ASSERT_GE(samples.size(), 10u);
    long settled = 0, highest = 0;
    for (const Sample& s : samples) {
        if (s.frame >= frames / 10 && settled == 0) {
            settled = s.rss_kb;
        }
        if (s.frame >= frames / 10) {
            highest = std::max(highest, s.rss_kb);
        }
    }
    std::printf("soak: %lu frames in %.1f s, %lu keys, %lu pad commands, resident %ld kB at frame %lu, "
                "%ld kB settled, %ld kB highest\n",
                frames, seconds, keys_sent, pad_sent, samples.front().rss_kb, samples.front().frame, settled, highest);
    EXPECT_LE(highest - settled, GROWTH_LIMIT_KB) << "resident memory grew by " << highest - settled << " kB";
}

} // namespace
