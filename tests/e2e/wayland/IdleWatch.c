/* An idle watcher for the Wayland cases, as a screen locker's idle daemon is one: it asks the
   compositor to say when the seat has had no input for TIMEOUT_MS, and appends "idle" and
   "resumed" to FILE, a line each, as the compositor says them. An idle inhibitor in effect keeps
   "idle" from coming. It prints "ready" once the timeout is set. */
#include "kde-idle-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_idle* s_idle;
static struct wl_seat* s_seat;
static const char* s_file;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        s_idle = wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !s_seat)
        s_seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}
static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener s_listener = {global, globalRemove};

static void note(const char* what) {
    FILE* f = fopen(s_file, "a");
    if (!f) return;
    fprintf(f, "%s\n", what);
    fclose(f);
}
static void onIdle(void* data, struct org_kde_kwin_idle_timeout* timeout) {
    (void)data;
    (void)timeout;
    note("idle");
}
static void onResumed(void* data, struct org_kde_kwin_idle_timeout* timeout) {
    (void)data;
    (void)timeout;
    note("resumed");
}
static const struct org_kde_kwin_idle_timeout_listener s_timeoutListener = {onIdle, onResumed};

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s TIMEOUT_MS FILE\n", argv[0]);
        return 2;
    }
    s_file = argv[2];
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &s_listener, NULL);
    wl_display_roundtrip(display);
    if (!s_idle || !s_seat) {
        fprintf(stderr, "the compositor offers no idle timeouts\n");
        return 1;
    }
    struct org_kde_kwin_idle_timeout* timeout =
        org_kde_kwin_idle_get_idle_timeout(s_idle, s_seat, (uint32_t)atoi(argv[1]));
    org_kde_kwin_idle_timeout_add_listener(timeout, &s_timeoutListener, NULL);
    wl_display_roundtrip(display);
    note("ready");
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
