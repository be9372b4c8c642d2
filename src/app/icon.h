// The animated window icon cut from the character sheet "MyChar".
#pragma once
#include <SDL.h>

extern SDL_Surface* icon_frames[3];
extern SDL_Surface* icon_shown;

// Rebuilds the three 32x32 frames from the sheet and shows frame 0. Called by assets_locate.
void icon_frames_load();
// Once per loop pass: shows frame 0, 1, 0, 2 for 250 ms each; nothing at all before there are frames.
void icon_animate();
