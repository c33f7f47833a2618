// One frame to the screen: the draw list of the laid-out tree, what the current render buffer
// must redraw to show it, one draw call kept to those rectangles (none when nothing changed),
// then the present requests with exactly those rectangles as damage, after which the other
// buffer becomes current.
#include <cmath>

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
    Damage_Tracker* damage = &window->damage;
    find_damage(damage, list, window->width, window->height, window->scale, clearing_color, window->current,
                buffer->fresh);
    buffer->fresh = false;
    View<Damage_Rectangle> rectangles = {damage->rectangle_count, damage->rectangles};
    gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer->fbo);
    draw_instances(list, window->width, window->height, f32(window->scale), clearing_color, rectangles);
    finish_frame(backend, window, rectangles);
    if (damage->mode == Damage_Mode::CHECK) check_damage(backend, window, list, clearing_color);

    Wayland_Connection* connection = &backend->connection;
    u32 surface = window->wl_surface_id;
    send_wayland_message(connection, surface, Wl_Surface_Request_Attach{.buffer = buffer->wl_buffer_id, .x = 0, .y = 0});
    bool in_buffer = object_has_request<Wl_Surface_Request_Damage_Buffer>(connection, surface);
    // A commit that damages nothing need not make the compositor repaint, and some (sway) answer
    // frame callbacks only when they do: a pixel that did not change keeps the frames coming.
    Damage_Rectangle unchanged = {0, 0, 1, 1};
    View<Damage_Rectangle> reported = rectangles.count > 0 ? rectangles : View<Damage_Rectangle>{1, &unchanged};
    for (const Damage_Rectangle& r : reported) {
        if (in_buffer) {
            send_wayland_message(connection, surface,
                                 Wl_Surface_Request_Damage_Buffer{.x = r.x, .y = r.y, .width = r.width, .height = r.height});
            continue;
        }
        // Before version 4 damage is in surface coordinates: logical pixels, rounded outwards.
        f64 scale = window->scale;
        s32 left = s32(std::floor(r.x / scale)), top = s32(std::floor(r.y / scale));
        s32 right = s32(std::ceil((r.x + r.width) / scale)), bottom = s32(std::ceil((r.y + r.height) / scale));
        send_wayland_message(connection, surface,
                             Wl_Surface_Request_Damage{.x = left, .y = top, .width = right - left, .height = bottom - top});
    }
    window->wl_frame_callback_id = new_wayland_client_object(connection, Interface_Id::WL_CALLBACK);
    send_wayland_message(connection, surface, Wl_Surface_Request_Frame{.callback = window->wl_frame_callback_id});
    window->waiting_for_vblank = true;
    buffer->busy = true;
    send_wayland_message(connection, surface, Wl_Surface_Request_Commit{});
    window->current = (window->current + 1) % 2;
}

}  // namespace tessary
