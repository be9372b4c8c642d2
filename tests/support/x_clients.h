// A private X server filled with connections up to its client limit, with a chosen number of places
// left free. A place is free only once the server has taken in that a connection closed, which comes
// some time after XCloseDisplay returns (later on a loaded machine): the server's own count of its
// clients, through the X-Resource extension (libXRes, loaded at run time), shows when it has.
#pragma once

#include "support/e2e.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <vector>

namespace xclients {

// How many clients the server of `display` counts, the asking one included; -1 when it cannot tell.
inline int count(Display* display) {
    struct Client {
        XID resource_base, resource_mask;
    };
    using Query = int (*)(Display*, int*, Client**);
    static void* const library = dlopen("libXRes.so.1", RTLD_NOW);
    static const auto query =
        library != nullptr ? reinterpret_cast<Query>(dlsym(library, "XResQueryClients")) : nullptr;
    int n = 0;
    Client* clients = nullptr;
    if (query == nullptr || query(display, &n, &clients) == 0) {
        return -1;
    }
    XFree(clients);
    return n;
}

// Holds every connection the server of `name` takes but `free_places`, and waits until the server
// has let those go. Empty when the server could not be filled or did not let them go in 20 s.
class Filled {
  public:
    Filled(const std::string& name, std::size_t free_places) {
        while (Display* d = XOpenDisplay(name.c_str())) {
            held_.push_back(d);
        }
        if (held_.size() <= free_places + 1) {
            release();
            return;
        }
        const int full = count(held_.front());
        for (std::size_t i = 0; i < free_places; ++i) {
            XCloseDisplay(held_.back());
            held_.pop_back();
        }
        const int wanted = full - static_cast<int>(free_places);
        if (full < 0 || !e2e::poll_until_deadline(20000, [&] { return count(held_.front()) == wanted; })) {
            release();
        }
    }
    ~Filled() { release(); }
    Filled(const Filled&) = delete;
    Filled& operator=(const Filled&) = delete;

    std::size_t held() const { return held_.size(); }

  private:
    void release() {
        for (Display* d : held_) {
            XCloseDisplay(d);
        }
        held_.clear();
    }
    std::vector<Display*> held_;
};

} // namespace xclients
