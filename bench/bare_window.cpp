// The floor for start-up time and memory: a plain SDL 1.2 GL program that opens the game's window
// (400x240, the same GL attributes and video flags) and clears and swaps it, nothing more.
//
//     bare_window [frames] [--joystick] [--textured]
//
// frames (default 1): clears and swaps that many times, then exits with status 0. The options add,
// one by one, what the game's design cannot do without, so that start-up can be split: --joystick
// also starts SDL's joystick subsystem (the game's SDL_Init asks for it); --textured draws one
// textured, blended quad from client arrays into each frame, as every glyph of the game is drawn
// (its first draw makes the driver build the texturing state).
//
// Like the game, it leaves the compatibility layer's own GL scaling as the environment has it (on
// unless SDL12COMPAT_OPENGL_SCALING=0), so that the two present their frames the same way.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>

namespace {

GLuint make_texture() {
    static unsigned char pixels[64 * 64 * 4];
    std::memset(pixels, 255, sizeof pixels);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

void set_up_drawing() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 400, 240, 0, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void draw_quad(GLuint texture) {
    static const GLshort vertices[8] = {10, 10, 18, 10, 18, 24, 10, 24};
    static const GLfloat coords[8] = {0.0f, 0.0f, 0.0625f, 0.0f, 0.0625f, 0.109375f, 0.0f, 0.109375f};
    glVertexPointer(2, GL_SHORT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_QUADS, 0, 4);
}

} // namespace

int main(int argc, char** argv) {
    long frames = 1;
    bool joystick = false, textured = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--joystick") == 0) {
            joystick = true;
        } else if (std::strcmp(argv[i], "--textured") == 0) {
            textured = true;
        } else {
            frames = std::strtol(argv[i], nullptr, 10);
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO | (joystick ? SDL_INIT_JOYSTICK : 0u)) != 0) {
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (SDL_SetVideoMode(400, 240, 0, SDL_DOUBLEBUF | SDL_OPENGL | SDL_HWSURFACE) == nullptr) {
        return 1;
    }
    glClearColor(0.0f, 0.0f, 0.2f, 0.0f);
    GLuint texture = 0;
    if (textured) {
        set_up_drawing();
        texture = make_texture();
    }
    for (long i = 0; i < frames; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        if (textured) {
            draw_quad(texture);
        }
        SDL_GL_SwapBuffers();
    }
    SDL_Quit();
    return 0;
}
