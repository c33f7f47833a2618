// Surfaces and the shell: double-buffered surface state applied on commit, the xdg configure
// sequence with its acknowledgements, viewport destinations, preferred scales and frame
// callbacks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "tools/headless-compositor/headless.h"

namespace tessary {

// Protocol error codes posted by the handlers below; each enum groups the codes of one interface.
enum Surface_Error : u32 { INVALID_SCALE = 0, INVALID_TRANSFORM = 1, INVALID_OFFSET = 3 };
enum Wm_Base_Error : u32 { ROLE = 0, INVALID_SURFACE_STATE = 4 };
enum Xdg_Surface_Error : u32 { NOT_CONSTRUCTED = 1, ALREADY_CONSTRUCTED = 2, UNCONFIGURED_BUFFER = 3, INVALID_SERIAL = 4 };
enum Viewport_Error : u32 { BAD_VALUE = 0, NO_SURFACE = 1 };
// Error codes for a second viewport or a second fractional-scale object on one surface.
static constexpr u32 VIEWPORT_EXISTS = 0;
static constexpr u32 FRACTIONAL_SCALE_EXISTS = 0;
// The single entry of the states array in every toplevel configure, so each toplevel is told it is
// activated.
static constexpr u32 XDG_TOPLEVEL_STATE_ACTIVATED = 4;

// The copy lives in the heap allocator so it outlives temporary storage. release_string frees it.
static String copy_to_heap(String text) {
    Push_Allocator heap(heap_allocator());
    return copy_string(text);
}

// Frees the text and resets the field to empty, so later reads see no string.
static void release_string(String* text) {
    release(const_cast<char*>(text->data), heap_allocator());
    *text = {};
}

// Each drop gives up one hold. A live buffer stays, and gets a release event only when release_it
// is set. A destroyed buffer is freed once its last holder drops it. Callers pass false for a
// pending buffer that never reached the screen.
void drop_buffer(Headless* headless, Buffer* buffer, bool release_it) {
    buffer->holders -= 1;
    if (!buffer->destroyed) {
        if (release_it) send_event(headless, buffer->client, buffer->id, Wl_Buffer_Event_Release{});
        return;
    }
    if (buffer->holders == 0) destroy_buffer(headless, buffer);
}

// Fires a wl_callback once: done, then the id is free again.
static void fire_callback(Headless* headless, Headless_Client* client, u32 id, u32 data) {
    // An id with no object gets no event, which lets callers pass callbacks that were never set or
    // are already gone.
    if (!find_object(client, id)) return;
    send_event(headless, client, id, Wl_Callback_Event_Done{.callback_data = data});
    delete_object(headless, client, id);
}

// Returns the mapped surface with the largest map_order, the one mapped most recently, or null
// when none is mapped.
Surface* top_surface(Headless* headless) {
    Surface* top = nullptr;
    for (Surface* surface : headless->surfaces) {
        if (surface->mapped && (!top || surface->map_order > top->map_order)) top = surface;
    }
    return top;
}

// Prefers the viewport destination when one is set (positive); otherwise the buffer size divided
// by the buffer scale. A 1600×1200 buffer at scale 2 gives 800×600. Returns false with no buffer
// and leaves the outputs untouched.
bool surface_logical_size(const Surface* surface, f64* width, f64* height) {
    if (!surface->buffer) return false;
    if (surface->destination_width > 0) {
        *width = surface->destination_width;
        *height = surface->destination_height;
    } else {
        *width = f64(surface->buffer->width) / surface->buffer_scale;
        *height = f64(surface->buffer->height) / surface->buffer_scale;
    }
    return true;
}

static void unmap(Headless* headless, Surface* surface) {
    // Focus is recomputed only on a real change from mapped to unmapped.
    if (!surface->mapped) return;
    surface->mapped = false;
    update_keyboard_focus(headless);
}

// Drops the pending buffer without a release event and the current one with one. It then deletes
// every callback the surface holds and detaches its xdg_surface, viewport and fractional-scale
// objects. Those objects keep existing but see a null surface, and their handlers check for that.
void destroy_surface(Headless* headless, Surface* surface) {
    Headless_Client* client = surface->client;
    if (surface->pending_buffer) drop_buffer(headless, surface->pending_buffer, false);
    if (surface->buffer) drop_buffer(headless, surface->buffer, true);
    for (u32 id : surface->pending_callbacks) delete_object(headless, client, id);
    for (u32 id : surface->frame_callbacks) delete_object(headless, client, id);
    delete_object(headless, client, surface->pending_release_callback);
    delete_object(headless, client, surface->release_callback);
    if (surface->xdg) surface->xdg->surface = nullptr;
    for (u32 id : {surface->viewport_id, surface->fractional_scale_id}) {
        if (Object* object = find_object(client, id)) object->data = nullptr;
    }
    // Cleared before the focus update so top_surface cannot choose this surface again.
    surface->mapped = false;
    forget_surface_focus(headless, surface);
    for (s64 i = 0; i < headless->surfaces.count; i += 1) {
        if (headless->surfaces[i] == surface) {
            array_remove_ordered(&headless->surfaces, i);
            break;
        }
    }
    release(surface->pending_callbacks.data, surface->pending_callbacks.allocator);
    release(surface->frame_callbacks.data, surface->frame_callbacks.allocator);
    release(surface, heap_allocator());
}

// Unmaps the surface and breaks both links. The toplevel's data is nulled so its later requests
// stop at the null check in handle_toplevel_request.
void destroy_xdg_surface(Headless* headless, Xdg_Surface* xdg) {
    if (xdg->surface) {
        unmap(headless, xdg->surface);
        xdg->surface->xdg = nullptr;
    }
    if (Object* toplevel = find_object(xdg->client, xdg->toplevel_id)) toplevel->data = nullptr;
    release_string(&xdg->title);
    release_string(&xdg->app_id);
    release(xdg->unacked_serials.data, xdg->unacked_serials.allocator);
    release(xdg, heap_allocator());
}

// The toplevel configure carries the size and the activated state. The xdg_surface configure
// follows and closes the sequence with a fresh serial. That serial stays in unacked_serials until
// ack_configure settles it.
void send_configure(Headless* headless, Xdg_Surface* xdg, s32 width, s32 height) {
    u32 states[] = {XDG_TOPLEVEL_STATE_ACTIVATED};
    send_event(headless, xdg->client, xdg->toplevel_id,
               Xdg_Toplevel_Event_Configure{.width = width, .height = height,
                                            .states = {sizeof states, reinterpret_cast<u8*>(states)}});
    u32 serial = next_serial(headless);
    array_add(&xdg->unacked_serials, serial);
    send_event(headless, xdg->client, xdg->id, Xdg_Surface_Event_Configure{.serial = serial});
}

// While hidden nothing fires and the callbacks wait. Otherwise every surface's committed frame
// callbacks fire with the current milliseconds and are then forgotten. Returns how many fired, and
// also adds that number to a running total.
s64 answer_frame_callbacks(Headless* headless) {
    if (headless->hidden) return 0;
    u32 now = milliseconds(seconds_since_start());
    s64 answered = 0;
    for (Surface* surface : headless->surfaces) {
        for (u32 id : surface->frame_callbacks) fire_callback(headless, surface->client, id, now);
        answered += surface->frame_callbacks.count;
        surface->frame_callbacks.count = 0;
    }
    headless->callbacks_answered += answered;
    return answered;
}

// The pixels of the buffer the commit's damage covers, union of its rectangles, for the
// trace: a test reads there how much of the window each frame redraws.
static s64 damaged_pixels(const Surface* surface, const Buffer* buffer) {
    s64 count = surface->pending_damage_count;
    // More boxes than are traced means the damage overflowed, so the whole buffer counts.
    // add_damage signals this by pushing the count one past the limit.
    if (count > TRACED_DAMAGE_BOXES) return s64(buffer->width) * buffer->height;
    // Surface coordinates become buffer ones by the viewport's stretch or the buffer scale.
    f64 sx = surface->buffer_scale, sy = surface->buffer_scale;
    // Example: a 400×300 destination over an 800×600 buffer gives sx = sy = 2. A surface box at
    // (10,10) of size 5×5 then covers buffer pixels (20,20) to (30,30). floor and ceil widen
    // partial pixels to whole ones, and buffer-coordinate boxes skip the scaling.
    if (surface->destination_width > 0 && surface->destination_height > 0) {
        sx = f64(buffer->width) / surface->destination_width;
        sy = f64(buffer->height) / surface->destination_height;
    }
    s64 xs[2 * TRACED_DAMAGE_BOXES], ys[2 * TRACED_DAMAGE_BOXES];
    s64 boxes[TRACED_DAMAGE_BOXES][4];
    for (s64 i = 0; i < count; i += 1) {
        const Damage_Box& d = surface->pending_damage[i];
        f64 x0 = d.x, y0 = d.y, x1 = f64(d.x) + d.width, y1 = f64(d.y) + d.height;
        if (!d.in_buffer) {
            x0 = std::floor(x0 * sx), y0 = std::floor(y0 * sy), x1 = std::ceil(x1 * sx), y1 = std::ceil(y1 * sy);
        }
        boxes[i][0] = s64(std::clamp(x0, 0.0, f64(buffer->width)));
        boxes[i][1] = s64(std::clamp(y0, 0.0, f64(buffer->height)));
        boxes[i][2] = s64(std::clamp(x1, 0.0, f64(buffer->width)));
        boxes[i][3] = s64(std::clamp(y1, 0.0, f64(buffer->height)));
        xs[2 * i] = boxes[i][0], xs[2 * i + 1] = boxes[i][2];
        ys[2 * i] = boxes[i][1], ys[2 * i + 1] = boxes[i][3];
    }
    // Sorting every box edge cuts the buffer into a grid of cells. Example: boxes (0,0)–(10,10)
    // and (5,5)–(15,15) give edges 0,5,10,15 on both axes. Seven of the nine 5×5 cells lie in some
    // box, for 175 pixels with the overlap counted once.
    std::sort(xs, xs + 2 * count);
    std::sort(ys, ys + 2 * count);
    // Each cell between neighbouring edges lies wholly inside or outside every rectangle.
    s64 pixels = 0;
    for (s64 i = 0; i + 1 < 2 * count; i += 1) {
        // Equal neighbouring edges form an empty cell, so it is skipped.
        if (xs[i] == xs[i + 1]) continue;
        for (s64 j = 0; j + 1 < 2 * count; j += 1) {
            if (ys[j] == ys[j + 1]) continue;
            for (s64 k = 0; k < count; k += 1) {
                if (boxes[k][0] <= xs[i] && xs[i + 1] <= boxes[k][2] && boxes[k][1] <= ys[j] && ys[j + 1] <= boxes[k][3]) {
                    pixels += (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
                    // The cell is counted once, even when several boxes cover it.
                    break;
                }
            }
        }
    }
    return pixels;
}

// Applies the pending state in a fixed order: role checks, buffer swap, release callback, scale
// and destination, damage trace, frame callbacks, then the xdg map and unmap logic. A failed role
// check returns before anything pending is applied.
static void commit(Headless* headless, Headless_Client* client, Surface* surface) {
    Xdg_Surface* xdg = surface->xdg;
    bool role = xdg && (xdg->toplevel_id != 0);
    if (xdg && !role) {
        post_error(headless, client, xdg->id, NOT_CONSTRUCTED, "xdg_surface#% has no role yet", xdg->id);
        return;
    }
    // Only a non-null buffer is refused before the first acknowledgement; attaching null is
    // allowed.
    if (role && surface->attached && surface->pending_buffer && !xdg->acked) {
        post_error(headless, client, xdg->id, UNCONFIGURED_BUFFER, "buffer attached before the first configure was acknowledged");
        return;
    }

    if (surface->attached) {
        Buffer* previous = surface->buffer;
        surface->buffer = surface->pending_buffer;
        surface->pending_buffer = nullptr;
        surface->attached = false;
        if (previous) {
            // Reattaching the current buffer raised holders in attach, so this takes that hold
            // back instead of releasing.
            if (previous == surface->buffer) {
                previous->holders -= 1;  // the same buffer again: still held, nothing to release
            } else {
                // When the previous buffer is released, its release callback fires too and the
                // slot empties.
                drop_buffer(headless, previous, true);
                fire_callback(headless, client, surface->release_callback, 0);
                surface->release_callback = 0;
            }
        }
    }
    // A new release callback replaces the current one, which fires if it still exists. If no
    // buffer is shown, the new one fires at once.
    if (surface->pending_release_callback) {
        fire_callback(headless, client, surface->release_callback, 0);
        surface->release_callback = surface->pending_release_callback;
        surface->pending_release_callback = 0;
        if (!surface->buffer) {
            fire_callback(headless, client, surface->release_callback, 0);
            surface->release_callback = 0;
        }
    }
    // Scale and destination change only when set since the last commit. A destroyed viewport sets
    // the destination back to −1, which surface_logical_size treats as unset.
    if (surface->scale_set) surface->buffer_scale = surface->pending_scale;
    if (surface->destination_set) {
        surface->destination_width = surface->pending_destination_width;
        surface->destination_height = surface->pending_destination_height;
    }
    if (headless->options.trace && surface->buffer && surface->buffer->width > 0 && surface->buffer->height > 0) {
        log_info("C% wl_surface#% damaged % of % pixels", client->number, surface->id,
                 damaged_pixels(surface, surface->buffer), s64(surface->buffer->width) * surface->buffer->height);
    }
    surface->pending_damage_count = 0;
    surface->scale_set = surface->destination_set = false;
    // Frame callbacks move to the committed list and wait there for answer_frame_callbacks.
    for (u32 id : surface->pending_callbacks) array_add(&surface->frame_callbacks, id);
    headless->callbacks_committed += surface->pending_callbacks.count;
    surface->pending_callbacks.count = 0;

    if (!role || !xdg->toplevel_id) return;
    // The first commit of a toplevel only triggers a configure at the configured size. A later
    // commit with a buffer maps the surface with the next map_order and moves focus to it. A
    // commit without a buffer unmaps it.
    if (!xdg->initial_commit_seen) {
        xdg->initial_commit_seen = true;
        send_configure(headless, xdg, headless->options.width, headless->options.height);
    } else if (surface->buffer && !surface->mapped) {
        headless->next_map_order += 1;
        surface->map_order = headless->next_map_order;
        surface->mapped = true;
        update_keyboard_focus(headless);
    } else if (!surface->buffer && surface->mapped) {
        // Unmapped: the client starts over with an initial commit.
        unmap(headless, surface);
        // Resetting these makes the client's next commit count as initial again, with every old
        // serial forgotten.
        xdg->initial_commit_seen = false;
        xdg->acked = false;
        xdg->unacked_serials.count = 0;
    }
}

void handle_compositor_request(const Request& request) {
    Headless* headless = request.headless;
    if (const auto* create = request_as<Wl_Compositor_Request_Create_Surface>(request)) {
        // Starts with scale 1 and destination −1 (unset). A version-6 surface is told the
        // preferred buffer scale at once.
        auto* surface = allocate_zeroed<Surface>(1, heap_allocator());
        surface->client = request.client;
        surface->id = create->id;
        surface->version = request.object->version;
        surface->buffer_scale = 1;
        surface->destination_width = surface->destination_height = -1;
        find_object(request.client, create->id)->data = surface;
        array_add(&headless->surfaces, surface);
        if (surface->version >= 6) {
            send_event(headless, request.client, create->id,
                       Wl_Surface_Event_Preferred_Buffer_Scale{.factor = headless->options.buffer_scale});
        }
    }
}

static void add_damage(Surface* surface, Damage_Box box) {
    // Empty or negative boxes are ignored.
    if (box.width <= 0 || box.height <= 0) return;
    if (surface->pending_damage_count < TRACED_DAMAGE_BOXES) surface->pending_damage[surface->pending_damage_count] = box;
    // The count stops at TRACED_DAMAGE_BOXES + 1. With a limit of N, box N+1 raises the count to
    // N+1, and later boxes add 0, so damaged_pixels sees the overflow.
    surface->pending_damage_count += surface->pending_damage_count <= TRACED_DAMAGE_BOXES;
}

void handle_surface_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    auto* surface = static_cast<Surface*>(request.object->data);
    if (request_as<Wl_Surface_Request_Destroy>(request)) {
        destroy_surface(headless, surface);
    } else if (const auto* attach = request_as<Wl_Surface_Request_Attach>(request)) {
        Buffer* buffer = nullptr;
        if (attach->buffer != 0) {
            Object* object = expect_object(headless, client, attach->buffer, Interface_Id::WL_BUFFER);
            if (!object) return;
            buffer = static_cast<Buffer*>(object->data);
        }
        // From version 5 on the offset must be zero here. Earlier versions accept it and ignore
        // it.
        if (surface->version >= 5 && (attach->x != 0 || attach->y != 0)) {
            post_error(headless, client, request.object_id, INVALID_OFFSET, "attach with a non-zero offset; use wl_surface.offset");
            return;
        }
        // A pending buffer replaced before commit never reached the screen, so it is dropped
        // without a release event.
        if (surface->pending_buffer) drop_buffer(headless, surface->pending_buffer, false);
        surface->pending_buffer = buffer;
        surface->attached = true;
        if (buffer) buffer->holders += 1;
    } else if (const auto* frame = request_as<Wl_Surface_Request_Frame>(request)) {
        array_add(&surface->pending_callbacks, frame->callback);
    } else if (request_as<Wl_Surface_Request_Commit>(request)) {
        commit(headless, client, surface);
    } else if (const auto* transform = request_as<Wl_Surface_Request_Set_Buffer_Transform>(request)) {
        // Only the range 0–7 is checked; the transform itself is never stored.
        if (transform->transform < 0 || transform->transform > 7) {
            post_error(headless, client, request.object_id, INVALID_TRANSFORM, "buffer transform % is not valid", transform->transform);
        }
    } else if (const auto* scale = request_as<Wl_Surface_Request_Set_Buffer_Scale>(request)) {
        if (scale->scale < 1) {
            post_error(headless, client, request.object_id, INVALID_SCALE, "buffer scale % is not positive", scale->scale);
            return;
        }
        surface->scale_set = true;
        surface->pending_scale = scale->scale;
    } else if (const auto* get_release = request_as<Wl_Surface_Request_Get_Release>(request)) {
        // A second get_release before commit deletes the earlier pending callback.
        delete_object(headless, client, surface->pending_release_callback);
        surface->pending_release_callback = get_release->callback;
    } else if (const auto* damage = request_as<Wl_Surface_Request_Damage>(request)) {
        add_damage(surface, {damage->x, damage->y, damage->width, damage->height, false});
    } else if (const auto* damage = request_as<Wl_Surface_Request_Damage_Buffer>(request)) {
        add_damage(surface, {damage->x, damage->y, damage->width, damage->height, true});
    }
    // Regions and offset change nothing a headless output shows; damage is only traced.
}

void handle_region_request(const Request&) {}

void handle_wm_base_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    const auto* get = request_as<Xdg_Wm_Base_Request_Get_Xdg_Surface>(request);
    if (!get) return;
    // Refuses a surface that already has an xdg role and one that carries a current or pending
    // buffer.
    Object* object = expect_object(headless, client, get->surface, Interface_Id::WL_SURFACE);
    if (!object) return;
    auto* surface = static_cast<Surface*>(object->data);
    if (surface->xdg) {
        post_error(headless, client, request.object_id, ROLE, "wl_surface#% already has a role", get->surface);
        return;
    }
    if (surface->buffer || surface->pending_buffer) {
        post_error(headless, client, request.object_id, INVALID_SURFACE_STATE, "wl_surface#% already has a buffer", get->surface);
        return;
    }
    auto* xdg = allocate_zeroed<Xdg_Surface>(1, heap_allocator());
    xdg->client = client;
    xdg->id = get->id;
    xdg->surface = surface;
    surface->xdg = xdg;
    find_object(client, get->id)->data = xdg;
}

void handle_positioner_request(const Request&) {}

void handle_xdg_surface_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    auto* xdg = static_cast<Xdg_Surface*>(request.object->data);
    if (request_as<Xdg_Surface_Request_Destroy>(request)) {
        destroy_xdg_surface(headless, xdg);
    } else if (const auto* get = request_as<Xdg_Surface_Request_Get_Toplevel>(request)) {
        if (xdg->toplevel_id) {
            post_error(headless, client, request.object_id, ALREADY_CONSTRUCTED, "xdg_surface#% already has a role", xdg->id);
            return;
        }
        xdg->toplevel_id = get->id;
        find_object(client, get->id)->data = xdg;
    } else if (const auto* popup = request_as<Xdg_Surface_Request_Get_Popup>(request)) {
        // No popups on a headless output: dismissed at once.
        send_event(headless, client, popup->id, Xdg_Popup_Event_Popup_Done{});
    } else if (const auto* ack = request_as<Xdg_Surface_Request_Ack_Configure>(request)) {
        // Accepts any serial still unacknowledged. Example: with [5, 7, 9] waiting, acking 7 finds
        // index 1 and leaves [9].
        Array<u32>* serials = &xdg->unacked_serials;
        s64 found = -1;
        for (s64 i = 0; i < serials->count; i += 1) {
            if ((*serials)[i] == ack->serial) found = i;
        }
        if (found < 0) {
            post_error(headless, client, request.object_id, INVALID_SERIAL, "wrong configure serial: %", ack->serial);
            return;
        }
        // Acknowledging a configure also settles the older ones.
        memmove(serials->data, serials->data + found + 1, size_t(serials->count - found - 1) * sizeof(u32));
        serials->count -= found + 1;
        xdg->acked = true;
    }
}

void handle_toplevel_request(const Request& request) {
    auto* xdg = static_cast<Xdg_Surface*>(request.object->data);
    if (!xdg) return;  // its xdg_surface is gone
    if (request_as<Xdg_Toplevel_Request_Destroy>(request)) {
        // Clearing toplevel_id takes the role away, so further commits on the xdg_surface post
        // NOT_CONSTRUCTED.
        if (xdg->surface) unmap(request.headless, xdg->surface);
        xdg->toplevel_id = 0;
    } else if (const auto* title = request_as<Xdg_Toplevel_Request_Set_Title>(request)) {
        release_string(&xdg->title);
        xdg->title = copy_to_heap(title->title);
    } else if (const auto* app_id = request_as<Xdg_Toplevel_Request_Set_App_Id>(request)) {
        release_string(&xdg->app_id);
        xdg->app_id = copy_to_heap(app_id->app_id);
    }
}

void handle_popup_request(const Request&) {}

void handle_viewporter_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    const auto* get = request_as<Wp_Viewporter_Request_Get_Viewport>(request);
    if (!get) return;
    Object* object = expect_object(headless, client, get->surface, Interface_Id::WL_SURFACE);
    if (!object) return;
    auto* surface = static_cast<Surface*>(object->data);
    // Only one viewport per surface; its object's data points at the surface.
    if (surface->viewport_id) {
        post_error(headless, client, request.object_id, VIEWPORT_EXISTS, "wl_surface#% already has a viewport", get->surface);
        return;
    }
    surface->viewport_id = get->id;
    find_object(client, get->id)->data = surface;
}

void handle_viewport_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    auto* surface = static_cast<Surface*>(request.object->data);
    if (request_as<Wp_Viewport_Request_Destroy>(request)) {
        // Destroy after the surface is gone needs nothing. Otherwise the next commit resets the
        // destination to −1, back to the buffer's own size.
        if (!surface) return;
        surface->viewport_id = 0;
        surface->destination_set = true;
        surface->pending_destination_width = surface->pending_destination_height = -1;
        return;
    }
    if (!surface) {
        post_error(headless, client, request.object_id, NO_SURFACE, "the surface of wp_viewport#% is gone", request.object_id);
        return;
    }
    if (const auto* source = request_as<Wp_Viewport_Request_Set_Source>(request)) {
        // −256 is −1.0 in 24.8 fixed point, so all four at −1 unset the source. The source is only
        // validated, never stored.
        bool unset = source->x == -256 && source->y == -256 && source->width == -256 && source->height == -256;
        if (!unset && (source->x < 0 || source->y < 0 || source->width <= 0 || source->height <= 0)) {
            post_error(headless, client, request.object_id, BAD_VALUE, "invalid source rectangle");
        }
    } else if (const auto* destination = request_as<Wp_Viewport_Request_Set_Destination>(request)) {
        // Width and height both −1 unset the destination. Any other value must be positive.
        bool unset = destination->width == -1 && destination->height == -1;
        if (!unset && (destination->width <= 0 || destination->height <= 0)) {
            post_error(headless, client, request.object_id, BAD_VALUE, "invalid destination size %x%", destination->width,
                       destination->height);
            return;
        }
        surface->destination_set = true;
        surface->pending_destination_width = destination->width;
        surface->pending_destination_height = destination->height;
    }
}

void handle_fractional_scale_manager_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    const auto* get = request_as<Wp_Fractional_Scale_Manager_V1_Request_Get_Fractional_Scale>(request);
    if (!get) return;
    // Only one fractional-scale object per surface; it is told the configured preferred scale as
    // soon as it is created.
    Object* object = expect_object(headless, client, get->surface, Interface_Id::WL_SURFACE);
    if (!object) return;
    auto* surface = static_cast<Surface*>(object->data);
    if (surface->fractional_scale_id) {
        post_error(headless, client, request.object_id, FRACTIONAL_SCALE_EXISTS,
                   "wl_surface#% already has a fractional scale object", get->surface);
        return;
    }
    surface->fractional_scale_id = get->id;
    find_object(client, get->id)->data = surface;
    send_event(headless, client, get->id, Wp_Fractional_Scale_V1_Event_Preferred_Scale{.scale = headless->options.scale});
}

void handle_fractional_scale_request(const Request& request) {
    auto* surface = static_cast<Surface*>(request.object->data);
    // Clearing the id lets the surface get a new fractional-scale object.
    if (request_as<Wp_Fractional_Scale_V1_Request_Destroy>(request) && surface) surface->fractional_scale_id = 0;
}

}  // namespace tessary

namespace tessary {

// Decorations are the compositor's unless the client asks to draw its own: this compositor
// draws none, so a server-side window shows exactly what the client committed.
void handle_decoration_manager_request(const Request& request) {
    const auto* get = request_as<Zxdg_Decoration_Manager_V1_Request_Get_Toplevel_Decoration>(request);
    if (!get) return;
    // With no valid xdg_toplevel in the request, no configure is sent.
    if (!expect_object(request.headless, request.client, get->toplevel, Interface_Id::XDG_TOPLEVEL)) return;
    send_event(request.headless, request.client, get->id,
               Zxdg_Toplevel_Decoration_V1_Event_Configure{.mode = Zxdg_Toplevel_Decoration_V1_Mode::SERVER_SIDE});
}

void handle_toplevel_decoration_request(const Request& request) {
    // set_mode honours only CLIENT_SIDE; every other mode and unset_mode answer SERVER_SIDE. Any
    // other request, such as destroy, gets no configure.
    auto mode = Zxdg_Toplevel_Decoration_V1_Mode::SERVER_SIDE;
    if (const auto* set = request_as<Zxdg_Toplevel_Decoration_V1_Request_Set_Mode>(request)) {
        if (set->mode == Zxdg_Toplevel_Decoration_V1_Mode::CLIENT_SIDE) mode = set->mode;
    } else if (!request_as<Zxdg_Toplevel_Decoration_V1_Request_Unset_Mode>(request)) {
        return;
    }
    send_event(request.headless, request.client, request.object_id,
               Zxdg_Toplevel_Decoration_V1_Event_Configure{.mode = mode});
}

}  // namespace tessary
