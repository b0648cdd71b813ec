// OpenGL and GLX opened on first use. The vendor-neutral libraries come first (libGLX for the
// GLX calls, libOpenGL for the rest); libGL.so.1 holds both where they are not installed.
#include "views/gl_library_x.hpp"

#include "core/core.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

gl_functions gl_api;

namespace {

void *open_first(const char *const *names, const char **opened) {
    for (const char *const *n = names; *n; n++)
        if (void *h = dlopen(*n, RTLD_NOW | RTLD_LOCAL)) {
            *opened = *n;
            return h;
        }
    return nullptr;
}

// Fills gl_api from the two handles; false with a message at the first missing function.
bool find_functions(void *glx, const char *glx_name, void *gl, const char *gl_name) {
    bool ok = true;
    auto find = [&](void *handle, const char *library, const char *symbol, auto &slot) {
        if (!ok) return;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, symbol));
        if (!slot) {
            say("ryzo: %s has no %s\n", library, symbol);
            ok = false;
        }
    };
#define RYZO_FIND_GLX(name) find(glx, glx_name, #name, gl_api.name);
#define RYZO_FIND_GL(name) find(gl, gl_name, #name, gl_api.name);
    RYZO_GLX_FUNCTIONS(RYZO_FIND_GLX)
    RYZO_GL_FUNCTIONS(RYZO_FIND_GL)
#undef RYZO_FIND_GLX
#undef RYZO_FIND_GL
    return ok;
}

bool open_libraries() {
    static const char *const glx_names[] = {"libGLX.so.0", "libGL.so.1", nullptr};
    static const char *const gl_names[] = {"libOpenGL.so.0", "libGL.so.1", nullptr};
    const char *glx_name = nullptr, *gl_name = nullptr;
    void *glx = open_first(glx_names, &glx_name);
    void *gl = glx ? open_first(gl_names, &gl_name) : nullptr;
    if (!glx || !gl) {
        say("ryzo: can not load OpenGL: %s\n", dlerror());
        return false;
    }
    // Kept open for the rest of the run, like the viewer itself.
    if (find_functions(glx, glx_name, gl, gl_name)) return true;
    gl_api = gl_functions{};
    return false;
}

} // namespace

bool gl_api_open() {
    static const bool opened = open_libraries();
    return opened;
}
