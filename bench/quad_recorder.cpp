// Records what one loop pass of the game asks of GL on each setup page, so that frame_bench can
// replay exactly those calls, prepared in advance, in its own process (which carries no recorder).
//
//     quad_recorder WxH FIGURE0 ... FIGURE4      (needs DISPLAY)
//
// WxH: the window size to record in (the game's start-up size is 400x240; the frame-rate figure is
// placed by it).
// For each of the five pages (intro, name, character, birthday, colour) and each blink phase (off,
// on) it runs app_pass() once with the frame-rate figure set to that page's FIGURE and prints the
// calls the pass made to glColor3f, glBindTexture, glVertexPointer, glTexCoordPointer and
// glDrawArrays, in order, with the array contents each draw read. The clear, the identity load and
// the swap are left to the replay. The definitions below win over libGL's for every call of the
// program in this executable; SDL_GetTicks is fixed while recording so that the blink phase is chosen.
//
// Output, one call per line, numbers that must stay exact as C99 hex floats:
//     font NAME                       the font's texture name in this process
//     page P phase B                  a pass begins
//     C r g b                         glColor3f
//     B target name                   glBindTexture
//     V type size count v0 v1 ...     glVertexPointer, with the values of the vertices drawn from it
//     T type size count v0 v1 ...     glTexCoordPointer, likewise
//     D mode first count              glDrawArrays
//     end                             the pass is over
#include "app/app.h"
#include "app/video.h"
#include "draw/font.h"
#include "forms/form.h"
#include "wizard/wizard.h"

#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FormItem* const PAGES[5] = {wizard_intro_page, wizard_name_page, wizard_character_page, wizard_birthday_page,
                            wizard_color_page};

struct Op {
    char kind = 0;                // C, B, V, T, D
    double values[3] = {0, 0, 0}; // colour; bind target and name; draw mode, first and count
    GLint size = 0;               // V, T: components per vertex
    GLenum type = 0;
    GLsizei stride = 0;
    const void* pointer = nullptr;
    std::vector<double> data; // V, T: the components of the vertices drawn, filled at the draw
};

bool recording = false;
std::vector<Op> ops;
long vertex_op = -1;
long coord_op = -1;
bool fake_ticks = false;
Uint32 ticks = 0;

template <typename Fn> Fn real(Fn& cache, const char* name) {
    if (cache == nullptr) {
        cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (cache == nullptr) {
            std::fprintf(stderr, "quad_recorder: no real %s\n", name);
            std::exit(1);
        }
    }
    return cache;
}

std::size_t element_size(GLenum type) {
    switch (type) {
    case GL_SHORT:
        return sizeof(GLshort);
    case GL_INT:
        return sizeof(GLint);
    case GL_FLOAT:
        return sizeof(GLfloat);
    case GL_DOUBLE:
        return sizeof(GLdouble);
    default:
        std::fprintf(stderr, "quad_recorder: array type 0x%x is not handled\n", type);
        std::exit(1);
    }
}

double read_component(GLenum type, const unsigned char* at) {
    switch (type) {
    case GL_SHORT: {
        GLshort v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case GL_INT: {
        GLint v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case GL_FLOAT: {
        GLfloat v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default: {
        GLdouble v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    }
}

// Copies the vertices [0, end) of a pointer call's array, as a draw reads them.
void fill(long index, GLint end) {
    if (index < 0) {
        std::fputs("quad_recorder: a draw without a pointer call in the same pass\n", stderr);
        std::exit(1);
    }
    Op& op = ops[static_cast<std::size_t>(index)];
    const std::size_t element = element_size(op.type);
    const std::size_t components = static_cast<std::size_t>(op.size);
    const std::size_t stride = op.stride != 0 ? static_cast<std::size_t>(op.stride) : element * components;
    const std::size_t vertices = static_cast<std::size_t>(end);
    if (!op.data.empty()) {
        if (op.data.size() < vertices * components) {
            std::fputs("quad_recorder: a later draw reads past what an earlier one read\n", stderr);
            std::exit(1);
        }
        return;
    }
    const auto* base = static_cast<const unsigned char*>(op.pointer);
    for (std::size_t v = 0; v < vertices; ++v) {
        for (std::size_t c = 0; c < components; ++c) {
            op.data.push_back(read_component(op.type, base + v * stride + c * element));
        }
    }
}

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using PointerFn = void (*)(GLint, GLenum, GLsizei, const GLvoid*);
using BindTextureFn = void (*)(GLenum, GLuint);
using Color3fFn = void (*)(GLfloat, GLfloat, GLfloat);
using TicksFn = Uint32 (*)();
DrawArraysFn real_draw_arrays = nullptr;
PointerFn real_vertex_pointer = nullptr;
PointerFn real_tex_coord_pointer = nullptr;
BindTextureFn real_bind_texture = nullptr;
Color3fFn real_color3f = nullptr;
TicksFn real_ticks = nullptr;

void print_pass(int page, int phase) {
    std::printf("page %d phase %d\n", page, phase);
    for (const Op& op : ops) {
        switch (op.kind) {
        case 'C':
            std::printf("C %a %a %a\n", op.values[0], op.values[1], op.values[2]);
            break;
        case 'B':
        case 'D':
            std::printf("%c %.0f %.0f", op.kind, op.values[0], op.values[1]);
            if (op.kind == 'D') {
                std::printf(" %.0f", op.values[2]);
            }
            std::printf("\n");
            break;
        default:
            std::printf("%c %u %d %zu", op.kind, op.type, op.size, op.data.size() / static_cast<std::size_t>(op.size));
            for (double v : op.data) {
                std::printf(" %a", v);
            }
            std::printf("\n");
            break;
        }
    }
    std::printf("end\n");
}

} // namespace

extern "C" {

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (recording) {
        fill(vertex_op, first + count);
        fill(coord_op, first + count);
        ops.push_back({.kind = 'D',
                       .values = {static_cast<double>(mode), static_cast<double>(first), static_cast<double>(count)},
                       .data = {}});
    }
    real(real_draw_arrays, "glDrawArrays")(mode, first, count);
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (recording) {
        vertex_op = static_cast<long>(ops.size());
        ops.push_back({.kind = 'V', .size = size, .type = type, .stride = stride, .pointer = pointer, .data = {}});
    }
    real(real_vertex_pointer, "glVertexPointer")(size, type, stride, pointer);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (recording) {
        coord_op = static_cast<long>(ops.size());
        ops.push_back({.kind = 'T', .size = size, .type = type, .stride = stride, .pointer = pointer, .data = {}});
    }
    real(real_tex_coord_pointer, "glTexCoordPointer")(size, type, stride, pointer);
}

void glBindTexture(GLenum target, GLuint texture) {
    if (recording) {
        ops.push_back(
            {.kind = 'B', .values = {static_cast<double>(target), static_cast<double>(texture), 0}, .data = {}});
    }
    real(real_bind_texture, "glBindTexture")(target, texture);
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    if (recording) {
        ops.push_back({.kind = 'C', .values = {red, green, blue}, .data = {}});
    }
    real(real_color3f, "glColor3f")(red, green, blue);
}

Uint32 SDL_GetTicks() {
    return fake_ticks ? ticks : real(real_ticks, "SDL_GetTicks")();
}

} // extern "C"

int main(int argc, char** argv) {
    unsigned width = 0, height = 0;
    if (argc != 7 || std::sscanf(argv[1], "%ux%u", &width, &height) != 2 || width == 0 || height == 0 ||
        width > 65535 || height > 65535) {
        std::fputs("usage: quad_recorder WxH FIGURE0 FIGURE1 FIGURE2 FIGURE3 FIGURE4\n", stderr);
        return 1;
    }
    app_start();
    if (width != screen_width || height != screen_height) {
        video_set_mode(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), VIDEO_WINDOW);
    }
    if (!app_pass()) { // the font's texture is made here, outside the record
        return 1;
    }
    std::printf("font %u\n", font_node->texture);
    fake_ticks = true;
    for (int page = 0; page < 5; ++page) {
        form_open(PAGES[page]);
        for (int phase = 0; phase < 2; ++phase) {
            // 10000 / 125 is even (blink off), 10125 / 125 odd (on); no figure update falls due.
            ticks = 10000 + static_cast<Uint32>(phase) * 125;
            for (int pass = 0; pass < 2; ++pass) {
                app_frame_rate =
                    FrameRate{.frames = 0, .tick_base = ticks, .figure = std::strtof(argv[2 + page], nullptr)};
                ops.clear();
                vertex_op = coord_op = -1;
                recording = pass == 1;
                if (!app_pass()) {
                    return 1;
                }
                recording = false;
            }
            print_pass(page, phase);
        }
    }
    app_shutdown();
    return 0;
}
