// What desktops offer around the window: cursor shapes by name (wp_cursor_shape_v1) and
// activation tokens (xdg_activation_v1). Both show in the trace as notes a test can read:
//
//     C1 cursor shape pointer, serial 12              the shape is shown
//     C1 cursor shape text ignored: serial 9, the last enter's is 12
//     C1 activation token "headless-token-1"          a token object was committed
//     C1 activate "headless-token-1" wl_surface#3: granted
//     C1 activate "x" wl_surface#3: unknown token
//
// A granted activation raises the surface: it takes the keyboard focus.
#include "tools/headless-compositor/headless.h"

namespace tessary {

enum : u32 { CURSOR_SHAPE_INVALID_SHAPE = 1, ACTIVATION_TOKEN_ALREADY_USED = 0 };

static constexpr const char* shape_names[] = {
    "default", "context-menu", "help", "pointer", "progress", "wait", "cell", "crosshair", "text",
    "vertical-text", "alias", "copy", "move", "no-drop", "not-allowed", "grab", "grabbing", "e-resize",
    "n-resize", "ne-resize", "nw-resize", "s-resize", "se-resize", "sw-resize", "w-resize", "ew-resize",
    "ns-resize", "nesw-resize", "nwse-resize", "col-resize", "row-resize", "all-scroll", "zoom-in", "zoom-out",
};
static constexpr u32 SHAPE_COUNT = sizeof shape_names / sizeof shape_names[0];

void handle_cursor_shape_manager_request(const Request& request) {
    if (const auto* get = request_as<Wp_Cursor_Shape_Manager_V1_Request_Get_Pointer>(request)) {
        expect_object(request.headless, request.client, get->pointer, Interface_Id::WL_POINTER);
    } else if (request_as<Wp_Cursor_Shape_Manager_V1_Request_Get_Tablet_Tool_V2>(request)) {
        post_error(request.headless, request.client, request.object_id, IMPLEMENTATION, "the seat has no tablet");
    }
}

void handle_cursor_shape_device_request(const Request& request) {
    const auto* set = request_as<Wp_Cursor_Shape_Device_V1_Request_Set_Shape>(request);
    if (!set) return;
    Headless* headless = request.headless;
    if (set->shape == 0 || set->shape > SHAPE_COUNT) {
        post_error(headless, request.client, request.object_id, CURSOR_SHAPE_INVALID_SHAPE, "invalid shape %",
                   set->shape);
        return;
    }
    // As real compositors do: only the client under the pointer, with the serial of its enter.
    const Seat& seat = headless->seat;
    Push_Allocator temporary(temporary_allocator());
    String shape = string(shape_names[set->shape - 1]);
    if (!seat.pointer_focus || seat.pointer_focus->client != request.client) {
        trace_note(headless, request.client, format("cursor shape % ignored: the pointer is elsewhere", shape));
    } else if (set->serial != seat.pointer_enter_serial) {
        trace_note(headless, request.client,
                   format("cursor shape % ignored: serial %, the last enter's is %", shape, set->serial,
                          seat.pointer_enter_serial));
    } else {
        trace_note(headless, request.client, format("cursor shape %, serial %", shape, set->serial));
    }
}

static Activation_Token* token_of_object(Headless* headless, Headless_Client* client, u32 object_id) {
    for (Activation_Token& token : headless->activation_tokens) {
        if (token.client_number == client->number && token.object_id == object_id) return &token;
    }
    return nullptr;
}

void handle_activation_request(const Request& request) {
    const auto* activate = request_as<Xdg_Activation_V1_Request_Activate>(request);
    if (!activate) return;
    Headless* headless = request.headless;
    Object* object = expect_object(headless, request.client, activate->surface, Interface_Id::WL_SURFACE);
    if (!object) return;
    Push_Allocator temporary(temporary_allocator());
    // Unknown and spent tokens are ignored, as the protocol asks.
    Activation_Token* granted = nullptr;
    for (Activation_Token& token : headless->activation_tokens) {
        if (!token.used && format("headless-token-%", token.number) == activate->token) granted = &token;
    }
    String verdict = "unknown token";
    if (granted) {
        granted->used = true;
        verdict = "granted";
        auto* surface = static_cast<Surface*>(object->data);
        if (surface && surface->mapped) {
            headless->next_map_order += 1;
            surface->map_order = headless->next_map_order;
            update_keyboard_focus(headless);
        }
    }
    trace_note(headless, request.client,
               format("activate \"%\" wl_surface#%: %", activate->token, activate->surface, verdict));
}

void handle_activation_token_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    Activation_Token* committed = token_of_object(headless, client, request.object_id);
    if (request_as<Xdg_Activation_Token_V1_Request_Destroy>(request)) {
        if (committed) committed->object_id = 0;
        return;
    }
    if (committed) {
        post_error(headless, client, request.object_id, ACTIVATION_TOKEN_ALREADY_USED, "the token was already committed");
        return;
    }
    if (const auto* set = request_as<Xdg_Activation_Token_V1_Request_Set_Serial>(request)) {
        expect_object(headless, client, set->seat, Interface_Id::WL_SEAT);
    } else if (const auto* set_surface = request_as<Xdg_Activation_Token_V1_Request_Set_Surface>(request)) {
        expect_object(headless, client, set_surface->surface, Interface_Id::WL_SURFACE);
    } else if (request_as<Xdg_Activation_Token_V1_Request_Commit>(request)) {
        // Every request gets a token: this compositor has no focus policy to refuse one by.
        u32 number = u32(headless->activation_tokens.count + 1);
        array_add(&headless->activation_tokens, Activation_Token{number, client->number, request.object_id, false});
        Push_Allocator temporary(temporary_allocator());
        String token = format("headless-token-%", number);
        trace_note(headless, client, format("activation token \"%\"", token));
        send_event(headless, client, request.object_id, Xdg_Activation_Token_V1_Event_Done{.token = token});
    }
}

}  // namespace tessary
