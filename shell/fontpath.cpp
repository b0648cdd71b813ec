// Puts the viewer's font directory (-fp, or $DEVORUZ/fonts) in front of the X server's font
// path, so that the interface fonts installed with it can be found.
#include "shell/shell.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int BadFontPath(Display *, XErrorEvent *) {
    say("ryzo error: Bad font path...\n");
    return 0;
}

// The font directory as fontpath_setup adds it; "" when there is none. A directory longer
// than the 127 characters the server path entry may take is refused with a message.
std::string font_directory() {
    const char *devoruz = getenv("DEVORUZ");
    const char *base = ryzo_fontpath[0] ? ryzo_fontpath : devoruz;
    if (!base || !*base) return "";
    std::string dir = base;
    if (dir.back() != '/') dir += '/';
    if (devoruz) dir += "fonts";
    if (dir.size() > 127) {
        say("ryzo: font directory %s is too long (at most 127 characters); "
            "the font path is left as it is\n",
            dir.c_str());
        return "";
    }
    return dir;
}

void fontpath_setup() {
    const std::string dir = font_directory();
    if (dir.empty()) return;
    int npaths = 0;
    char **paths = XGetFontPath(display, &npaths);
    for (int i = 0; i < npaths; i++)
        if (dir == paths[i]) {
            XFreeFontPath(paths);
            return;
        }
    say("Adding %s to fontpath\n", dir.c_str());
    std::vector<char *> next;
    next.push_back(const_cast<char *>(dir.c_str()));
    for (int i = 0; i < npaths; i++)
        next.push_back(paths[i]);
    XErrorHandler old = XSetErrorHandler(BadFontPath);
    XSetFontPath(display, next.data(), static_cast<int>(next.size()));
    XSync(display, False);
    XSetErrorHandler(old);
    if (paths) XFreeFontPath(paths);
    fflush(stderr);
}
