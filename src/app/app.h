// The program: start-up in its fixed order, one loop pass, shutdown. The top module: nothing below
// the loop includes this header.
#pragma once
#include "app/frame_rate.h"

// Start-up, from SDL_Init to the first video mode and the clear colour.
void app_start();
// One loop pass: false once the program is to quit, in which case nothing of that pass was drawn.
bool app_pass();
// Shutdown: SDL_Quit.
void app_shutdown();
// The frame-rate state of the loop.
extern FrameRate app_frame_rate;
