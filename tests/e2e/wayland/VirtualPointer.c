/* A pointer for the Wayland cases, where the headless compositor has no input devices: it
   joins the seat as a virtual pointer and reads commands from its standard input, one a line:
     move X Y            the pointer to X,Y of the output
     click X Y BUTTON    there, and presses and releases BUTTON (1 left, 2 middle, 3 right)
     press X Y BUTTON    there, and holds BUTTON down (a drag's start)
     release X Y BUTTON  there, and lets BUTTON go (a drag's end)
   It answers "ok" after each, once the compositor has taken it. */
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct zwlr_virtual_pointer_manager_v1* s_manager;
static struct wl_seat* s_seat;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        s_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !s_seat)
        s_seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}
static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener s_listener = {global, globalRemove};

static uint32_t now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT (of the output)\n", argv[0]);
        return 2;
    }
    const uint32_t width = (uint32_t)atoi(argv[1]);
    const uint32_t height = (uint32_t)atoi(argv[2]);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &s_listener, NULL);
    wl_display_roundtrip(display);
    if (!s_manager) {
        fprintf(stderr, "the compositor offers no virtual pointers\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s_manager, s_seat);
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned x = 0, y = 0, button = 0;
        int notches = 0;
        const int n = sscanf(line, "click %u %u %u", &x, &y, &button);
        const int pressed = n == 3 ? 0 : sscanf(line, "press %u %u %u", &x, &y, &button);
        const int released = n == 3 || pressed == 3 ? 0 : sscanf(line, "release %u %u %u", &x, &y, &button);
        const int scrolled =
            n == 3 || pressed == 3 || released == 3 ? 0 : sscanf(line, "scroll %u %u %d", &x, &y, &notches);
        if (n != 3 && pressed != 3 && released != 3 && scrolled != 3 && sscanf(line, "move %u %u", &x, &y) != 2) {
            printf("error\n");
            fflush(stdout);
            continue;
        }
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        const uint32_t code = button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
        if (n == 3 || pressed == 3) {
            zwlr_virtual_pointer_v1_button(pointer, now(), code, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        if (n == 3 || released == 3) {
            zwlr_virtual_pointer_v1_button(pointer, now(), code, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        if (scrolled == 3) {
            /* Wheel notches, as a mouse wheel sends them: positive scrolls down. */
            zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * notches), notches);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        if (wl_display_roundtrip(display) < 0) return 1;
        printf("ok\n");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
