// One frame to the screen: the draw list of the laid-out tree, one draw call into the current
// render buffer, then the present requests, after which the other buffer becomes current.
#include "tessary/render/backend.h"
#include "tessary/render/gl.h"
#include "tessary/render/render_device.h"
#include "tessary/render/renderer.h"

namespace tessary {

void draw(Vector4 clearing_color) {
    Tessary* t = current_tessary;
    Wayland_EGL_Window* window = t->window;
    Wayland_EGL_Backend* backend = t->backend;
    Wayland_EGL_Buffer* buffer = &window->buffers[window->current];

    Draw_List list = build_draw_list();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer->fbo);
    draw_instances(list, window->width, window->height, f32(window->scale), clearing_color);
    finish_frame(backend, window);

    Wayland_Connection* connection = &backend->connection;
    u32 surface = window->wl_surface_id;
    send_wayland_message(connection, surface, Wl_Surface_Request_Attach{.buffer = buffer->wl_buffer_id, .x = 0, .y = 0});
    if (object_has_request<Wl_Surface_Request_Damage_Buffer>(connection, surface)) {
        send_wayland_message(connection, surface,
                             Wl_Surface_Request_Damage_Buffer{.x = 0, .y = 0, .width = window->width, .height = window->height});
    } else {
        // Before version 4 damage is in surface coordinates: the logical size.
        send_wayland_message(connection, surface,
                             Wl_Surface_Request_Damage{.x = 0, .y = 0, .width = window->logical_width,
                                                       .height = window->logical_height});
    }
    window->wl_frame_callback_id = new_wayland_client_object(connection, Interface_Id::WL_CALLBACK);
    send_wayland_message(connection, surface, Wl_Surface_Request_Frame{.callback = window->wl_frame_callback_id});
    window->waiting_for_vblank = true;
    buffer->busy = true;
    send_wayland_message(connection, surface, Wl_Surface_Request_Commit{});
    window->current = (window->current + 1) % 2;
}

}  // namespace tessary
