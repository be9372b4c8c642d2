// The game data directory and the bitmap image loader.
#pragma once
#include <SDL.h>

// The located prefix ("B/data/" or "B/data/base/"), heap text, null until the first locate.
extern char* asset_base;
// True when images lie in the "ogph" folder below asset_base.
extern bool asset_ogph;

// Probes B/data/TextBox.pbm, B/data/TextBox.bmp, B/data/base/ogph/TextBox.bmp in turn. On success a
// different prefix replaces asset_base and rebuilds the window icon; the same prefix changes
// nothing. On failure nothing changes and false is returned.
bool assets_locate(const char* base);

// Loads "name.bmp", else "name.pbm" (both BMP data) from the located directory. Never returns
// without an image: failure ends the program through fatal_error. The caller owns the surface.
SDL_Surface* image_load(const char* name);
