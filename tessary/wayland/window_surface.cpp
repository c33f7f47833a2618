#include "tessary/wayland/window_surface.h"

#include <stdlib.h>

#include "tessary/render/gl.h"
#include "tessary/wayland/input.h"

namespace tessary {

void init_window(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, s32 width, s32 height, String title) {
    Wayland_Connection* connection = &backend->connection;
    window->logical_width = width;
    window->logical_height = height;
    init_keyboard_state(&window->keyboard_state);
    window->text = {0, window->text_buffer};

    window->wl_surface_id = new_wayland_client_object(connection, Interface_Id::WL_SURFACE);
    send_wayland_message(connection, connection->wl_compositor_id,
                         Wl_Compositor_Request_Create_Surface{.id = window->wl_surface_id});
    // A fractional scale needs the viewport to map the larger buffer back to the logical size.
    if (connection->wp_viewporter_id != 0 && connection->wp_fractional_scale_manager_id != 0) {
        window->wp_viewport_id = new_wayland_client_object(connection, Interface_Id::WP_VIEWPORT);
        send_wayland_message(connection, connection->wp_viewporter_id,
                             Wp_Viewporter_Request_Get_Viewport{.id = window->wp_viewport_id,
                                                                .surface = window->wl_surface_id});
        window->wp_fractional_scale_id = new_wayland_client_object(connection, Interface_Id::WP_FRACTIONAL_SCALE_V1);
        send_wayland_message(connection, connection->wp_fractional_scale_manager_id,
                             Wp_Fractional_Scale_Manager_V1_Request_Get_Fractional_Scale{
                                 .id = window->wp_fractional_scale_id, .surface = window->wl_surface_id});
    }
    window->xdg_surface_id = new_wayland_client_object(connection, Interface_Id::XDG_SURFACE);
    send_wayland_message(connection, connection->xdg_wm_base_id,
                         Xdg_Wm_Base_Request_Get_Xdg_Surface{.id = window->xdg_surface_id,
                                                             .surface = window->wl_surface_id});
    window->xdg_toplevel_id = new_wayland_client_object(connection, Interface_Id::XDG_TOPLEVEL);
    send_wayland_message(connection, window->xdg_surface_id,
                         Xdg_Surface_Request_Get_Toplevel{.id = window->xdg_toplevel_id});
    send_wayland_message(connection, window->xdg_toplevel_id, Xdg_Toplevel_Request_Set_Title{.title = title});
    if (connection->zxdg_decoration_manager_id != 0) {
        window->zxdg_toplevel_decoration_id = new_wayland_client_object(connection, Interface_Id::ZXDG_TOPLEVEL_DECORATION_V1);
        send_wayland_message(connection, connection->zxdg_decoration_manager_id,
                             Zxdg_Decoration_Manager_V1_Request_Get_Toplevel_Decoration{
                                 .id = window->zxdg_toplevel_decoration_id, .toplevel = window->xdg_toplevel_id});
        send_wayland_message(connection, window->zxdg_toplevel_decoration_id,
                             Zxdg_Toplevel_Decoration_V1_Request_Set_Mode{
                                 .mode = Zxdg_Toplevel_Decoration_V1_Mode::SERVER_SIDE});
    }
    // A launcher that hands over an activation token asks for the new window to get the focus;
    // the token is used once and not passed on to the program's children.
    const char* token = getenv("XDG_ACTIVATION_TOKEN");
    if (token && token[0] && connection->xdg_activation_id != 0) {
        send_wayland_message(connection, connection->xdg_activation_id,
                             Xdg_Activation_V1_Request_Activate{.token = string(token), .surface = window->wl_surface_id});
    }
    unsetenv("XDG_ACTIVATION_TOKEN");
    send_wayland_message(connection, window->wl_surface_id, Wl_Surface_Request_Commit{});

    for (Wayland_EGL_Buffer& buffer : window->buffers) {
        gl.glGenTextures(1, &buffer.texture);
        gl.glGenFramebuffers(1, &buffer.fbo);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer.fbo);
        // Memory top row first, as the compositor reads it.
        gl.glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, 1);
    }
}

// A scale that arrives before the first configure waits for it; later ones resize at once.
// One the window cannot be drawn at is refused: the window keeps its scale, and the compositor
// scales its buffers as it does for any client.
static void set_scale(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, f64 scale) {
    if (!(scale > 0 && scale <= MAX_SCALE)) {
        log_error("ignoring scale % from the compositor, keeping scale %: the program draws at scales up to %", scale,
                  window->scale, MAX_SCALE);
        return;
    }
    Device_Size size = device_size(window->logical_width, window->logical_height, scale);
    if (size.width > MAX_BUFFER_SIDE || size.height > MAX_BUFFER_SIDE) {
        log_error("ignoring scale % from the compositor, keeping scale %: the buffers would be % x % pixels, more than "
                  "% a side",
                  scale, window->scale, size.width, size.height, MAX_BUFFER_SIDE);
        return;
    }
    window->scale = scale;
    if (window->buffers[0].wl_buffer_id != 0) probably_create_buffers(backend, window);
}

void set_app_id(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, String app_id) {
    send_wayland_message(&backend->connection, window->xdg_toplevel_id, Xdg_Toplevel_Request_Set_App_Id{.app_id = app_id});
}

void update_window(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, const Wayland_Event& event) {
    if (!event.something) return;
    Wayland_Connection* connection = &backend->connection;
    u32 from = event.object_id;
    const Interface_Id* interface = object_interface(connection, from);

    if (from == window->xdg_surface_id) {
        if (const auto* configure = event_as<Xdg_Surface_Event_Configure>(event)) {
            send_wayland_message(connection, window->xdg_surface_id,
                                 Xdg_Surface_Request_Ack_Configure{.serial = configure->serial});
            probably_create_buffers(backend, window);
        }
    } else if (from == window->xdg_toplevel_id) {
        if (event_as<Xdg_Toplevel_Event_Close>(event)) {
            window->running = false;
            window->waiting_for_vblank = false;
        } else if (const auto* configure = event_as<Xdg_Toplevel_Event_Configure>(event)) {
            // Zero leaves the choice to the client: keep what the window has.
            if (configure->width != 0) window->logical_width = configure->width;
            if (configure->height != 0) window->logical_height = configure->height;
            // A whole number of 32-bit states; a ragged tail is ignored.
            window->toplevel_states = 0;
            for (s64 i = 0; i + 4 <= configure->states.count; i += 4) {
                u32 state;
                memcpy(&state, configure->states.data + i, 4);
                if (state < 32) window->toplevel_states |= 1u << state;
            }
        }
    } else if (from == window->zxdg_toplevel_decoration_id) {
        if (const auto* decoration = event_as<Zxdg_Toplevel_Decoration_V1_Event_Configure>(event)) {
            window->server_side_decorations = decoration->mode == Zxdg_Toplevel_Decoration_V1_Mode::SERVER_SIDE;
        }
    } else if (from == window->wp_fractional_scale_id) {
        if (const auto* preferred = event_as<Wp_Fractional_Scale_V1_Event_Preferred_Scale>(event)) {
            set_scale(backend, window, preferred->scale / 120.0);
        }
    } else if (from == window->wl_surface_id) {
        const auto* preferred = event_as<Wl_Surface_Event_Preferred_Buffer_Scale>(event);
        // The fractional scale, when there is one, is the finer answer to the same question.
        if (preferred && window->wp_fractional_scale_id == 0) set_scale(backend, window, preferred->factor);
    } else if (from == window->wl_frame_callback_id) {
        if (event_as<Wl_Callback_Event_Done>(event)) {
            window->waiting_for_vblank = false;
            window->wl_frame_callback_id = 0;
        }
    } else if (interface && *interface == Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1) {
        // The parameter object is destroyed right after create_immed, so the compositor's answer
        // comes to an id the window no longer holds; every one of them was the window's.
        if (event_as<Zwp_Linux_Buffer_Params_V1_Event_Failed>(event)) {
            fatal("compositor failed to import the dmabuf (%x%)", window->width, window->height);
        }
    } else if (from == connection->wl_pointer_id) {
        update_pointer(connection, window, event);
    } else if (from == connection->wl_keyboard_id) {
        // A key's place among the typed text; keys that went to the backlog get theirs when taken.
        Keyboard_State* keyboard = &window->keyboard_state;
        s64 first = keyboard->events.count, text_offset = window->text.count;
        update_keyboard(connection, window, event);
        stamp_text_offsets(keyboard, first, text_offset);
    } else if (from == connection->wl_seat_id) {
        update_seat_devices(connection, window, event);
    }
    update_clipboard(connection, window, event);
    update_text_input(connection, window, event);

    if (event_as<Wl_Buffer_Event_Release>(event)) {
        for (Wayland_EGL_Buffer& buffer : window->buffers) {
            if (buffer.wl_buffer_id == from) buffer.busy = false;
        }
    }
}

}  // namespace tessary
