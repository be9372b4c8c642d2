#include "app/app.h"

int main(int, char**) {
    app_start();
    while (app_pass()) {
    }
    app_shutdown();
    return 0;
}
