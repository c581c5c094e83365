// A tone and a flash of the desktop at the same moment, by the sound server's own clock: plays
// a 1 kHz tone on the default output and paints the root window the moment the output starts
// playing it (the stream's playback time passing the tone's first sample), so a recording's
// sound and picture can be checked against each other to a millisecond or two, where starting
// a tone and painting the desktop one after the other leaves tens of milliseconds open.
//
// quillmar-e2e-flashtone COLOUR BACK MS: the tone lasts MS ms, the desktop shows COLOUR as long,
// then BACK. Prints how far the flash came after the tone's start (ms) and exits 0; 1 on failure.
#include <X11/Xlib.h>
#include <math.h>
#include <pulse/pulseaudio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kRate = 48000 };

static pa_threaded_mainloop* loop;
static pa_stream* stream;
static int64_t written;     // samples handed to the server so far
static int64_t toneFrom = -1;  // the tone's first sample, once asked for
static int64_t toneLength;
static volatile int toneAsked;

static void onState(pa_context* c, void* u) {
    (void)c, (void)u;
    pa_threaded_mainloop_signal(loop, 0);
}

static void onStream(pa_stream* s, void* u) {
    (void)s, (void)u;
    pa_threaded_mainloop_signal(loop, 0);
}

static void onWrite(pa_stream* s, size_t bytes, void* u) {
    (void)u;
    size_t n = bytes / sizeof(float);
    float* out = NULL;
    if (pa_stream_begin_write(s, (void**)&out, &bytes) < 0 || !out) return;
    n = bytes / sizeof(float);
    if (toneAsked && toneFrom < 0) toneFrom = written;
    for (size_t i = 0; i < n; ++i) {
        const int64_t k = written + (int64_t)i - toneFrom;
        out[i] = toneFrom >= 0 && k >= 0 && k < toneLength ? 0.5f * (float)sin(2 * M_PI * 1000.0 * (double)k / kRate)
                                                            : 0.0f;
    }
    written += (int64_t)n;
    pa_stream_write(s, out, n * sizeof(float), NULL, 0, PA_SEEK_RELATIVE);
}

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/// The sample the output plays now, by the stream's interpolated clock; -1 when unknown.
static int64_t playing(void) {
    pa_usec_t t = 0;
    pa_threaded_mainloop_lock(loop);
    const int ok = pa_stream_get_time(stream, &t) == 0;
    pa_threaded_mainloop_unlock(loop);
    return ok ? (int64_t)(t * kRate / 1000000) : -1;
}

static unsigned long pixel(Display* d, const char* name) {
    XColor c;
    Colormap map = DefaultColormap(d, DefaultScreen(d));
    if (!XParseColor(d, map, name, &c) || !XAllocColor(d, map, &c)) return BlackPixel(d, DefaultScreen(d));
    return c.pixel;
}

static void paint(Display* d, unsigned long colour) {
    const Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, colour);
    XClearWindow(d, root);
    XSync(d, False);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s COLOUR BACK MS\n", argv[0]);
        return 1;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return fprintf(stderr, "no X display\n"), 1;
    const unsigned long colour = pixel(d, argv[1]), back = pixel(d, argv[2]);
    const int ms = atoi(argv[3]);
    toneLength = (int64_t)ms * kRate / 1000;

    loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0) return fprintf(stderr, "no main loop\n"), 1;
    pa_threaded_mainloop_lock(loop);
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "flash and tone");
    pa_context_set_state_callback(context, onState, NULL);
    if (pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) return fprintf(stderr, "no server\n"), 1;
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return fprintf(stderr, "no server\n"), 1;
        pa_threaded_mainloop_wait(loop);
    }
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, kRate, 1};
    stream = pa_stream_new(context, "flash and tone", &spec, NULL);
    pa_stream_set_state_callback(stream, onStream, NULL);
    pa_stream_set_write_callback(stream, onWrite, NULL);
    pa_buffer_attr attr;
    memset(&attr, 0xff, sizeof attr);
    attr.tlength = (uint32_t)(kRate / 10 * sizeof(float));  // 100 ms ahead: no gaps on a busy machine
    attr.prebuf = 0;
    const pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC;
    if (pa_stream_connect_playback(stream, NULL, &attr, flags, NULL, NULL) < 0)
        return fprintf(stderr, "no playback\n"), 1;
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return fprintf(stderr, "no playback\n"), 1;
        pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);

    // Silence first, until the output plays the stream steadily and its clock is known.
    usleep(600 * 1000);
    toneAsked = 1;
    const double asked = nowMs();
    int64_t from = -1;
    while (nowMs() - asked < 2000) {
        pa_threaded_mainloop_lock(loop);
        from = toneFrom;
        pa_threaded_mainloop_unlock(loop);
        const int64_t at = playing();
        if (from >= 0 && at >= from) break;
        usleep(500);
    }
    if (from < 0) return fprintf(stderr, "the tone was never played\n"), 1;
    paint(d, colour);
    const int64_t shown = playing();
    printf("%.1f\n", (double)(shown - from) * 1000.0 / kRate);
    fflush(stdout);
    usleep((useconds_t)ms * 1000);
    paint(d, back);
    usleep(100 * 1000);  // the tone's end is played out before the stream goes
    pa_threaded_mainloop_lock(loop);
    pa_stream_disconnect(stream);
    pa_context_disconnect(context);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    XCloseDisplay(d);
    return 0;
}
