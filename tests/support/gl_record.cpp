// Interposed GL entry points: see gl_record.h. Linked into every test and tool, so each wrapper is a
// pass-through that costs a pointer store and an indirect call while recording is off.

#include "support/gl_record.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Arguments of the last call that set one client array. Only the address is kept, so the array is
// read when a quad is recorded and must still be valid then.
struct ArrayPointer {
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
    const void* pointer = nullptr;
};

// One record shared by the wrappers and the glrec functions. The array, texture and colour fields
// follow GL calls even while recording is off, so a quad can use state that was set before
// start().
struct State {
    bool recording = false;
    std::vector<glrec::Quad> quads;
    std::size_t other_draws = 0;
    ArrayPointer vertices;
    ArrayPointer coordinates;
    GLuint texture = 0;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
};

// A local static is built on first use, so a wrapper called during another source file's static
// initialisation still finds it constructed.
State& state() {
    static State s;
    return s;
}

// The next definition of a symbol after this executable's, that is libGL's.
template <typename Fn> Fn real(Fn& cache, const char* name) {
    // Each wrapper passes its own cache, so the symbol is looked up on the first call and the
    // stored pointer is used afterwards.
    if (cache == nullptr) {
        cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (cache == nullptr) {
            std::fprintf(stderr, "gl_record: no real %s behind the recorder\n", name);
            std::abort();
        }
    }
    return cache;
}

// Reads one number of one vertex from a client array. For GL_SHORT with size 2 and stride 0, an
// element is 2 bytes and a vertex 4, so index 1 of vertex 3 lies at byte 3 * 4 + 2 = 14.
double component(const ArrayPointer& a, GLint vertex, GLint index) {
    std::size_t element = 0;
    switch (a.type) {
    case GL_SHORT:
        element = sizeof(GLshort);
        break;
    case GL_INT:
        element = sizeof(GLint);
        break;
    case GL_FLOAT:
        element = sizeof(GLfloat);
        break;
    case GL_DOUBLE:
        element = sizeof(GLdouble);
        break;
    default:
        std::fprintf(stderr, "gl_record: array type 0x%x is not decoded\n", a.type);
        std::abort();
    }
    // In GL a stride of 0 means tightly packed vertices, not a step of zero bytes.
    const std::size_t stride =
        a.stride != 0 ? static_cast<std::size_t>(a.stride) : element * static_cast<std::size_t>(a.size);
    const auto* base = static_cast<const unsigned char*>(a.pointer) + stride * static_cast<std::size_t>(vertex) +
                       element * static_cast<std::size_t>(index);
    switch (a.type) {
    case GL_SHORT: {
        GLshort v;
        // Copied with memcpy because a caller's stride or base address need not align the value
        // for its type.
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    case GL_INT: {
        GLint v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    case GL_FLOAT: {
        GLfloat v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    // Only GL_DOUBLE gets here, since the first switch aborts on types it does not list.
    default: {
        GLdouble v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    }
}

void record_quads(GLint first, GLsizei count) {
    State& s = state();
    if (s.vertices.pointer == nullptr || s.coordinates.pointer == nullptr) {
        std::fprintf(stderr, "gl_record: a quad drawn without client arrays\n");
        std::abort();
    }
    // Only whole quads are kept: with first 0 and count 10, quads start at 0 and 4, and the last
    // two vertices are dropped, as GL itself does.
    for (GLint v = first; v + 3 < first + count; v += 4) {
        glrec::Quad q{};
        for (GLint corner = 0; corner < 4; ++corner) {
            const auto c = static_cast<std::size_t>(corner);
            q.x[c] = static_cast<float>(component(s.vertices, v + corner, 0));
            q.y[c] = static_cast<float>(component(s.vertices, v + corner, 1));
            q.s[c] = static_cast<float>(component(s.coordinates, v + corner, 0));
            q.t[c] = static_cast<float>(component(s.coordinates, v + corner, 1));
        }
        q.texture = s.texture;
        q.color = s.color;
        s.quads.push_back(q);
    }
}

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using PointerFn = void (*)(GLint, GLenum, GLsizei, const GLvoid*);
using BindTextureFn = void (*)(GLenum, GLuint);
using Color3fFn = void (*)(GLfloat, GLfloat, GLfloat);

DrawArraysFn real_draw_arrays = nullptr;
PointerFn real_vertex_pointer = nullptr;
PointerFn real_tex_coord_pointer = nullptr;
BindTextureFn real_bind_texture = nullptr;
Color3fFn real_color3f = nullptr;

} // namespace

namespace glrec {

// The arrays, texture and colour are left alone, because they mirror GL state that clearing the
// record does not change.
void start() {
    State& s = state();
    s.quads.clear();
    s.other_draws = 0;
    s.recording = true;
}

void stop() {
    state().recording = false;
}
bool recording() {
    return state().recording;
}
// This is the live record, not a copy: start() empties it, and further recorded quads can
// invalidate references to its elements.
const std::vector<Quad>& quads() {
    return state().quads;
}
std::size_t other_draws() {
    return state().other_draws;
}
std::array<float, 3> current_color() {
    return state().color;
}

} // namespace glrec

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    State& s = state();
    if (s.recording) {
        if (mode == GL_QUADS) {
            record_quads(first, count);
        } else {
            ++s.other_draws;
        }
    }
    real(real_draw_arrays, "glDrawArrays")(mode, first, count);
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    state().vertices = {.size = size, .type = type, .stride = stride, .pointer = pointer};
    real(real_vertex_pointer, "glVertexPointer")(size, type, stride, pointer);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    state().coordinates = {.size = size, .type = type, .stride = stride, .pointer = pointer};
    real(real_tex_coord_pointer, "glTexCoordPointer")(size, type, stride, pointer);
}

void glBindTexture(GLenum target, GLuint texture) {
    // Each target has its own binding, so binding another one leaves the recorded 2D texture as it
    // was.
    if (target == GL_TEXTURE_2D) {
        state().texture = texture;
    }
    real(real_bind_texture, "glBindTexture")(target, texture);
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    state().color = {red, green, blue};
    real(real_color3f, "glColor3f")(red, green, blue);
}
