// zwp_text_input_v3: the compositor's side of input methods, with the script as the input
// method. A text input follows the keyboard focus (enter and leave), keeps the state its client
// commits (enabled, surrounding text, cursor rectangle) and notes it in the trace at each
// commit; the script's pre-edit, commit and deletion go to the enabled text inputs of the
// focused client, each followed by `done` with the number of commits seen.
#include <cstring>

#include "tools/headless-compositor/headless.h"

namespace tessary {

// Per-object state of one text input, owned through the object's data pointer and freed by
// destroy_text_input. The pending fields collect what the client sets between commits, and a
// commit copies them into the current fields only while the input has entered a surface.
struct Text_Input_Record {
    Headless_Client* client;
    u32 id;
    u32 entered;  // the surface it entered, 0 when none
    bool enabled;
    // Enable and disable requests keep these two flags mutually exclusive, so the later request
    // before a commit decides the outcome; a commit clears both.
    bool pending_enable, pending_disable;
    // Counts every commit request, including those made without focus, and is sent as the serial
    // of each done event.
    u32 commits;
    Array<char> surrounding, pending_surrounding;
    s32 cursor, anchor, pending_cursor, pending_anchor;
    // x, y, width, height as given by set_cursor_rectangle, stored without checks.
    s32 rectangle[4], pending_rectangle[4];
};

// Yields null for an unknown id, a dead object or an object of another interface. It also yields
// null for a destroyed text input, whose data was cleared.
static Text_Input_Record* record_of(Headless_Client* client, u32 id) {
    Object* object = find_object(client, id);
    return object && object->live && object->interface == Interface_Id::ZWP_TEXT_INPUT_V3
               ? static_cast<Text_Input_Record*>(object->data)
               : nullptr;
}

// Every text input of the client, in id order.
template <typename Visit>
static void each_text_input(Headless_Client* client, Visit visit) {
    // Probes ids 1 through objects.count and visits each one that yields a record; ids above that
    // count are not visited.
    for (s64 i = 0; i < client->objects.count; i += 1) {
        if (Text_Input_Record* input = record_of(client, u32(i + 1))) visit(input);
    }
}

static void copy_bytes(Array<char>* to, String from) {
    // An array that was never written gets the heap allocator before its first resize, so
    // destroy_text_input can release it with the allocator it stores. An empty source resizes to
    // zero and skips the copy.
    if (to->allocator.kind == Allocator_Kind::NONE) to->allocator = heap_allocator();
    array_resize(to, from.count);
    if (from.count > 0) memcpy(to->data, from.data, size_t(from.count));
}

static void enter(Headless* headless, Text_Input_Record* input, Surface* surface) {
    // The surface id is stored so that leave can name the same surface later.
    input->entered = surface->id;
    send_event(headless, input->client, input->id, Zwp_Text_Input_V3_Event_Enter{.surface = surface->id});
}

static void leave(Headless* headless, Text_Input_Record* input) {
    send_event(headless, input->client, input->id, Zwp_Text_Input_V3_Event_Leave{.surface = input->entered});
    input->entered = 0;
    // Clearing enabled means the client must enable and commit again after its next enter before
    // input-method events reach it; the pending flags are left as they were.
    input->enabled = false;
}

void handle_text_input_manager_request(const Request& request) {
    const auto* get = request_as<Zwp_Text_Input_Manager_V3_Request_Get_Text_Input>(request);
    // Any other request, or a seat argument that is not a wl_seat, returns before a record is
    // made.
    if (!get) return;
    if (!expect_object(request.headless, request.client, get->seat, Interface_Id::WL_SEAT)) return;
    auto* input = static_cast<Text_Input_Record*>(allocate(sizeof(Text_Input_Record), heap_allocator()));
    *input = {};
    input->client = request.client;
    input->id = get->id;
    find_object(request.client, get->id)->data = input;
    Surface* focus = request.headless->seat.keyboard_focus;
    // text_input_focus runs only when the focus changes, so an input created while its client
    // already holds the keyboard focus is entered here.
    if (focus && focus->client == request.client) enter(request.headless, input, focus);
}

void destroy_text_input(Text_Input_Record* input) {
    release(input->surrounding.data, input->surrounding.allocator);
    release(input->pending_surrounding.data, input->pending_surrounding.allocator);
    release(input, heap_allocator());
}

void handle_text_input_request(const Request& request) {
    Headless* headless = request.headless;
    auto* input = static_cast<Text_Input_Record*>(request.object->data);
    // Data is null after destroy, so any later request on the object does nothing.
    if (!input) return;
    if (request_as<Zwp_Text_Input_V3_Request_Destroy>(request)) {
        // Cleared before freeing so that record_of and each_text_input skip this object from now
        // on.
        request.object->data = nullptr;
        destroy_text_input(input);
    } else if (request_as<Zwp_Text_Input_V3_Request_Enable>(request)) {
        input->pending_enable = true;
        input->pending_disable = false;
    } else if (request_as<Zwp_Text_Input_V3_Request_Disable>(request)) {
        input->pending_disable = true;
        input->pending_enable = false;
    } else if (const auto* surrounding = request_as<Zwp_Text_Input_V3_Request_Set_Surrounding_Text>(request)) {
        copy_bytes(&input->pending_surrounding, surrounding->text);
        input->pending_cursor = surrounding->cursor;
        input->pending_anchor = surrounding->anchor;
    } else if (const auto* rectangle = request_as<Zwp_Text_Input_V3_Request_Set_Cursor_Rectangle>(request)) {
        s32 values[4] = {rectangle->x, rectangle->y, rectangle->width, rectangle->height};
        memcpy(input->pending_rectangle, values, sizeof values);
    } else if (request_as<Zwp_Text_Input_V3_Request_Commit>(request)) {
        // Counted before the focus check so the done serial reflects every commit.
        input->commits += 1;
        // Requests are ignored while the text input has no focus, except that commits count.
        if (input->entered == 0) return;
        if (input->pending_enable) input->enabled = true;
        if (input->pending_disable) input->enabled = false;
        input->pending_enable = input->pending_disable = false;
        // The pending values are not reset after a commit, so a later commit without a new
        // set_surrounding_text applies the previous text, cursor and anchor again; if the text was
        // never set, the surrounding text becomes empty.
        copy_bytes(&input->surrounding, {input->pending_surrounding.count, input->pending_surrounding.data});
        input->cursor = input->pending_cursor;
        input->anchor = input->pending_anchor;
        memcpy(input->rectangle, input->pending_rectangle, sizeof input->rectangle);
        // Scopes the temporary allocator around the format calls below.
        Push_Allocator temporary(temporary_allocator());
        if (input->enabled) {
            // For example, enable plus rectangle 10 20 1 16 and text "ab" with cursor 2 and anchor
            // 2, then commit, notes: text-input enabled rectangle 10 20 1 16 surrounding "ab"
            // cursor 2 anchor 2.
            trace_note(headless, input->client,
                       format("text-input enabled rectangle % % % % surrounding \"%\" cursor % anchor %",
                              input->rectangle[0], input->rectangle[1], input->rectangle[2], input->rectangle[3],
                              String(input->surrounding.count, input->surrounding.data), input->cursor, input->anchor));
        } else {
            trace_note(headless, input->client, "text-input disabled");
        }
    }
}

void text_input_focus(Headless* headless, Surface* old_focus, Surface* new_focus) {
    // Clients marked failed get no events. Only inputs that have entered a surface get a leave.
    if (old_focus && !old_focus->client->failed) {
        each_text_input(old_focus->client, [&](Text_Input_Record* input) {
            if (input->entered != 0) leave(headless, input);
        });
    }
    if (new_focus && !new_focus->client->failed) {
        // Every input of the new client gets enter, whether or not it is already entered. When
        // focus moves between two surfaces of one client, each input therefore gets a leave and
        // then an enter.
        each_text_input(new_focus->client, [&](Text_Input_Record* input) { enter(headless, input, new_focus); });
    }
}

// Sends the events to every enabled text input of the focused client, each batch ended by done;
// false when there is none.
template <typename Send>
static bool to_input_method_targets(Headless* headless, Send send) {
    Surface* focus = headless->seat.keyboard_focus;
    // With no keyboard focus nothing is sent and the caller gets false.
    if (!focus) return false;
    bool any = false;
    each_text_input(focus->client, [&](Text_Input_Record* input) {
        if (!input->enabled || input->entered == 0) return;
        send(input);
        // The serial is the number of commits this input has made.
        send_event(headless, input->client, input->id, Zwp_Text_Input_V3_Event_Done{.serial = input->commits});
        any = true;
    });
    return any;
}

bool input_method_preedit(Headless* headless, String text, s32 cursor_begin, s32 cursor_end) {
    return to_input_method_targets(headless, [&](Text_Input_Record* input) {
        send_event(headless, input->client, input->id,
                   Zwp_Text_Input_V3_Event_Preedit_String{.text = text, .cursor_begin = cursor_begin,
                                                          .cursor_end = cursor_end});
    });
}

bool input_method_commit(Headless* headless, String text) {
    return to_input_method_targets(headless, [&](Text_Input_Record* input) {
        send_event(headless, input->client, input->id, Zwp_Text_Input_V3_Event_Commit_String{.text = text});
    });
}

bool input_method_delete(Headless* headless, u32 before, u32 after) {
    return to_input_method_targets(headless, [&](Text_Input_Record* input) {
        send_event(headless, input->client, input->id,
                   Zwp_Text_Input_V3_Event_Delete_Surrounding_Text{.before_length = before, .after_length = after});
    });
}

}  // namespace tessary
