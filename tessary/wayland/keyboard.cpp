// The keyboard: wl_keyboard events become key events, typed text (with dead keys and compose
// sequences), the held-key table and the start of a key repeat.
//
// Key events arriving while the connection has no key state (no keymap yet, or one that did not
// compile) are ignored: without a keymap a key code means nothing.
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "tessary/base/clock.h"
#include "tessary/wayland/input.h"

namespace tessary {

// The compositor counts evdev codes; xkb codes are 8 higher.
static constexpr u64 EVDEV_TO_XKB = 8;

// is_character_key treats Key values from 1 up to, but not including, this one as characters,
// because key_from_keysym names a character key by its UTF-32 value; the test only separates the
// two kinds if named keys lie at or above it.
static constexpr u32 FIRST_NAMED_KEY = 0x110000;

Key key_from_keysym(u32 symbol) {
    switch (symbol) {
        case XKB_KEY_BackSpace: return Key::BACKSPACE;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return Key::TAB;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return Key::ENTER;
        case XKB_KEY_Escape: return Key::ESCAPE;
        case XKB_KEY_Home: return Key::HOME;
        case XKB_KEY_Left: return Key::ARROW_LEFT;
        case XKB_KEY_Up: return Key::ARROW_UP;
        case XKB_KEY_Right: return Key::ARROW_RIGHT;
        case XKB_KEY_Down: return Key::ARROW_DOWN;
        case XKB_KEY_Page_Up: return Key::PAGE_UP;
        case XKB_KEY_Page_Down: return Key::PAGE_DOWN;
        case XKB_KEY_End: return Key::END;
        case XKB_KEY_Insert: return Key::INSERT;
        case XKB_KEY_Delete: return Key::DELETE;
        case XKB_KEY_Shift_L: return Key::SHIFT_LEFT;
        case XKB_KEY_Shift_R: return Key::SHIFT_RIGHT;
        case XKB_KEY_Control_L: return Key::CONTROL_LEFT;
        case XKB_KEY_Control_R: return Key::CONTROL_RIGHT;
        case XKB_KEY_Caps_Lock: return Key::CAPS_LOCK;
        case XKB_KEY_Alt_L: return Key::ALT_LEFT;
        case XKB_KEY_Alt_R: return Key::ALT_RIGHT;
        case XKB_KEY_Super_L: return Key::SUPER_LEFT;
        case XKB_KEY_Super_R: return Key::SUPER_RIGHT;
        default: break;
    }
    // F1 to F12 are consecutive keysyms, so F5 gives Key::F1 + 4; this relies on Key::F1 to F12
    // being consecutive too.
    if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12) return Key(symbol - XKB_KEY_F1 + u32(Key::F1));
    // Character keys are named by their lower-case symbol, so Shift+a is still A.
    return Key(xkb_keysym_to_utf32(xkb_keysym_to_lower(symbol)));
}

// The returned String points into the caller's utf8 buffer, so it is only valid while that buffer
// lives; a null state or a held Alt or Super gives empty text.
String key_text(xkb_state* state, u32 key_code, char* utf8, s64 utf8_size) {
    if (!state) return {};
    // Alt and Super combinations are shortcuts, not typing.
    if (xkb_state_mod_name_is_active(state, "Mod1", XKB_STATE_MODS_EFFECTIVE) > 0 ||
        xkb_state_mod_name_is_active(state, "Mod4", XKB_STATE_MODS_EFFECTIVE) > 0) {
        return {};
    }
    // xkb_state_key_get_utf8 reports the full length it needed, even when it had to cut the text,
    // and also writes a terminating zero.
    s64 length = xkb_state_key_get_utf8(state, key_code, utf8, size_t(utf8_size));
    if (length < 0) return {};
    // Only a length below the buffer size fits with its terminator: with a buffer of 8, a 7-byte
    // text is kept, but an 8-byte one was cut and is dropped.
    if (length < utf8_size) return {length, utf8};
    log_error("we separated a % sized utf8 buffer for the key %, but it required length %. dropping it entirely.",
              utf8_size, key_code, length);
    return {};
}

// Effective modifiers, so that a latched or locked one counts as held.
static u32 held_modifiers(xkb_state* state) {
    if (!state) return 0;
    u32 bits = 0;
    auto active = [&](const char* name) { return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0; };
    if (active(XKB_MOD_NAME_SHIFT)) bits |= u32(Modifier::SHIFT);
    if (active(XKB_MOD_NAME_CTRL)) bits |= u32(Modifier::CONTROL);
    if (active(XKB_MOD_NAME_ALT)) bits |= u32(Modifier::ALT);
    if (active(XKB_MOD_NAME_LOGO)) bits |= u32(Modifier::SUPER);
    return bits;
}

static bool is_character_key(Key key) { return u32(key) >= 1 && u32(key) < FIRST_NAMED_KEY; }

// When the modifiers change, a held character key can turn into another symbol, for example 1
// becoming ! under Shift (a letter does not change, since keys are named by their lower case).
// Named keys are left alone.
void update_held_keys_by_modifiers(Wayland_Connection* connection, Keyboard_State* state) {
    if (!connection->key_state) return;
    for (u32 code = 0; code < HELD_KEY_CODES; code += 1) {
        Key old_key = state->held[code];
        if (!is_character_key(old_key)) continue;
        Key new_key = key_from_keysym(xkb_state_key_get_one_sym(connection->key_state, code));
        // NO_KEY or an unchanged key leaves the entry as it was.
        if (new_key == Key::NO_KEY || new_key == old_key) continue;
        // The old key is gone for the UI; the new one is only ever released, never pressed.
        add_key_event(state, {Key_Event::RELEASED, old_key});
        state->held[code] = new_key;
        // A running repeat then produces the new key.
        if (code == state->repeating_key_code) state->repeating_key = new_key;
    }
}

// Feeds the symbol to the compose state; true when compose decided what the key types.
static bool compose_key(Wayland_Connection* connection, Wayland_EGL_Window* window, u32 code, xkb_keysym_t symbol) {
    xkb_compose_state* compose = connection->compose_state;
    // A symbol that compose does not accept (xkb ignores modifier keysyms) returns false, so the
    // key types its own text.
    if (!compose || xkb_compose_state_feed(compose, symbol) != XKB_COMPOSE_FEED_ACCEPTED) return false;
    switch (xkb_compose_state_get_status(compose)) {
        // No sequence is in progress and this key did not start one.
        case XKB_COMPOSE_NOTHING: return false;
        // A dead key or the middle of a sequence types nothing yet.
        case XKB_COMPOSE_COMPOSING: return true;
        // The broken sequence is reset so the next key starts afresh; the key that broke it types
        // nothing.
        case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(compose); return true;
        case XKB_COMPOSE_COMPOSED: {
            char utf8[KEY_TEXT_SIZE] = {};
            s64 length = xkb_compose_state_get_utf8(compose, utf8, sizeof utf8);
            // The compose call also reports the length it needed, so the same
            // must-fit-with-terminator test applies.
            if (length < KEY_TEXT_SIZE) {
                add_typed_text(window, {length, utf8});
            } else {
                log_error("we separated a % sized utf8 buffer for the composed text of the key %, but it required "
                          "length %. dropping it entirely.",
                          KEY_TEXT_SIZE, code, length);
            }
            xkb_compose_state_reset(compose);
            return true;
        }
    }
    // Only reached for a status the switch does not list.
    return false;
}

static void press_key(Wayland_Connection* connection, Wayland_EGL_Window* window, u32 code) {
    Keyboard_State* state = &window->keyboard_state;
    xkb_keysym_t symbol = xkb_state_key_get_one_sym(connection->key_state, code);
    // A key without a symbol is not recorded as held, so its later release finds NO_KEY and is
    // ignored.
    if (symbol == XKB_KEY_NoSymbol) return;
    Key key = key_from_keysym(symbol);
    if (key != Key::NO_KEY) {
        add_key_event(state, {Key_Event::PRESSED, key});
        // The held table remembers what was pressed, so the release names the same key even if the
        // modifiers have changed since.
        state->held[code] = key;
    }
    // Compose sees the symbol first; only when it takes no decision does the key type its plain
    // text.
    if (!compose_key(connection, window, code, symbol)) {
        char utf8[KEY_TEXT_SIZE] = {};
        add_typed_text(window, key_text(connection->key_state, code, utf8, KEY_TEXT_SIZE));
    }
    // Repeat needs a named key, a positive rate and a keymap that marks the code as repeating. A
    // new press replaces the repeating key. The first repeat falls due after the delay: a delay of
    // 600 ms gives now + 0.6 s.
    if (key != Key::NO_KEY && state->repeat_rate > 0 && xkb_keymap_key_repeats(connection->keymap, code)) {
        state->repeating_key = key;
        state->repeating_key_code = code;
        state->next_repeat = seconds_since_start() + f64(state->repeat_delay) / 1000;
    }
}

// Goes by the held table rather than the current keysym, so the release matches the press.
static void release_key(Keyboard_State* state, u32 code) {
    Key key = state->held[code];
    if (key == Key::NO_KEY) return;
    add_key_event(state, {Key_Event::RELEASED, key});
    state->held[code] = Key::NO_KEY;
    // Releasing any other key leaves the repeat running.
    if (state->repeating_key_code == code) state->repeating_key_code = 0;
}

// The compositor's own repeat event: it replays the held key and its text, bypassing compose.
static void repeat_key_from_compositor(Wayland_Connection* connection, Wayland_EGL_Window* window, u32 code) {
    Key key = window->keyboard_state.held[code];
    if (key == Key::NO_KEY) return;
    add_key_event(&window->keyboard_state, {Key_Event::REPEATED, key});
    char utf8[KEY_TEXT_SIZE] = {};
    add_typed_text(window, key_text(connection->key_state, code, utf8, KEY_TEXT_SIZE));
}

// Held keys are cleared without sending RELEASED events. The compose state is reset so a
// half-typed sequence does not carry over to the next focus.
void forget_keyboard_focus(Wayland_Connection* connection, Keyboard_State* state) {
    state->inside = false;
    state->modifiers = 0;
    state->repeating_key_code = 0;
    if (connection->compose_state) xkb_compose_state_reset(connection->compose_state);
    for (Key& key : state->held) key = Key::NO_KEY;
}

void update_keyboard(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event) {
    Keyboard_State* state = &window->keyboard_state;
    if (const auto* enter = event_as<Wl_Keyboard_Event_Enter>(event)) {
        if (enter->surface != window->wl_surface_id) return;
        state->inside = true;
        state->serial = enter->serial;
        // With no keymap, focus is still recorded, but the held keys cannot be named.
        if (!connection->key_state) return;
        // Keys already down when focus arrives are held silently, so their release still reaches the UI.
        for (s64 at = 0; at + 4 <= enter->keys.count; at += 4) {
            u32 evdev_code;
            memcpy(&evdev_code, enter->keys.data + at, 4);
            u64 code = u64(evdev_code) + EVDEV_TO_XKB;
            // Codes past the table are skipped here as well.
            if (code >= u64(HELD_KEY_CODES)) continue;
            xkb_keysym_t symbol = xkb_state_key_get_one_sym(connection->key_state, u32(code));
            if (symbol != XKB_KEY_NoSymbol) state->held[code] = key_from_keysym(symbol);
        }
    } else if (const auto* leave = event_as<Wl_Keyboard_Event_Leave>(event)) {
        // Leave events for other surfaces are ignored.
        if (leave->surface == window->wl_surface_id) forget_keyboard_focus(connection, state);
    } else if (const auto* repeat = event_as<Wl_Keyboard_Event_Repeat_Info>(event)) {
        // The rate is in keys per second and the delay in milliseconds; a rate of 0 stops
        // press_key from starting a repeat.
        state->repeat_rate = repeat->rate;
        state->repeat_delay = repeat->delay;
    } else if (event_as<Wl_Keyboard_Event_Modifiers>(event)) {
        update_held_keys_by_modifiers(connection, state);
        state->modifiers = held_modifiers(connection->key_state);
    } else if (const auto* key = event_as<Wl_Keyboard_Event_Key>(event)) {
        // For example, evdev code 30 becomes xkb code 38.
        u64 code = u64(key->key) + EVDEV_TO_XKB;
        // Codes past the held-key table cannot be released later, so they are not taken at all.
        if (!connection->key_state || code >= u64(HELD_KEY_CODES)) return;
        switch (key->state) {
            case Wl_Keyboard_Key_State::RELEASED: release_key(state, u32(code)); break;
            case Wl_Keyboard_Key_State::PRESSED: press_key(connection, window, u32(code)); break;
            case Wl_Keyboard_Key_State::REPEATED: repeat_key_from_compositor(connection, window, u32(code)); break;
        }
    }
}

}  // namespace tessary
