// A stand-in for Windows' winmm.dll that presents scripted gamepads to SDL's Windows joystick code, for
// tests under Wine only (never in the players' zip). Put beside the program and loaded in place of the
// system's with WINEDLLOVERRIDES="winmm=n,b"; it exports every winmm function SDL.dll imports.
//
// Pads: VELMORA_VPAD_LAYOUTS lists one "AXES BUTTONS HATS" triple per pad, separated by commas
// (axes 2 to 6, buttons 0 to 32, hats 0 or 1); without it VELMORA_VPAD_COUNT pads (default 1) of the
// common console pad's layout as Windows' multimedia joystick API shows it: 5 axes (left stick X/Y,
// both triggers on Z, right stick on R/U), 10 buttons, the d-pad as the point-of-view hat. Axes
// report 0 to 65535 and rest at 32768.
//
// Script: the lines of the FIFO named by VELMORA_VPAD_FIFO (a path of the Unix side; its writer
// must be open before the program starts, since Wine opens it blocking), applied one per frame,
// after each SwapBuffers of SDL.dll: SDL reads a pad once per event poll, and a press and its release
// between two frames would reach the program inside one poll. A program that links SDL itself may
// instead call velmora_pad_command, which applies a line at once. Lines are those of the Linux pads
// (tests/preload/vpad_preload.cpp):
//   axis PAD AXIS VALUE     VALUE from -32768 to 32767 (the raw position minus 32768)
//   button PAD BUTTON 0|1
//   hat PAD HAT VALUE       1 up, 2 right, 4 down, 8 left, a neighbouring pair for a diagonal, 0 centred
// A line that cannot be applied is reported on standard error.
//
// The time functions are answered from kernel32; sound and CD calls answer that there is no driver.
#define _WINMM_ // this file defines winmm's functions
#include <windows.h>

#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

extern "C" __declspec(dllexport) BOOL velmora_pad_command(const char* line);

namespace {

constexpr DWORD AXIS_REST = 32768;
constexpr unsigned MAX_PADS = 16; // what winmm's device ids cover

struct Pad {
    unsigned axes = 5, buttons = 10, hats = 1;
    DWORD position[6] = {AXIS_REST, AXIS_REST, AXIS_REST, AXIS_REST, AXIS_REST, AXIS_REST};
    DWORD pressed = 0;
    DWORD pov = JOY_POVCENTERED;
};

std::vector<Pad> pads;
CRITICAL_SECTION lock; // guards pads and pending
std::deque<std::string> pending;
bool started = false;

void complain(const std::string& what) {
    std::fprintf(stderr, "winmm_pads: %s\n", what.c_str());
    std::fflush(stderr);
}

std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : "";
}

void make_pads() {
    const std::string layouts = environment("VELMORA_VPAD_LAYOUTS");
    if (layouts.empty()) {
        const std::string count = environment("VELMORA_VPAD_COUNT");
        pads.resize(count.empty() ? 1 : std::strtoul(count.c_str(), nullptr, 10));
    }
    std::istringstream list(layouts);
    for (std::string one; std::getline(list, one, ',');) {
        std::istringstream numbers(one);
        Pad pad;
        if (!(numbers >> pad.axes >> pad.buttons >> pad.hats) || pad.axes < 2 || pad.axes > 6 || pad.buttons > 32 ||
            pad.hats > 1) {
            complain("bad layout: " + one);
            continue;
        }
        pads.push_back(pad);
    }
    if (pads.size() > MAX_PADS) {
        pads.resize(MAX_PADS);
    }
}

// Hat values and the point-of-view angles, in hundredths of a degree, that show them. Opposite
// directions together have no angle.
struct HatAngle {
    long hat;
    DWORD pov;
};
constexpr HatAngle HAT_ANGLES[] = {
    {0, JOY_POVCENTERED}, {1, 0}, {3, 4500}, {2, 9000}, {6, 13500}, {4, 18000}, {12, 22500}, {8, 27000}, {9, 31500},
};

bool pov_of(long hat, DWORD& pov) {
    for (const HatAngle& angle : HAT_ANGLES) {
        if (angle.hat == hat) {
            pov = angle.pov;
            return true;
        }
    }
    return false;
}

// Applies one line; the caller holds the lock.
bool apply(const std::string& line) {
    std::istringstream words(line);
    std::string what;
    long pad = -1, control = -1, value = 0;
    if (!(words >> what >> pad >> control >> value) || pad < 0 || static_cast<std::size_t>(pad) >= pads.size() ||
        control < 0) {
        complain("bad command: " + line);
        return false;
    }
    Pad& p = pads[static_cast<std::size_t>(pad)];
    bool done = false;
    if (what == "axis" && static_cast<unsigned long>(control) < p.axes && value >= -32768 && value <= 32767) {
        p.position[control] = static_cast<DWORD>(value + 32768);
        done = true;
    } else if (what == "button" && static_cast<unsigned long>(control) < p.buttons && (value == 0 || value == 1)) {
        const DWORD bit = DWORD{1} << control;
        p.pressed = value == 1 ? p.pressed | bit : p.pressed & ~bit;
        done = true;
    } else if (what == "hat" && static_cast<unsigned long>(control) < p.hats) {
        done = pov_of(value, p.pov);
    }
    if (!done) {
        complain("cannot apply: " + line);
    }
    return done;
}

// Takes the FIFO's lines as they arrive; ReadFile blocks until the test writes.
DWORD WINAPI read_script(void* handle) {
    std::string partial;
    char chunk[512];
    DWORD n = 0;
    while (ReadFile(handle, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        partial.append(chunk, n);
        EnterCriticalSection(&lock);
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            std::string line = partial.substr(0, end);
            partial.erase(0, end + 1);
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                pending.push_back(line);
            }
        }
        LeaveCriticalSection(&lock);
    }
    return 0;
}

using SwapBuffersFn = BOOL(WINAPI*)(HDC);
SwapBuffersFn real_swap_buffers = nullptr;

BOOL WINAPI swap_buffers_then_apply(HDC dc) {
    const BOOL swapped = real_swap_buffers(dc);
    EnterCriticalSection(&lock);
    if (!pending.empty()) {
        apply(pending.front());
        pending.pop_front();
    }
    LeaveCriticalSection(&lock);
    return swapped;
}

// Points SDL.dll's import of gdi32's SwapBuffers at swap_buffers_then_apply.
bool hook_swap_buffers() {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA("SDL.dll"));
    if (base == nullptr) {
        return false;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0;
         ++dll) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + dll->Name), "gdi32.dll") != 0) {
            continue;
        }
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), "SwapBuffers") != 0) {
                continue;
            }
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            real_swap_buffers = reinterpret_cast<SwapBuffersFn>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&swap_buffers_then_apply);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// At SDL's first joystick call: the pads, and the script when one is named.
void start() {
    if (started) {
        return;
    }
    started = true;
    make_pads();
    const std::string fifo = environment("VELMORA_VPAD_FIFO");
    if (fifo.empty()) {
        return;
    }
    if (!hook_swap_buffers()) {
        complain("no SwapBuffers import in SDL.dll to apply the script at");
        return;
    }
    std::string path = "Z:" + fifo; // Wine's drive for the Unix root
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || CreateThread(nullptr, 0, read_script, handle, 0, nullptr) == nullptr) {
        complain("cannot read " + fifo);
    }
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&lock);
    }
    return TRUE;
}

BOOL velmora_pad_command(const char* line) {
    start();
    EnterCriticalSection(&lock);
    const bool done = apply(line);
    LeaveCriticalSection(&lock);
    return done;
}

// ---- Joysticks

UINT WINAPI joyGetNumDevs() {
    start();
    return MAX_PADS;
}

MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT size) {
    start();
    if (caps == nullptr || size < sizeof *caps) {
        return MMSYSERR_INVALPARAM;
    }
    if (id >= pads.size()) {
        return MMSYSERR_NODRIVER;
    }
    EnterCriticalSection(&lock);
    const Pad pad = pads[id];
    LeaveCriticalSection(&lock);
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = 0xFFFF;
    caps->wPid = static_cast<WORD>(id);
    std::snprintf(caps->szPname, sizeof caps->szPname, "Scripted pad %u", static_cast<unsigned>(id));
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
    caps->wNumButtons = pad.buttons;
    caps->wMaxButtons = 32;
    caps->wNumAxes = pad.axes;
    caps->wMaxAxes = 6;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    const UINT axis_caps[] = {JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
    for (unsigned axis = 2; axis < pad.axes; ++axis) {
        caps->wCaps |= axis_caps[axis - 2];
    }
    if (pad.hats == 1) {
        caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
    }
    return JOYERR_NOERROR;
}

MMRESULT WINAPI joyGetPosEx(UINT id, LPJOYINFOEX info) {
    start();
    if (info == nullptr || info->dwSize < sizeof *info) {
        return MMSYSERR_INVALPARAM;
    }
    if (id >= pads.size()) {
        return MMSYSERR_NODRIVER;
    }
    EnterCriticalSection(&lock);
    const Pad pad = pads[id];
    LeaveCriticalSection(&lock);
    info->dwXpos = pad.position[0];
    info->dwYpos = pad.position[1];
    info->dwZpos = pad.position[2];
    info->dwRpos = pad.position[3];
    info->dwUpos = pad.position[4];
    info->dwVpos = pad.position[5];
    info->dwButtons = pad.pressed;
    info->dwButtonNumber = 0;
    for (DWORD bits = pad.pressed; bits != 0; bits &= bits - 1) {
        ++info->dwButtonNumber;
    }
    info->dwPOV = pad.hats == 1 ? pad.pov : JOY_POVCENTERED;
    return JOYERR_NOERROR;
}

// ---- Time, from kernel32

DWORD WINAPI timeGetTime() {
    return GetTickCount();
}
MMRESULT WINAPI timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
MMRESULT WINAPI timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}
// No multimedia timers: SDL's threaded timers (not started by the game) would see the call fail.
MMRESULT WINAPI timeSetEvent(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT) {
    return 0;
}
MMRESULT WINAPI timeKillEvent(UINT) {
    return MMSYSERR_INVALPARAM;
}

// ---- Sound and CD: no driver

MMRESULT WINAPI waveOutOpen(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    return MMSYSERR_NODRIVER;
}
MMRESULT WINAPI waveOutClose(HWAVEOUT) {
    return MMSYSERR_INVALHANDLE;
}
MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT, LPWAVEHDR, UINT) {
    return MMSYSERR_INVALHANDLE;
}
MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT, LPWAVEHDR, UINT) {
    return MMSYSERR_INVALHANDLE;
}
MMRESULT WINAPI waveOutWrite(HWAVEOUT, LPWAVEHDR, UINT) {
    return MMSYSERR_INVALHANDLE;
}
MMRESULT WINAPI waveOutGetErrorTextA(MMRESULT, LPSTR text, UINT size) {
    if (text != nullptr && size > 0) {
        lstrcpynA(text, "no sound driver (test pads)", static_cast<int>(size));
    }
    return MMSYSERR_NOERROR;
}
MCIERROR WINAPI mciSendCommandA(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR) {
    return MCIERR_DEVICE_NOT_INSTALLED;
}
BOOL WINAPI mciGetErrorStringA(MCIERROR, LPSTR text, UINT size) {
    if (text != nullptr && size > 0) {
        lstrcpynA(text, "no CD driver (test pads)", static_cast<int>(size));
    }
    return TRUE;
}
