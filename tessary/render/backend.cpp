// What both render devices share: choosing one, the second round trip, the device size, and
// the recreation rule and surface mapping of the render buffers.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "tessary/render/render_device.h"

namespace tessary {

Render_Device_Kind render_device_from_environment() {
    const char* value = getenv("TESSARY_RENDERER");
    String name = value ? string(value) : String();
    if (name.count == 0 || name == "gpu") return Render_Device_Kind::GPU;
    if (name == "software") return Render_Device_Kind::SOFTWARE;
    fatal("unknown renderer TESSARY_RENDERER=%, expected gpu or software\n", name);
}

// The kind is settled before connecting because the Wayland connection is made for that kind, and
// the device comes up only once the connection exists.
void init_backend(Wayland_EGL_Backend* backend) {
    backend->device_kind = render_device_from_environment();
    init_wayland_connection(&backend->connection, backend->device_kind);
    switch (backend->device_kind) {
        case Render_Device_Kind::GPU: init_gpu_device(backend); break;
        case Render_Device_Kind::SOFTWARE: init_software_device(backend); break;
    }
}

// Only a non-empty TESSARY_RENDERER forces the choice; an unset or empty one falls through to
// probing here.
void init_backend_choosing_device(Wayland_EGL_Backend* backend) {
    const char* forced = getenv("TESSARY_RENDERER");
    if (forced && forced[0]) {
        init_backend(backend);
        return;
    }
    // The render node is opened only to learn whether it can be; the descriptor is closed at once,
    // and from then on `node` serves only through its sign.
    s32 node = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
    if (node >= 0) close(node);
    // Every compositor offers wl_shm, so the connection is made for the software device first;
    // the globals it bound then say whether the GPU device can present.
    init_wayland_connection(&backend->connection, Render_Device_Kind::SOFTWARE);
    if (node < 0) {
        log_info("rendering on the CPU (software device): /dev/dri/renderD128 cannot be opened");
        backend->device_kind = Render_Device_Kind::SOFTWARE;
        init_software_device(backend);
    } else if (backend->connection.zwp_dmabuf_id == 0) {
        log_info("rendering on the CPU (software device): the compositor does not offer zwp_linux_dmabuf_v1");
        backend->device_kind = Render_Device_Kind::SOFTWARE;
        init_software_device(backend);
    } else {
        log_info("rendering on the GPU (/dev/dri/renderD128)");
        backend->device_kind = Render_Device_Kind::GPU;
        init_gpu_device(backend);
    }
}

// Sends wl_display.sync and reads events until a wl_callback done arrives, so everything the
// compositor sends before it, the dmabuf modifier announcements included, has been applied to the
// connection. Kept modifiers are those for ABGR8888 that are DRM_FORMAT_MOD_INVALID or that
// `plane_count` reports as single-plane; a null `plane_count` keeps none.
void second_round_trip(Wayland_EGL_Backend* backend, Modifier_Plane_Count plane_count) {
    Wayland_Connection* connection = &backend->connection;
    u32 callback = new_wayland_client_object(connection, Interface_Id::WL_CALLBACK);
    send_wayland_message(connection, connection->wl_display_id, Wl_Display_Request_Sync{.callback = callback});
    f64 deadline = seconds_since_start() + wayland_startup_timeout();
    for (bool done = false; !done;) {
        Wayland_Event event = next_event(connection, false);
        // With no event queued, poll waits for more input until the shared startup deadline.
        if (!event.something) {
            poll(connection, deadline, "its buffer formats");
            continue;
        }
        update_wayland_connection(connection, event);
        const auto* announced = event_as<Zwp_Linux_Dmabuf_V1_Event_Modifier>(event);
        if (plane_count && announced && announced->format == FORMAT_ABGR8888) {
            u64 modifier = u64(announced->modifier_hi) << 32 | announced->modifier_lo;
            if (modifier == DRM_FORMAT_MOD_INVALID || plane_count(backend->device, FORMAT_ABGR8888, modifier) == 1) {
                Array<u64>* modifiers = &backend->dmabuf_modifiers;
                // The modifier list gets the heap allocator on its first entry.
                if (modifiers->allocator.kind == Allocator_Kind::NONE) modifiers->allocator = heap_allocator();
                array_add(modifiers, modifier);
            }
        }
        done = event_as<Wl_Callback_Event_Done>(event) != nullptr;
        // Temporary storage is reset per event, so nothing taken from an event outlives its
        // iteration.
        reset_temporary_storage();
    }
}

Device_Size device_size(s32 logical_width, s32 logical_height, f64 scale) {
    // The scale in 120ths, rounded: 1.25 gives 150. A logical width of 801 gives (120150 + 60) /
    // 120 = 1001, and 2 gives (300 + 60) / 120 = 3, so exact halves round up.
    s64 s120 = s64(scale * 120.0 + 0.5);
    Device_Size size = {-1, -1};
    s64 product = 0;
    // Keeping the product at most INT64_MAX - 60 lets the +60 rounding step never overflow;
    // otherwise the side stays -1.
    if (!__builtin_mul_overflow(s64(logical_width), s120, &product) && product <= INT64_MAX - 60) {
        size.width = (product + 60) / 120;
    }
    if (!__builtin_mul_overflow(s64(logical_height), s120, &product) && product <= INT64_MAX - 60) {
        size.height = (product + 60) / 120;
    }
    return size;
}

// A software buffer counts as sized only once it has shm memory, so a never-created buffer always
// fails the check.
static bool buffer_has_size(const Wayland_EGL_Backend* backend, const Wayland_EGL_Buffer* buffer, s64 width,
                            s64 height) {
    switch (backend->device_kind) {
        case Render_Device_Kind::GPU: return gpu_buffer_has_size(buffer, width, height);
        case Render_Device_Kind::SOFTWARE:
            return buffer->shm_memory && buffer->width == width && buffer->height == height;
    }
    return false;
}

void probably_create_buffers(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window) {
    // The scale can be any number the compositor sends; only a finite one has a device size.
    Device_Size size = {-1, -1};
    // A NaN, zero, negative or huge scale skips the computation, leaves both sides at -1 and
    // reaches the fatal below.
    if (window->scale > 0 && window->scale < 1e6) {
        size = device_size(window->logical_width, window->logical_height, window->scale);
    }
    if (size.width < 1 || size.height < 1 || size.width > MAX_BUFFER_SIDE || size.height > MAX_BUFFER_SIDE) {
        fatal("cannot render a window of % x % logical pixels at scale %: the buffers would be % x % pixels\n",
              window->logical_width, window->logical_height, window->scale, size.width, size.height);
    }
    // From here `width` and `height` hold device pixels, not logical ones.
    window->width = s32(size.width);
    window->height = s32(size.height);
    // Only buffers whose size differs are recreated; matching ones keep their contents and ids.
    for (Wayland_EGL_Buffer& buffer : window->buffers) {
        if (buffer_has_size(backend, &buffer, size.width, size.height)) continue;
        switch (backend->device_kind) {
            case Render_Device_Kind::GPU: create_gpu_buffer(backend, window, &buffer); break;
            case Render_Device_Kind::SOFTWARE: create_software_buffer(backend, window, &buffer); break;
        }
    }
}

// Gives the buffer a fresh wl_buffer id and returns the old one, so the caller can destroy it in
// `map_new_buffer` after the new buffer is set up. The buffer is marked not busy and fresh.
u32 renew_wl_buffer_id(Wayland_Connection* connection, Wayland_EGL_Buffer* buffer) {
    u32 old_id = buffer->wl_buffer_id;
    buffer->wl_buffer_id = new_wayland_client_object(connection, Interface_Id::WL_BUFFER);
    buffer->busy = false;
    buffer->fresh = true;
    return old_id;
}

void map_new_buffer(Wayland_EGL_Backend* backend, const Wayland_EGL_Window* window, u32 old_wl_buffer_id) {
    Wayland_Connection* connection = &backend->connection;
    // With a viewport the destination is set in logical pixels and the compositor scales the
    // buffer to it. Otherwise the integer buffer scale is sent, with the window scale truncated:
    // 2.0 sends 2.
    if (window->wp_viewport_id != 0) {
        send_wayland_message(connection, window->wp_viewport_id,
                             Wp_Viewport_Request_Set_Destination{.width = window->logical_width,
                                                                 .height = window->logical_height});
    } else if (object_has_request<Wl_Surface_Request_Set_Buffer_Scale>(connection, window->wl_surface_id)) {
        // Before version 3 there is no buffer scale, and no compositor asks for one.
        send_wayland_message(connection, window->wl_surface_id,
                             Wl_Surface_Request_Set_Buffer_Scale{.scale = s32(window->scale)});
    }
    // The old wl_buffer is destroyed last, and only if there was one.
    if (old_wl_buffer_id != 0) send_wayland_message(connection, old_wl_buffer_id, Wl_Buffer_Request_Destroy{});
}

void finish_frame(const Wayland_EGL_Backend* backend, const Wayland_EGL_Window* window,
                  View<Damage_Rectangle> rectangles) {
    // Only the software device copies the rendered frame into its shm buffer, limited to the
    // damage rectangles.
    if (backend->device_kind == Render_Device_Kind::SOFTWARE) {
        read_back_software_buffer(backend, &window->buffers[window->current], rectangles);
    }
}

bool can_draw(const Wayland_EGL_Window* window) {
    const Wayland_EGL_Buffer& buffer = window->buffers[window->current];
    // A wl_buffer id of zero means the current buffer has not been created yet.
    return !window->waiting_for_vblank && buffer.wl_buffer_id != 0 && !buffer.busy;
}

void update_backend(Wayland_EGL_Backend* backend, const Wayland_Event& event) {
    update_wayland_connection(&backend->connection, event);
}

}  // namespace tessary
