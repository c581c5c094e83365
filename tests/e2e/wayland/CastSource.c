/* The screen as a PipeWire video source, for the Wayland cases' screen-cast backend: the test
   desktop has no GPU render node, and the portal's wlroots backend (0.7) casts only where the
   compositor offers GPU buffers, so this program stands in for it. It reads the compositor's
   output as grim does (grim itself, as PPM, again and again) and offers the newest picture as
   BGRx frames WIDTH x HEIGHT at 30 a second on a PipeWire node of class Video/Source.
     quillmar-e2e-castsource WIDTH HEIGHT CURSOR   (CURSOR 1: the pointer drawn in)
   It prints "node ID" once the node exists, and runs until its input closes or it is killed. */
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct source {
    struct pw_main_loop* loop;
    struct pw_stream* stream;
    struct spa_source* timer;
    int width, height, stride, cursor;
    pthread_mutex_t lock;
    unsigned char* latest; /* BGRx, stride * height */
    int have;
    int announced;
};

/* One picture of the output from grim, into `out` as BGRx; 0 when grim gave none. */
static int readScreen(struct source* s, unsigned char* out) {
    FILE* grim = popen(s->cursor ? "grim -c -t ppm -" : "grim -t ppm -", "r");
    if (!grim) return 0;
    int width = 0, height = 0, max = 0, ok = 0;
    if (fscanf(grim, "P6 %d %d %d", &width, &height, &max) == 3 && fgetc(grim) != EOF && max == 255 &&
        width == s->width && height == s->height) {
        unsigned char* row = malloc((size_t)width * 3);
        ok = row != NULL;
        for (int y = 0; ok && y < height; ++y) {
            if (fread(row, 3, (size_t)width, grim) != (size_t)width) ok = 0;
            unsigned char* to = out + (size_t)y * s->stride;
            for (int x = 0; ok && x < width; ++x) {
                to[4 * x] = row[3 * x + 2];
                to[4 * x + 1] = row[3 * x + 1];
                to[4 * x + 2] = row[3 * x];
                to[4 * x + 3] = 0xff;
            }
        }
        free(row);
    }
    pclose(grim);
    return ok;
}

static void* reader(void* data) {
    struct source* s = data;
    unsigned char* next = malloc((size_t)s->stride * s->height);
    if (!next) return NULL;
    for (;;) {
        if (!readScreen(s, next)) continue;
        pthread_mutex_lock(&s->lock);
        memcpy(s->latest, next, (size_t)s->stride * s->height);
        s->have = 1;
        pthread_mutex_unlock(&s->lock);
    }
    return NULL;
}

static void onTimeout(void* data, uint64_t expirations) {
    (void)expirations;
    struct source* s = data;
    struct pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
    if (!b) return;
    struct spa_data* d = &b->buffer->datas[0];
    if (d->data && d->maxsize >= (uint32_t)(s->stride * s->height)) {
        pthread_mutex_lock(&s->lock);
        if (s->have)
            memcpy(d->data, s->latest, (size_t)s->stride * s->height);
        else
            memset(d->data, 0, (size_t)s->stride * s->height);
        pthread_mutex_unlock(&s->lock);
        d->chunk->offset = 0;
        d->chunk->size = (uint32_t)(s->stride * s->height);
        d->chunk->stride = s->stride;
    }
    pw_stream_queue_buffer(s->stream, b);
}

static void onState(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error) {
    (void)old;
    (void)error;
    struct source* s = data;
    if (state == PW_STREAM_STATE_PAUSED && !s->announced) {
        s->announced = 1;
        printf("node %u\n", pw_stream_get_node_id(s->stream));
        fflush(stdout);
    }
    struct timespec start = {0, 1}, interval = {0, 1000000000 / 30}, none = {0, 0};
    const int streaming = state == PW_STREAM_STATE_STREAMING;
    pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, streaming ? &start : &none,
                         streaming ? &interval : &none, false);
}

static void onParam(void* data, uint32_t id, const struct spa_pod* param) {
    struct source* s = data;
    if (!param || id != SPA_PARAM_Format) return;
    uint8_t space[256];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof(space));
    const struct spa_pod* params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(s->stride * s->height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(s->stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd));
    pw_stream_update_params(s->stream, params, 1);
}

static const struct pw_stream_events kEvents = {
    PW_VERSION_STREAM_EVENTS, .state_changed = onState, .param_changed = onParam};

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT CURSOR\n", argv[0]);
        return 2;
    }
    struct source s = {0};
    s.width = atoi(argv[1]);
    s.height = atoi(argv[2]);
    s.cursor = atoi(argv[3]);
    if (s.width <= 0 || s.height <= 0) return 2;
    s.stride = s.width * 4;
    s.latest = calloc((size_t)s.stride, (size_t)s.height);
    if (!s.latest) return 1;
    pthread_mutex_init(&s.lock, NULL);
    pthread_t thread;
    pthread_create(&thread, NULL, reader, &s);

    pw_init(&argc, &argv);
    s.loop = pw_main_loop_new(NULL);
    s.timer = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), onTimeout, &s);
    s.stream = pw_stream_new_simple(pw_main_loop_get_loop(s.loop), "quillmar-e2e-screen",
                                    pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", NULL), &kEvents, &s);
    uint8_t space[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof(space));
    const struct spa_pod* params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
        SPA_POD_Rectangle(&SPA_RECTANGLE((uint32_t)s.width, (uint32_t)s.height)), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&SPA_FRACTION(30, 1)));
    if (pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0)
        return 1;
    pw_main_loop_run(s.loop);
    return 0;
}
