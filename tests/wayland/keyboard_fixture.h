// A window and a connection with a real xkbcommon keymap compiled from rules, model and layout,
// fed with the records a compositor would send. A compositor-side key state turns the key
// presses into modifier events the way a compositor does, after the key event.
#pragma once

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tessary/wayland/input.h"

namespace tessary::testing_support {

// A decoded event as `next_event` hands it out: `data` points at the typed record.
template <typename T>
Wayland_Event make_event(u32 object_id, T* record) {
    // The message info comes from the record's type, so `record` must be the decoded struct for T.
    // It must stay alive while the event is used.
    return {true, wayland_messages[message_index_of<T>], record, object_id};
}

// Only kind and key are compared, so tests ignore the other fields of Key_Event.
struct Typed_Event {
    Key_Event::Kind kind;
    Key key;
    bool operator==(const Typed_Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Typed_Event& e) {
    // The array is indexed by the kind's value, so its order has to follow the enum's.
    const char* kinds[] = {"REPEATED", "RELEASED", "PRESSED"};
    return out << "(" << kinds[e.kind] << ", " << u32(e.key) << ")";
}

struct Keyboard_Setup {
    const char* layout = "us";
    const char* variant = "";
    const char* compose_locale = nullptr;  // no compose state when null
};

struct Keyboard_Fixture {
    // deliver sends events for the keyboard and pointer ids on to their handlers. SURFACE_ID is
    // the surface the window claims, so events naming any other surface do not match.
    static constexpr u32 KEYBOARD_ID = 5;
    static constexpr u32 POINTER_ID = 6;
    static constexpr u32 SURFACE_ID = 10;

    // These own the connection and window only when the constructor made them. Otherwise
    // `connection` and `window` point at the caller's objects.
    std::unique_ptr<Wayland_Connection> own_connection;
    std::unique_ptr<Wayland_EGL_Window> own_window;
    Wayland_Connection* connection;
    Wayland_EGL_Window* window;
    // A second xkb state on the same keymap stands in for the compositor. Modifiers are worked out
    // there, apart from the client's key_state.
    xkb_state* compositor_state = nullptr;
    // The depressed, latched and locked modifiers and the layout last sent. A modifiers event goes
    // out only when these change.
    u32 sent_modifiers[4] = {};
    // Each event takes the next serial, starting from 100.
    u32 serial = 100;

    // Without a connection and a window of its own choosing the fixture makes both.
    explicit Keyboard_Fixture(Keyboard_Setup setup = {}, Wayland_Connection* use_connection = nullptr,
                              Wayland_EGL_Window* use_window = nullptr) {
        if (!use_connection) use_connection = (own_connection = std::make_unique<Wayland_Connection>()).get();
        if (!use_window) use_window = (own_window = std::make_unique<Wayland_EGL_Window>()).get();
        connection = use_connection;
        window = use_window;
        Wayland_Connection& c = *connection;
        c.wl_keyboard_id = KEYBOARD_ID;
        c.wl_pointer_id = POINTER_ID;
        c.wl_seat_version = 9;
        c.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // The keymap is compiled from the evdev rules and the pc105 model with the chosen layout
        // and variant.
        xkb_rule_names names = {"evdev", "pc105", setup.layout, setup.variant, ""};
        c.keymap = xkb_keymap_new_from_names(c.xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        EXPECT_NE(c.keymap, nullptr) << "the layout " << setup.layout << " needs xkb-data";
        // If compiling fails, both states stay null and the tests go on with the failure recorded.
        if (c.keymap) {
            c.key_state = xkb_state_new(c.keymap);
            compositor_state = xkb_state_new(c.keymap);
        }
        if (setup.compose_locale) {
            c.compose_table = xkb_compose_table_new_from_locale(c.xkb, setup.compose_locale,
                                                                XKB_COMPOSE_COMPILE_NO_FLAGS);
            EXPECT_NE(c.compose_table, nullptr) << "the compose table of " << setup.compose_locale
                                                << " needs libx11-data and the locale";
            // A compose state is made only when the table compiled, so compose_state stays null
            // otherwise.
            if (c.compose_table) c.compose_state = xkb_compose_state_new(c.compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
        }
        window->wl_surface_id = SURFACE_ID;
        init_keyboard_state(&window->keyboard_state);
        // The text view starts empty over the window's own buffer, as next_frame resets it.
        window->text = {0, window->text_buffer};
    }

    ~Keyboard_Fixture() {
        Wayland_Connection& c = *connection;
        // Everything is released through the connection's fields, so a test that swaps in its own
        // compose table gets it freed. A test that frees a field must set it to null first.
        if (compositor_state) xkb_state_unref(compositor_state);
        if (c.compose_state) xkb_compose_state_unref(c.compose_state);
        if (c.compose_table) xkb_compose_table_unref(c.compose_table);
        if (c.key_state) xkb_state_unref(c.key_state);
        if (c.keymap) xkb_keymap_unref(c.keymap);
        xkb_context_unref(c.xkb);
        // clock_override is global, so it is reset to NaN here and a time set by one test does not
        // carry into the next.
        context.clock_override = NaN;
    }

    // As the frame loop does: the connection first, then the window.
    template <typename T>
    void deliver(T record, u32 object_id = KEYBOARD_ID) {
        // The event points at this local copy of the record, which lives only for this call.
        Wayland_Event event = make_event(object_id, &record);
        update_wayland_connection(connection, event);
        // The connection is updated first, then only the handler matching the object id runs.
        if (object_id == KEYBOARD_ID) update_keyboard(connection, window, event);
        if (object_id == POINTER_ID) update_pointer(connection, window, event);
    }

    void key(u32 evdev_code, Wl_Keyboard_Key_State state) {
        deliver(Wl_Keyboard_Event_Key{.serial = serial++, .time = 0, .key = evdev_code, .state = state});
        // A compositor repeat changes no key state. Without a keymap there is no state to compute
        // modifiers from.
        if (!compositor_state || state == Wl_Keyboard_Key_State::REPEATED) return;
        // xkb keycodes are evdev codes plus 8.
        xkb_state_update_key(compositor_state, evdev_code + 8,
                             state == Wl_Keyboard_Key_State::PRESSED ? XKB_KEY_DOWN : XKB_KEY_UP);
        u32 now[4] = {xkb_state_serialize_mods(compositor_state, XKB_STATE_MODS_DEPRESSED),
                      xkb_state_serialize_mods(compositor_state, XKB_STATE_MODS_LATCHED),
                      xkb_state_serialize_mods(compositor_state, XKB_STATE_MODS_LOCKED),
                      xkb_state_serialize_layout(compositor_state, XKB_STATE_LAYOUT_EFFECTIVE)};
        // Pressing a plain letter leaves all four values unchanged, so no modifiers event is sent.
        if (memcmp(now, sent_modifiers, sizeof now) == 0) return;
        memcpy(sent_modifiers, now, sizeof now);
        deliver(Wl_Keyboard_Event_Modifiers{.serial = serial++, .mods_depressed = now[0], .mods_latched = now[1],
                                            .mods_locked = now[2], .group = now[3]});
    }
    void press(u32 evdev_code) { key(evdev_code, Wl_Keyboard_Key_State::PRESSED); }
    void release(u32 evdev_code) { key(evdev_code, Wl_Keyboard_Key_State::RELEASED); }
    void tap(u32 evdev_code) {
        press(evdev_code);
        release(evdev_code);
    }

    // Keys the compositor reports as already down when focus arrives.
    void enter(std::vector<u32> evdev_codes = {}) {
        // The keys array holds the evdev codes as u32 words, so its byte count is 4 per key. The
        // vector outlives the deliver call.
        deliver(Wl_Keyboard_Event_Enter{.serial = serial++, .surface = SURFACE_ID,
                                        .keys = {s64(evdev_codes.size() * 4), reinterpret_cast<u8*>(evdev_codes.data())}});
    }
    void leave() { deliver(Wl_Keyboard_Event_Leave{.serial = serial++, .surface = SURFACE_ID}); }
    void repeat_info(s32 rate, s32 delay) { deliver(Wl_Keyboard_Event_Repeat_Info{.rate = rate, .delay = delay}); }

    std::vector<Typed_Event> events() const {
        std::vector<Typed_Event> result;
        for (const Key_Event& e : window->keyboard_state.events) result.push_back({e.kind, e.key});
        return result;
    }
    std::string text() const { return std::string(window->text.data, size_t(window->text.count)); }
    // The held table is indexed by xkb keycode, evdev code plus 8.
    Key held(u32 evdev_code) const { return window->keyboard_state.held[evdev_code + 8]; }

    // What `end_frame` clears, without a UI context.
    void next_frame() {
        window->keyboard_state.events.count = 0;
        window->text = {0, window->text_buffer};
        // Runs after the clear, so whatever it brings in is where the new frame starts.
        take_input_backlog(window);
    }
};

}  // namespace tessary::testing_support
