// Another X client holding key grabs, for the hot-key tests: a program competing for the same keys.
//
// Usage: keygrabber KEYCODE:MODIFIERS...  (decimal key code, decimal X modifier mask)
// Grabs each combination on the root window of $DISPLAY, then prints one line, "grabbed" when every
// grab succeeded or "refused" when any failed, and holds what it got until its standard input ends.
// Exit code 0 after "grabbed", 1 after "refused", 2 for bad arguments or no display.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <unistd.h>

int main(int argc, char** argv)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "keygrabber: no display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    std::vector<xcb_void_cookie_t> cookies;
    for (int i = 1; i < argc; ++i) {
        unsigned keycode = 0, modifiers = 0;
        if (std::sscanf(argv[i], "%u:%u", &keycode, &modifiers) != 2 || keycode > 255 || modifiers > 0xffff) {
            std::fprintf(stderr, "keygrabber: bad argument %s\n", argv[i]);
            return 2;
        }
        cookies.push_back(xcb_grab_key_checked(connection, 0, root, static_cast<uint16_t>(modifiers),
                                               static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    bool ok = true;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    std::printf(ok ? "grabbed\n" : "refused\n");
    std::fflush(stdout);

    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(connection);
    return ok ? 0 : 1;
}
