// The window record and the input records inside it.
//
// The Wayland side and the render side write the window; the UI core reads its size, scale,
// typed text and input state every frame. The small procedures here change the input records
// without talking to the compositor: the event handling calls them, `end_frame` clears them.
#pragma once

#include "tessary/base/base.h"
#include "tessary/render/render_buffer.h"
#include "tessary/wayland/clipboard.h"

namespace tessary {

// A character key is the code point of its lower-cased key symbol; named keys lie above the
// Unicode range. 0 is no key.
enum class Key : u32 {
    NO_KEY = 0,
    SPACE = 32, EXCLAMATION, QUOTE, HASH, DOLLAR, PERCENT, AMPERSAND, APOSTROPHE,
    PARENTHESIS_LEFT, PARENTHESIS_RIGHT, ASTERISK, PLUS, COMMA, MINUS, PERIOD, SLASH,
    DIGIT_0 = 48, DIGIT_1, DIGIT_2, DIGIT_3, DIGIT_4, DIGIT_5, DIGIT_6, DIGIT_7, DIGIT_8, DIGIT_9,
    COLON = 58, SEMICOLON, LESS, EQUAL, GREATER, QUESTION, AT,
    BRACKET_LEFT = 91, BACKSLASH, BRACKET_RIGHT, CARET, UNDERSCORE, GRAVE,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    BRACE_LEFT = 123, PIPE, BRACE_RIGHT, TILDE,
    ESCAPE = 1114112, ENTER, TAB, BACKSPACE, DELETE, INSERT, ARROW_LEFT, ARROW_RIGHT, ARROW_UP,
    ARROW_DOWN, HOME, END, PAGE_UP, PAGE_DOWN,
    F1 = 1114126, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    SHIFT_LEFT = 1114138, SHIFT_RIGHT, CONTROL_LEFT, CONTROL_RIGHT, ALT_LEFT, ALT_RIGHT, SUPER_LEFT,
    SUPER_RIGHT, CAPS_LOCK, FUNCTION,
};

struct Key_Event {
    enum Kind : u64 { REPEATED = 0, RELEASED = 1, PRESSED = 2 } kind;
    Key key;
    u32 modifiers;    // the Modifier bits held when the key went down or repeated
    s32 text_offset;  // the frame's typed text before this key's own
};

inline constexpr s64 KEY_EVENTS_PER_FRAME = 96;
inline constexpr s64 HELD_KEY_CODES = 776;
inline constexpr s64 TEXT_BUFFER_SIZE = 4096;

struct Keyboard_State {
    u32 serial;
    bool inside;
    Key repeating_key;
    u32 repeating_key_code;  // xkb key code of the repeating key; 0 = no repeat
    f64 next_repeat;         // seconds since start
    s32 repeat_rate;         // per second; 0 = no repeat
    s32 repeat_delay;        // milliseconds
    Key_Event events_buffer[KEY_EVENTS_PER_FRAME];
    View<Key_Event> events;
    Key held[HELD_KEY_CODES];  // per xkb key code, the key it is held as
    bool events_dropped;       // this frame lost key events to a full buffer
    u32 modifiers;             // the Modifier bits held now, from the xkb state
};

// Held modifiers as bits of `Keyboard_State::modifiers`.
enum class Modifier : u32 { SHIFT = 1, CONTROL = 2, ALT = 4, SUPER = 8 };

enum class Mouse_Button : u64 { LEFT = 0, RIGHT, MIDDLE, SIDE, EXTRA, FORWARD, BACK, TASK };
inline constexpr s64 MOUSE_BUTTON_COUNT = 8;

struct Mouse_State {
    u32 serial;
    bool inside;
    Vector2 position;  // surface-local, logical pixels
    Vector2 press_position[MOUSE_BUTTON_COUNT];
    bool pressed[MOUSE_BUTTON_COUNT];
    bool released[MOUSE_BUTTON_COUNT];
    bool held[MOUSE_BUTTON_COUNT];
};

struct Wayland_EGL_Window {
    u32 wl_surface_id = 0;
    u32 wl_buffer_params_id = 0;
    u32 wl_frame_callback_id = 0;
    u32 wp_viewport_id = 0;
    u32 wp_fractional_scale_id = 0;
    u32 xdg_surface_id = 0;
    u32 xdg_toplevel_id = 0;
    s32 width = 0;  // render buffer size, device pixels
    s32 logical_width = 0;
    s32 height = 0;
    s32 logical_height = 0;
    f64 scale = 1.0;
    char text_buffer[TEXT_BUFFER_SIZE] = {};
    String text = {};
    Keyboard_State keyboard_state = {};
    Mouse_State mouse_state = {};
    Wayland_EGL_Buffer buffers[2] = {};
    s64 current = 0;
    bool waiting_for_vblank = false;
    bool running = true;
    Clipboard clipboard = {};
};

void init_keyboard_state(Keyboard_State* state);
// Appends a key event; past 96 in one frame the rest are dropped and one error is logged.
void add_key_event(Keyboard_State* state, Key_Event key_event);
// Appends typed text; a lone control byte is dropped, text that does not fit is dropped whole.
void append_text(String source, String* destination, char* buffer, s64 buffer_size);
// Gives the events from `first` on the modifiers and the text offset they happened at.
void stamp_key_events(Keyboard_State* state, s64 first, u32 modifiers, s64 text_offset);
void mouse_press(Mouse_State* state, Mouse_Button button, Vector2 new_position);
void mouse_release(Mouse_State* state, Mouse_Button button);

}  // namespace tessary
