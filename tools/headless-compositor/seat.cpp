// The seat: a keyboard with an xkb keymap of its own and a key state that decides the
// modifiers it reports, and a pointer. Input comes only from the script; focus follows the
// most recently mapped toplevel.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "tools/headless-compositor/headless.h"

namespace tessary {

static constexpr u32 SEAT_MISSING_CAPABILITY = 0;

// Builds the xkb context, compiles a keymap from the evdev rules and the pc105 model with the
// configured layout and variant, and starts a fresh key state. It then writes the keymap text into
// a sealed memory file; every wl_keyboard later gets that file in its keymap event. Any failure
// along the way is fatal.
void prepare_seat(Headless* headless) {
    Seat* seat = &headless->seat;
    const Headless_Options& options = headless->options;
    seat->capabilities = Wl_Seat_Capability::POINTER | Wl_Seat_Capability::KEYBOARD;
    seat->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!seat->xkb) fatal("could not create the xkb context");
    const char* layout = temporary_c_string(options.layout);
    const char* variant = temporary_c_string(options.variant);
    // The options field is left null, so xkbcommon picks its own default for it.
    xkb_rule_names names = {"evdev", "pc105", layout, variant, nullptr};
    seat->keymap = xkb_keymap_new_from_names(seat->xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!seat->keymap) fatal("could not compile the keymap for layout % and variant %", options.layout, options.variant);
    seat->state = xkb_state_new(seat->keymap);

    // Clients map the keymap privately; a sealed memory file cannot change under them.
    char* text = xkb_keymap_get_as_string(seat->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size counts the terminating NUL byte, so a client that maps exactly `size` bytes gets a
    // terminated string.
    seat->keymap_size = u32(strlen(text) + 1);
    seat->keymap_fd = memfd_create("tessary-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (seat->keymap_fd == -1) fatal("could not create the keymap file: %", errno);
    // write may accept fewer bytes than asked, so the loop resumes from the `written` offset until
    // all `keymap_size` bytes are in. A return of 0 is treated as failure so the loop cannot spin
    // forever.
    for (u32 written = 0; written < seat->keymap_size;) {
        ssize_t n = write(seat->keymap_fd, text + written, seat->keymap_size - written);
        if (n <= 0) fatal("could not write the keymap file: %", errno);
        written += u32(n);
    }
    free(text);
    // Sealing comes after the writes, because F_SEAL_WRITE would refuse them. F_SEAL_SEAL also
    // stops any later change to the seal set.
    fcntl(seat->keymap_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
}

// The live objects of one interface of a client; ids in the temporary storage.
static View<u32> objects_of(Headless_Client* client, Interface_Id interface) {
    // The Push_Allocator makes the array grow in temporary storage for as long as this scope
    // lasts. An object's id is its slot index plus one: slot 0 holds id 1. Inert objects are
    // skipped, so devices cut off by a capability removal never hear another event.
    Push_Allocator temporary(temporary_allocator());
    Array<u32> ids = {};
    for (s64 i = 0; i < client->objects.count; i += 1) {
        const Object& object = client->objects.data[i];
        if (object.live && !object.inert && object.interface == interface) array_add(&ids, u32(i + 1));
    }
    return view(ids);
}

// Enter carries the pressed keys as raw bytes, count × 4 of them. It is followed by the seat's
// cached modifier masks, so the client starts in step with the key state. Each event takes its own
// serial.
static void send_keyboard_enter(Headless* headless, Headless_Client* client, u32 keyboard, Surface* surface) {
    Seat* seat = &headless->seat;
    send_event(headless, client, keyboard,
               Wl_Keyboard_Event_Enter{.serial = next_serial(headless), .surface = surface->id,
                                       .keys = {seat->pressed_keys.count * s64(sizeof(u32)),
                                                reinterpret_cast<u8*>(seat->pressed_keys.data)}});
    send_event(headless, client, keyboard,
               Wl_Keyboard_Event_Modifiers{.serial = next_serial(headless), .mods_depressed = seat->depressed,
                                           .mods_latched = seat->latched, .mods_locked = seat->locked,
                                           .group = seat->group});
}

static void pointer_frame(Headless* headless, Headless_Client* client, u32 pointer) {
    // The frame event exists only from wl_pointer version 5 on. Older pointers get the same events
    // without a closing frame.
    if (find_object(client, pointer)->version >= 5) send_event(headless, client, pointer, Wl_Pointer_Event_Frame{});
}

// Converts to 24.8 fixed point, multiplying by 256 and rounding half away from zero. For example,
// 1.5 gives 384, and −0.3 gives −76.8 − 0.5 = −77.3, which truncates to −77.
static s32 fixed(f64 value) { return s32(value * 256.0 + (value < 0 ? -0.5 : 0.5)); }

// Every live pointer of the surface's client gets its own enter and serial. pointer_enter_serial
// ends up holding the serial of the last enter sent.
static void send_pointer_enter(Headless* headless, Surface* surface) {
    Seat* seat = &headless->seat;
    for (u32 pointer : objects_of(surface->client, Interface_Id::WL_POINTER)) {
        seat->pointer_enter_serial = next_serial(headless);
        send_event(headless, surface->client, pointer,
                   Wl_Pointer_Event_Enter{.serial = seat->pointer_enter_serial, .surface = surface->id,
                                          .surface_x = fixed(seat->pointer_x), .surface_y = fixed(seat->pointer_y)});
        pointer_frame(headless, surface->client, pointer);
    }
}

// With no focus it returns quietly, so callers may call it without checking first. Focus is
// cleared before the events go out.
static void pointer_leave(Headless* headless) {
    Surface* surface = headless->seat.pointer_focus;
    if (!surface) return;
    headless->seat.pointer_focus = nullptr;
    for (u32 pointer : objects_of(surface->client, Interface_Id::WL_POINTER)) {
        send_event(headless, surface->client, pointer,
                   Wl_Pointer_Event_Leave{.serial = next_serial(headless), .surface = surface->id});
        pointer_frame(headless, surface->client, pointer);
    }
}

// The capabilities event goes to every seat. The name event exists only from version 2 on.
void announce_seat(Headless* headless, Headless_Client* client, u32 seat_id, u32 version) {
    send_event(headless, client, seat_id, Wl_Seat_Event_Capabilities{.capabilities = headless->seat.capabilities});
    if (version >= 2) send_event(headless, client, seat_id, Wl_Seat_Event_Name{.name = "seat0"});
}

// Does nothing when the capability is already in the requested state, so no duplicate capabilities
// events go out. Removing a capability marks every existing device object of that kind inert in
// every client. Adding one only broadcasts the new mask. Either way, each seat object of each
// client gets the new mask.
void set_seat_capability(Headless* headless, Wl_Seat_Capability capability, bool present) {
    Seat* seat = &headless->seat;
    if (has_flag(seat->capabilities, capability) == present) return;
    seat->capabilities = present ? seat->capabilities | capability : Wl_Seat_Capability(u32(seat->capabilities) & ~u32(capability));
    // Any capability other than KEYBOARD is treated as the pointer.
    Interface_Id devices = capability == Wl_Seat_Capability::KEYBOARD ? Interface_Id::WL_KEYBOARD : Interface_Id::WL_POINTER;
    if (!present) {
        // Like a device unplugged: no leave and no releases reach the clients.
        for (Headless_Client* client : headless->clients) {
            for (u32 id : objects_of(client, devices)) find_object(client, id)->inert = true;
        }
        // A removed keyboard forgets its held keys and starts a fresh xkb state. The cached masks
        // are zeroed, so the next keyboard_key compares against zero and reports any modifier it
        // sets.
        if (capability == Wl_Seat_Capability::KEYBOARD) {
            seat->pressed_keys.count = 0;
            xkb_state_unref(seat->state);
            seat->state = xkb_state_new(seat->keymap);
            seat->depressed = seat->latched = seat->locked = seat->group = 0;
        } else {
            // The pointer focus is dropped without a leave event, matching the unplug comment
            // above.
            seat->pointer_focus = nullptr;
        }
    }
    for (Headless_Client* client : headless->clients) {
        for (u32 id : objects_of(client, Interface_Id::WL_SEAT)) {
            send_event(headless, client, id, Wl_Seat_Event_Capabilities{.capabilities = seat->capabilities});
        }
    }
}

void handle_seat_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    Seat* seat = &headless->seat;
    if (const auto* get = request_as<Wl_Seat_Request_Get_Keyboard>(request)) {
        // A request that crossed the capability's removal gets an object that never hears anything.
        if (!has_flag(seat->capabilities, Wl_Seat_Capability::KEYBOARD)) {
            find_object(client, get->id)->inert = true;
            return;
        }
        // Order is keymap first, then repeat info (version 4 and up), then enter. Enter goes only
        // when the focused surface belongs to this client, so a keyboard created after focus
        // arrived still learns the current focus.
        send_event(headless, client, get->id,
                   Wl_Keyboard_Event_Keymap{.format = Wl_Keyboard_Keymap_Format::XKB_V1, .fd = seat->keymap_fd,
                                            .size = seat->keymap_size});
        if (request.object->version >= 4) {
            send_event(headless, client, get->id,
                       Wl_Keyboard_Event_Repeat_Info{.rate = headless->options.repeat_rate,
                                                     .delay = headless->options.repeat_delay});
        }
        if (seat->keyboard_focus && seat->keyboard_focus->client == client) {
            send_keyboard_enter(headless, client, get->id, seat->keyboard_focus);
        }
    } else if (const auto* pointer = request_as<Wl_Seat_Request_Get_Pointer>(request)) {
        if (!has_flag(seat->capabilities, Wl_Seat_Capability::POINTER)) {
            find_object(client, pointer->id)->inert = true;
            return;
        }
        Surface* focus = seat->pointer_focus;
        // Same as for the keyboard: a late pointer gets enter at the stored position only if the
        // pointer focus is on one of this client's surfaces.
        if (focus && focus->client == client) {
            seat->pointer_enter_serial = next_serial(headless);
            send_event(headless, client, pointer->id,
                       Wl_Pointer_Event_Enter{.serial = seat->pointer_enter_serial, .surface = focus->id,
                                              .surface_x = fixed(seat->pointer_x), .surface_y = fixed(seat->pointer_y)});
            pointer_frame(headless, client, pointer->id);
        }
    } else if (request_as<Wl_Seat_Request_Get_Touch>(request)) {
        // Touch is refused with a protocol error on the seat, since the capability mask never
        // includes touch.
        post_error(headless, client, request.object_id, SEAT_MISSING_CAPABILITY, "the seat has no touch device");
    }
}

// Every request on wl_pointer and wl_keyboard is accepted and ignored.
void handle_pointer_request(const Request&) {}
void handle_keyboard_request(const Request&) {}

// Also drops pointer focus from a surface that is no longer mapped. Keyboard focus then goes to
// top_surface, the most recently mapped surface, or to none. On a change the old surface's
// keyboards get leave, the new one's get enter with keys and modifiers, and text_input_focus
// receives both.
void update_keyboard_focus(Headless* headless) {
    Seat* seat = &headless->seat;
    if (seat->pointer_focus && !seat->pointer_focus->mapped) pointer_leave(headless);
    Surface* top = top_surface(headless);
    if (top == seat->keyboard_focus) return;
    if (Surface* old = seat->keyboard_focus) {
        for (u32 keyboard : objects_of(old->client, Interface_Id::WL_KEYBOARD)) {
            send_event(headless, old->client, keyboard,
                       Wl_Keyboard_Event_Leave{.serial = next_serial(headless), .surface = old->id});
        }
    }
    // Read again here because the leave branch's `old` is scoped to that if.
    Surface* old = seat->keyboard_focus;
    seat->keyboard_focus = top;
    if (top) {
        for (u32 keyboard : objects_of(top->client, Interface_Id::WL_KEYBOARD)) {
            send_keyboard_enter(headless, top->client, keyboard, top);
        }
    }
    text_input_focus(headless, old, top);
}

// Keyboard focus is cleared before update_keyboard_focus runs, so the departing surface gets no
// leave and the new top surface gets enter. Pointer focus is cleared silently.
void forget_surface_focus(Headless* headless, Surface* surface) {
    Seat* seat = &headless->seat;
    if (seat->pointer_focus == surface) seat->pointer_focus = nullptr;
    if (seat->keyboard_focus == surface) {
        seat->keyboard_focus = nullptr;
        update_keyboard_focus(headless);
    }
}

// The position is stored even when it falls outside, so a later enter reports it. Only the top
// surface can receive the pointer, and the script's coordinates are used directly as that
// surface's local ones.
void pointer_motion(Headless* headless, f64 x, f64 y) {
    Seat* seat = &headless->seat;
    seat->pointer_x = x;
    seat->pointer_y = y;
    Surface* target = top_surface(headless);
    f64 width, height;
    // Inside means 0 ≤ x < width and 0 ≤ y < height in logical size. For an 800×600 surface, x =
    // 800 is outside and causes a leave. A surface without a buffer has no size, so it never gets
    // the pointer.
    bool inside = target && surface_logical_size(target, &width, &height) && x >= 0 && y >= 0 && x < width && y < height;
    if (!inside) return pointer_leave(headless);
    // On a change of target it sends leave then enter; the enter carries the position, so no
    // motion event follows it.
    if (seat->pointer_focus != target) {
        pointer_leave(headless);
        seat->pointer_focus = target;
        return send_pointer_enter(headless, target);
    }
    u32 time = milliseconds(seconds_since_start());
    for (u32 pointer : objects_of(target->client, Interface_Id::WL_POINTER)) {
        send_event(headless, target->client, pointer,
                   Wl_Pointer_Event_Motion{.time = time, .surface_x = fixed(x), .surface_y = fixed(y)});
        pointer_frame(headless, target->client, pointer);
    }
}

// Without a pointer focus the button is dropped and not remembered. Each pointer gets its own
// serial, followed by a frame.
void pointer_button(Headless* headless, u32 button, bool pressed) {
    Surface* focus = headless->seat.pointer_focus;
    if (!focus) return;
    u32 time = milliseconds(seconds_since_start());
    for (u32 pointer : objects_of(focus->client, Interface_Id::WL_POINTER)) {
        send_event(headless, focus->client, pointer,
                   Wl_Pointer_Event_Button{.serial = next_serial(headless), .time = time, .button = button,
                                           .state = pressed ? Wl_Pointer_Button_State::PRESSED
                                                            : Wl_Pointer_Button_State::RELEASED});
        pointer_frame(headless, focus->client, pointer);
    }
}

// Axis events of one wl_pointer frame: the source (version 5 on), then what `events` sends,
// then the frame. Axis numbers: 0 vertical, 1 horizontal; sources: 0 wheel, 1 finger, 2 continuous.
template <typename Send>
static void pointer_axis_frame(Headless* headless, u32 source, Send&& events) {
    Surface* focus = headless->seat.pointer_focus;
    if (!focus) return;
    u32 time = milliseconds(seconds_since_start());
    for (u32 pointer : objects_of(focus->client, Interface_Id::WL_POINTER)) {
        u32 version = find_object(focus->client, pointer)->version;
        if (version >= 5) send_event(headless, focus->client, pointer, Wl_Pointer_Event_Axis_Source{.axis_source = source});
        events(focus->client, pointer, version, time);
        pointer_frame(headless, focus->client, pointer);
    }
}

void pointer_axis(Headless* headless, u32 axis, f64 value, u32 source) {
    // Every version gets the plain axis event, with the value in 24.8 fixed point.
    pointer_axis_frame(headless, source, [&](Headless_Client* client, u32 pointer, u32, u32 time) {
        send_event(headless, client, pointer, Wl_Pointer_Event_Axis{.time = time, .axis = axis, .value = fixed(value)});
    });
}

void pointer_axis_stop(Headless* headless, u32 axis) {
    // Source 1 (finger) is sent with the stop. Both the source and axis_stop need version 5, so
    // older pointers receive nothing here.
    pointer_axis_frame(headless, 1, [&](Headless_Client* client, u32 pointer, u32 version, u32 time) {
        if (version >= 5) send_event(headless, client, pointer, Wl_Pointer_Event_Axis_Stop{.time = time, .axis = axis});
    });
}

// A wheel notch is 15 degrees: the axis value 15, with its steps as axis_discrete before
// version 8 and as axis_value120 from version 8 on.
void pointer_wheel(Headless* headless, u32 axis, s32 steps) {
    // For steps = −2: version 8 and up get value120 −240, versions 5–7 get discrete −2, and every
    // version gets the axis value fixed(−30) = −7680.
    pointer_axis_frame(headless, 0, [&](Headless_Client* client, u32 pointer, u32 version, u32 time) {
        if (version >= 8) {
            send_event(headless, client, pointer, Wl_Pointer_Event_Axis_Value120{.axis = axis, .value120 = steps * 120});
        } else if (version >= 5) {
            send_event(headless, client, pointer, Wl_Pointer_Event_Axis_Discrete{.axis = axis, .discrete = steps});
        }
        send_event(headless, client, pointer, Wl_Pointer_Event_Axis{.time = time, .axis = axis, .value = fixed(15.0 * steps)});
    });
}

// Scans keycodes in layout 0 from min to max. It returns the evdev code (xkb code minus 8) of the
// first key with a level that yields exactly this one symbol. first_level_only limits the search
// to level 0, the level reached with no modifiers. Returns −1 when nothing matches.
static s32 key_producing(xkb_keymap* keymap, xkb_keysym_t symbol, bool first_level_only) {
    xkb_keycode_t first = xkb_keymap_min_keycode(keymap), last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = first; code <= last && code >= 8; code += 1) {
        xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, 0);
        for (xkb_level_index_t level = 0; level < levels && (level == 0 || !first_level_only); level += 1) {
            const xkb_keysym_t* symbols;
            s32 count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &symbols);
            if (count == 1 && symbols[0] == symbol) return s32(code - 8);
        }
    }
    return -1;
}

// Three forms are tried in order: a decimal evdev code, an xkb key name, and a keysym name. For a
// keysym, a key producing it at level 0 wins over one that needs modifiers. Returns −1 when none
// resolves.
s32 key_code_from_name(Headless* headless, String name) {
    xkb_keymap* keymap = headless->seat.keymap;
    const char* text = temporary_c_string(name);
    bool number = name.count > 0;
    s64 value = 0;
    for (s64 i = 0; i < name.count; i += 1) {
        // An empty name or any non-digit makes the text no number. Values past 100000 do too,
        // which keeps `value` from overflowing; such names fall through to the name lookups.
        if (name.data[i] < '0' || name.data[i] > '9' || value > 100000) number = false;
        value = value * 10 + (name.data[i] - '0');
    }
    if (number) {
        // An evdev code is valid when code + 8 lies in the keymap's keycode range. For example,
        // "30" is accepted if keycode 38 is in range.
        bool known = value + 8 >= xkb_keymap_min_keycode(keymap) && value + 8 <= xkb_keymap_max_keycode(keymap);
        return known ? s32(value) : -1;
    }
    xkb_keycode_t code = xkb_keymap_key_by_name(keymap, text);
    // Keycodes below 8 have no evdev equivalent and are not returned.
    if (code != XKB_KEYCODE_INVALID && code >= 8) return s32(code - 8);
    xkb_keysym_t symbol = xkb_keysym_from_name(text, XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol) return -1;
    s32 found = key_producing(keymap, symbol, true);
    return found >= 0 ? found : key_producing(keymap, symbol, false);
}

// Updates the held-key list and the xkb state. It then sends key events to the focused client's
// keyboards, and modifiers only when one of the four serialized values changed. Without focus the
// xkb state still moves, so a later enter reports the right modifiers.
void keyboard_key(Headless* headless, u32 code, bool pressed) {
    Seat* seat = &headless->seat;
    s64 held = -1;
    for (s64 i = 0; i < seat->pressed_keys.count; i += 1) {
        if (seat->pressed_keys[i] == code) held = i;
    }
    if (pressed == (held >= 0)) return;  // already in that state: the client saw it
    if (pressed) {
        array_add(&seat->pressed_keys, code);
    } else {
        array_remove_ordered(&seat->pressed_keys, held);
    }
    xkb_state_update_key(seat->state, code + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);

    Surface* focus = seat->keyboard_focus;
    // The keyboard list is fetched once and reused for the modifiers event below.
    View<u32> keyboards = focus ? objects_of(focus->client, Interface_Id::WL_KEYBOARD) : View<u32>{0, nullptr};
    u32 time = milliseconds(seconds_since_start());
    for (u32 keyboard : keyboards) {
        send_event(headless, focus->client, keyboard,
                   Wl_Keyboard_Event_Key{.serial = next_serial(headless), .time = time, .key = code,
                                         .state = pressed ? Wl_Keyboard_Key_State::PRESSED : Wl_Keyboard_Key_State::RELEASED});
    }
    // Pressing Shift, for example, sends its key event first and then a modifiers event with the
    // Shift bit in depressed. Releasing Shift sends key then modifiers with depressed back to 0.
    u32 depressed = xkb_state_serialize_mods(seat->state, XKB_STATE_MODS_DEPRESSED);
    u32 latched = xkb_state_serialize_mods(seat->state, XKB_STATE_MODS_LATCHED);
    u32 locked = xkb_state_serialize_mods(seat->state, XKB_STATE_MODS_LOCKED);
    u32 group = xkb_state_serialize_layout(seat->state, XKB_STATE_LAYOUT_EFFECTIVE);
    if (depressed == seat->depressed && latched == seat->latched && locked == seat->locked && group == seat->group) return;
    seat->depressed = depressed;
    seat->latched = latched;
    seat->locked = locked;
    seat->group = group;
    for (u32 keyboard : keyboards) {
        send_event(headless, focus->client, keyboard,
                   Wl_Keyboard_Event_Modifiers{.serial = next_serial(headless), .mods_depressed = depressed,
                                               .mods_latched = latched, .mods_locked = locked, .group = group});
    }
}

// The key that, pressed alone, holds exactly this one modifier; -1 when there is none.
static s32 modifier_key(xkb_keymap* keymap, u32 modifier_bit) {
    // Uses a scratch state so the seat's real state and held keys are untouched. Each key is
    // pressed and released, and the search stops at the first match.
    xkb_state* scratch = xkb_state_new(keymap);
    s32 found = -1;
    xkb_keycode_t first = xkb_keymap_min_keycode(keymap), last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = first; code <= last && code >= 8 && found < 0; code += 1) {
        xkb_state_update_key(scratch, code, XKB_KEY_DOWN);
        // A match must set exactly the asked bit in depressed with nothing locked. A key that also
        // sets a second modifier does not count.
        bool only_that = xkb_state_serialize_mods(scratch, XKB_STATE_MODS_DEPRESSED) == modifier_bit &&
                         xkb_state_serialize_mods(scratch, XKB_STATE_MODS_LOCKED) == 0;
        xkb_state_update_key(scratch, code, XKB_KEY_UP);
        if (only_that) found = s32(code - 8);
        // A key that latched or locked something leaves it behind: start clean.
        if (xkb_state_serialize_mods(scratch, XKB_STATE_MODS_EFFECTIVE) != 0) {
            xkb_state_unref(scratch);
            scratch = xkb_state_new(keymap);
        }
    }
    xkb_state_unref(scratch);
    return found;
}

// Maps the codepoint to a keysym and looks for the key and level in layout 0 that produce it with
// the fewest modifier keys. It presses those modifiers in order, presses and releases the key, and
// releases the modifiers in reverse. Returns false when the codepoint has no keysym or no level
// can be reached with known modifier keys.
bool type_character(Headless* headless, u32 codepoint) {
    xkb_keymap* keymap = headless->seat.keymap;
    xkb_keysym_t symbol = xkb_utf32_to_keysym(codepoint);
    if (symbol == XKB_KEY_NoSymbol) return false;
    // Among the keys that produce the symbol, the one that needs the fewest modifiers.
    s32 best_code = -1, best_keys[32], best_count = 33;
    xkb_keycode_t first = xkb_keymap_min_keycode(keymap), last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = first; code <= last && code >= 8; code += 1) {
        xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, 0);
        for (xkb_level_index_t level = 0; level < levels; level += 1) {
            const xkb_keysym_t* symbols;
            if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &symbols) != 1 || symbols[0] != symbol) continue;
            xkb_mod_mask_t masks[16];
            // At most 16 masks are read; the call returns how many it wrote.
            size_t mask_count = xkb_keymap_key_get_mods_for_level(keymap, code, 0, level, masks, 16);
            for (size_t m = 0; m < mask_count; m += 1) {
                s32 keys[32], count = 0;
                bool possible = true;
                for (u32 bit = 0; bit < 32 && possible; bit += 1) {
                    if (!(masks[m] & (1u << bit))) continue;
                    // Each set bit needs its own key from modifier_key. If any bit has none, this
                    // mask is abandoned.
                    keys[count] = modifier_key(keymap, 1u << bit);
                    possible = keys[count] >= 0;
                    count += 1;
                }
                if (possible && count < best_count) {
                    best_code = s32(code - 8);
                    best_count = count;
                    // Copies all 32 slots; only the first best_count are used.
                    memcpy(best_keys, keys, sizeof keys);
                }
            }
        }
    }
    if (best_code < 0) return false;
    for (s32 i = 0; i < best_count; i += 1) keyboard_key(headless, u32(best_keys[i]), true);
    keyboard_key(headless, u32(best_code), true);
    keyboard_key(headless, u32(best_code), false);
    for (s32 i = best_count - 1; i >= 0; i -= 1) keyboard_key(headless, u32(best_keys[i]), false);
    return true;
}

}  // namespace tessary
