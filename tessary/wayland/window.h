// The window record and the input records inside it.
//
// The Wayland side and the render side write the window; the UI core reads its size, scale,
// typed text and input state every frame. The small procedures here change the input records
// without talking to the compositor: the event handling calls them, `end_frame` clears them.
#pragma once

#include "tessary/base/base.h"
#include "tessary/render/damage.h"
#include "tessary/render/render_buffer.h"
#include "tessary/wayland/clipboard.h"
#include "tessary/wayland/text_input.h"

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
// What a slow frame leaves for the next ones: about forty frames' quota of key events and
// eight frames' text buffer.
inline constexpr s64 BACKLOG_KEY_EVENTS = 4096;
inline constexpr s64 BACKLOG_TEXT_SIZE = 32768;

// A key event that did not fit its frame and the bytes of text it typed, which lie in the
// backlog's text in the same order. Text that came without a key has NO_KEY.
struct Backlog_Entry {
    Key_Event event;
    s64 text_count;
};

// Input that did not fit its frame, oldest first. Later frames take it before anything newer,
// each up to its own quota, so the order of keys and text survives a slow frame.
struct Input_Backlog {
    Backlog_Entry entries[BACKLOG_KEY_EVENTS];
    s64 entry_count;
    char text[BACKLOG_TEXT_SIZE];
    s64 text_count;
    bool overflowed;  // input was lost since the last frame took from the backlog (logged once)
};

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
    u32 modifiers;             // the Modifier bits held now, from the xkb state
    Input_Backlog backlog;
    // A Tab went down this frame: what follows it waits for the next frame, where the focus it
    // may have moved is in place, so no keys or text go to the element it left.
    bool ends_at_tab;
};

// Held modifiers as bits of `Keyboard_State::modifiers`.
enum class Modifier : u32 { SHIFT = 1, CONTROL = 2, ALT = 4, SUPER = 8 };

enum class Mouse_Button : u64 { LEFT = 0, RIGHT, MIDDLE, SIDE, EXTRA, FORWARD, BACK, TASK };
inline constexpr s64 MOUSE_BUTTON_COUNT = 8;

// Wheel and touchpad movement, x then y, positive towards the end of the content.
enum class Scroll_Source : u8 { WHEEL = 0, FINGER = 1, CONTINUOUS = 2, WHEEL_TILT = 3 };
struct Scroll_Input {
    Vector2 pixels;  // the compositor's axis values
    Vector2 steps;   // wheel notches (fractions from high-resolution wheels)
    bool has_steps[2];
    bool stopped[2];  // the fingers left the touchpad: a fling may follow
    Scroll_Source source;
    u32 time;  // the compositor's milliseconds of the last movement or stop
};

// The pointer images the window can ask for; the values are wp_cursor_shape_device_v1's.
enum class Cursor_Shape : u32 {
    DEFAULT = 1, POINTER = 4, TEXT = 9, MOVE = 13,
    E_RESIZE = 18, N_RESIZE = 19, NE_RESIZE = 20, NW_RESIZE = 21, S_RESIZE = 22, SE_RESIZE = 23,
    SW_RESIZE = 24, W_RESIZE = 25,
};

struct Mouse_State {
    u32 serial;         // of the last enter: cursor images are set with it
    u32 button_serial;  // of the last button press: moves, resizes and menus are asked with it
    bool inside;
    Vector2 position;  // surface-local, logical pixels
    Vector2 press_position[MOUSE_BUTTON_COUNT];
    Vector2 release_position[MOUSE_BUTTON_COUNT];  // NaN when it went up outside the window
    bool pressed[MOUSE_BUTTON_COUNT];
    bool released[MOUSE_BUTTON_COUNT];
    bool held[MOUSE_BUTTON_COUNT];
    Scroll_Input scroll;          // since the last UI frame, in whole wl_pointer frames
    Scroll_Input pending_scroll;  // the wl_pointer frame being gathered
};

// The largest scale the window takes from the compositor: more than any screen needs, and what
// a frame costs grows with the square of the scale.
inline constexpr f64 MAX_SCALE = 16;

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
    Damage_Tracker damage = {};  // what each buffer must redraw to show the next frame
    bool waiting_for_vblank = false;
    bool running = true;
    Clipboard clipboard = {};
    Text_Input text_input = {};
    // Decorations: the compositor's when it says so, else the program may draw its own.
    u32 zxdg_toplevel_decoration_id = 0;
    bool server_side_decorations = false;
    u32 toplevel_states = 0;  // bit per xdg_toplevel.state of the last configure
    // The cursor shown over the window: what the frame asked for and what was sent with which
    // enter serial (a new enter needs it sent again).
    Cursor_Shape cursor = Cursor_Shape::DEFAULT;
    Cursor_Shape cursor_override = Cursor_Shape(0);  // set during a frame by the decorations; 0: none
    Cursor_Shape shown_cursor = Cursor_Shape(0);
    u32 shown_cursor_serial = 0;
    u32 wp_cursor_shape_device_id = 0;
    u32 cursor_surface_id = 0;
    u32 cursor_buffer_id = 0;
};

// xdg_toplevel.state values, as bits of `toplevel_states`.
enum class Toplevel_State : u32 {
    MAXIMIZED = 1, FULLSCREEN = 2, RESIZING = 3, ACTIVATED = 4,
    TILED_LEFT = 5, TILED_RIGHT = 6, TILED_TOP = 7, TILED_BOTTOM = 8,
};
inline bool has_state(const Wayland_EGL_Window* window, Toplevel_State state) {
    return (window->toplevel_states >> u32(state)) & 1;
}

void init_keyboard_state(Keyboard_State* state);
// Appends a key event, with the modifiers held now, to this frame's, or to the backlog once the
// frame holds 96 or input waits there already. Only a full backlog loses events, with one error
// until a frame takes from it. A backlogged key gets its text offset when a frame takes it.
void add_key_event(Keyboard_State* state, Key_Event key_event);
// Appends typed text to this frame's text, or to the backlog like a key event, with the key
// event added last. A lone control byte adds nothing.
void add_typed_text(Wayland_EGL_Window* window, String text);
// Moves what the backlog holds into the frame, oldest first, until the frame's quota of key
// events or text is reached. `end_frame` calls it after emptying the frame's input.
void take_input_backlog(Wayland_EGL_Window* window);
// Appends text when all of it fits; false, with nothing appended, when it does not. A lone
// control byte adds nothing.
bool append_text(String source, String* destination, char* buffer, s64 buffer_size);
// Gives this frame's events from `first` on the text offset they happened at.
void stamp_text_offsets(Keyboard_State* state, s64 first, s64 text_offset);
void mouse_press(Mouse_State* state, Mouse_Button button, Vector2 new_position);
void mouse_release(Mouse_State* state, Mouse_Button button);
// The pointer went away: every held button is released this frame, and the pointer is outside.
void release_mouse_buttons(Mouse_State* state);

}  // namespace tessary
