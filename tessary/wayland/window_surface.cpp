#include "tessary/wayland/window_surface.h"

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
static void set_scale(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, f64 scale) {
    window->scale = scale;
    if (window->buffers[0].wl_buffer_id != 0) probably_create_buffers(backend, window);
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
        update_pointer(window, event);
    } else if (from == connection->wl_keyboard_id) {
        // A key's modifiers and its place among the typed text, for input read a frame later.
        Keyboard_State* keyboard = &window->keyboard_state;
        s64 first = keyboard->events.count, text_offset = window->text.count;
        u32 modifiers = keyboard->modifiers;
        update_keyboard(connection, window, event);
        stamp_key_events(keyboard, first, modifiers, text_offset);
    }
    update_clipboard(connection, window, event);

    if (event_as<Wl_Buffer_Event_Release>(event)) {
        for (Wayland_EGL_Buffer& buffer : window->buffers) {
            if (buffer.wl_buffer_id == from) buffer.busy = false;
        }
    }
}

}  // namespace tessary
