#include "app/app.h"

// On Windows SDL.h renames main to SDL_main, which SDL's own entry point calls.
#include <SDL.h>

int main(int, char**) {
    app_start();
    while (app_pass()) {
    }
    app_shutdown();
    return 0;
}
