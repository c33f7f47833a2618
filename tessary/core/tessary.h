// tessary: an immediate-mode UI core.
//
// Every frame the application describes its whole interface again as a tree of elements:
//
//     begin_frame();
//     COMPONENT(App);            // components open elements, text and scopes in block form
//     layout();
//     draw({0, 0, 0, 1});
//     end_frame();
//
// Nodes are matched across frames by 64-bit keys made from their call sites (or key strings)
// and the keys of the nodes around them; what a node keeps across frames is its measurement
// (size, position, where its state lives, its pool), its `state()` slots and its pool.
//
//     void Counter() {
//         auto* clicks = state<s64>();
//         ELEMENT({.background = color(rgb(44, 51, 59)), .padding = all(8)}) {
//             if (on_click(Mouse_Button::LEFT)) *clicks += 1;
//             text(format("clicked % times", *clicks));
//         }
//     }
#pragma once

#include <cstddef>
#include <type_traits>
#if !defined(__clang__)
#include <source_location>
#endif

#include "tessary/base/base.h"
#include "tessary/core/style.h"
#include "tessary/text/text.h"

struct FT_LibraryRec_;

namespace tessary {

struct Wayland_EGL_Window;
struct Wayland_EGL_Backend;
struct Shaping_Context;

enum class Kind : u8 { ELEMENT = 0, SCOPE = 1 };

// Layout walks the `Layout_Box` of each node (below), not the node; the limits of a node's size
// live only there. A node's first 48 bytes are what layout writes back to it (size, position,
// clipping rectangle) and what `begin_frame` keeps of it as its measurement, laid out as
// `Node_Measurement` is, so that both touch as little of each node as they can.
struct Node {
    Vector2 size = {0, 0};      // after layout: the border box
    Vector2 position = {0, 0};  // after layout: the top-left corner in window coordinates
    Vector4 clipping_rectangle = {NaN, NaN, NaN, NaN};
    u64 key = 0;
    // Where its state slots are in this frame's state buffer, and its pool: the buffers hold
    // 16 MiB, so 25 bits each are enough, and 14 for one of 256 pools or -1.
    u64 state_offset : 25 = 0;
    u64 state_size : 25 = 0;
    s64 pool_slot : 14 = -1;
    s32 first_child = -1;
    s32 next_sibling = -1;
    s32 parent = -1;  // the element ancestor; scopes are skipped
    s32 last_child = -1;
    s32 glyphs_index = -1;  // in `Tessary::glyphs`; -1: no text
    u16 z = 0;
    Kind kind = Kind::ELEMENT;
    Vector2 children_offset = {0, 0};
    Complete_Style style;
};

// What layout reads and writes of a node, in an array of its own at the node's index: the walks
// over a large tree stream these 80 bytes per element instead of whole nodes. Filled as an
// element closes (from its node, which components and text may still change while it is open)
// and written back to the node by the last walk, which also reads a container's own position
// back from its node, where its parent placed it. A scope's box has no flags: the walks skip what
// has none of the flags they act on.
enum Layout_Flags : u8 {
    LAYOUT_MINIMUM_X = 1,       // the style sets a minimum width
    LAYOUT_MINIMUM_Y = 2,       // ... a minimum height
    LAYOUT_TRANSLATED = 4,      // the style's translate is not zero
    LAYOUT_OFFSETS_CHILDREN = 8,  // children_offset is not zero, or it scrolls
    LAYOUT_WRAPS = 16,          // text broken into lines: WORD or CHARACTER wrapping
    LAYOUT_ONE_LINE = 32,       // wrapping text without border, padding, newlines or justification
    LAYOUT_CONTAINER = 64,      // an element with children (a text never has any)
    LAYOUT_ROOT = 128,          // an element without an element above it
};

// Border and padding, for an element that holds children.
struct Box_Insets {
    Vector2 fitting_base;   // at both ends, per axis
    Vector2 content_start;  // at the start, per axis
};

// For a LAYOUT_ONE_LINE text, which has no insets: it stays on one line, as shaped, as long as
// its widest line fits, and layout then needs no more of its node than this.
struct One_Line_Text {
    f64 scale;          // logical pixels per font unit
    f32 widest;         // font units
    f32 line_height;    // the unwrapped height, font units
};

struct Layout_Box {
    Vector2 size = {0, 0};
    Vector2 min_size = {0, 0};
    Vector2 max_size = {INFINITY_F32, INFINITY_F32};
    union {
        Box_Insets insets = {};
        One_Line_Text one_line;
    };
    Vector2 margin_start = {0, 0};
    Vector2 margin_end = {0, 0};
    Vector2 grow_factor = {0, 0};  // the sizing values, per axis
    s32 first_child = -1;
    s32 next_sibling = -1;
    Kind kind = Kind::ELEMENT;
    Sizing_Kind sizing[2] = {Sizing_Kind::FIT, Sizing_Kind::FIT};
    Placement_Kind placement = Placement_Kind::FLOW;
    Direction direction = Direction::HORIZONTAL;
    u8 justification = 0;  // the Alignment along x in the low four bits, along y in the high four
    Overflow overflow = Overflow::VISIBLE;
    u8 flags = 0;
};

// What survives of a node into the next frame: the node's first bytes.
struct Node_Measurement {
    Vector2 size = {NaN, NaN};
    Vector2 position = {NaN, NaN};
    Vector4 clipping_rectangle = {NaN, NaN, NaN, NaN};
    u64 key = ~0ull;
    u64 state_offset : 25 = 0;
    u64 state_size : 25 = 0;
    s64 pool_slot : 14 = -1;
};
static_assert(sizeof(Node_Measurement) == 48);
static_assert(offsetof(Node, key) == offsetof(Node_Measurement, key) &&
              offsetof(Node, first_child) == sizeof(Node_Measurement));

struct Element_Opening_Data {
    s64 parent_index = 0;
    u64 scope_key = 0;
    Base_Style base_style;
    s64 node_index = 0;
};

// Keyboard focus: the key of the focused element and this frame's focusable elements, in tree order.
struct Focus {
    u64 focused_key = 0;  // 0: nothing has focus
    bool tab_moves_focus = false;
    bool press_taken = false;  // this frame's left press landed on a focusable element
    Array<u64> focusable = {};  // this frame's, in tree order
};

struct Pool_Slot {
    Flat_Pool pool;
    Allocator allocator = {};
    s64 last_frame = 0;
    bool used = false;
};

// What a scroll area keeps across frames, by its key: the offset and what layout found (its
// content and its padding box), the fling, the bars' visibility and a bar drag. Not in a state
// slot, so that a style may turn scrolling on and off from frame to frame.
struct Scroll_State {
    Vector2 offset = {0, 0};
    Vector2 content_size = {0, 0};   // children and padding, logical pixels
    Vector2 viewport_size = {0, 0};  // the padding box
    Vector2 velocity = {0, 0};       // logical pixels per second, while flinging
    f64 last_input = 0;              // seconds; the fling runs from here
    u32 event_time = 0;              // the compositor's milliseconds of the last finger movement
    bool has_event_time = false;
    f64 shown_until = 0;             // seconds; the bars are drawn until then
    f32 drag_grab = 0;               // where along the thumb the pointer took it
    u8 dragging = 0;                 // 0, or 1 + the axis of the bar being dragged
    bool flinging = false;
};

struct Scroll_Area {
    u64 key;
    s64 last_frame;  // the frame that last opened it; older ones are free
    Scroll_State state;
};

// Scroll areas open in one frame; past it the rest do not move and log once.
inline constexpr s64 SCROLL_AREA_CAPACITY = 256;
inline constexpr s64 POINTER_PATH_CAPACITY = 64;
inline constexpr s64 SCROLL_REQUEST_CAPACITY = 16;

inline constexpr s64 STATE_BUFFER_SIZE = 16777216;
inline constexpr s64 POOL_SLOT_COUNT = 256;
inline constexpr s64 POOL_RESERVATION = 67108864;
// A node keeps its state's offset and size in 25 bits and its pool slot in 14 (signed).
static_assert(STATE_BUFFER_SIZE < (s64(1) << 25) && POOL_SLOT_COUNT < (s64(1) << 13));

using State_Buffers = u8[2][STATE_BUFFER_SIZE];
extern State_Buffers static_state_buffers;

struct Tessary {
    Array<Node> node_tree = {};
    Array<Layout_Box> layout_boxes = {};  // one per node, at the same index
    Array<Node_Measurement> measurements = {};
    // The shaped text of the frame's text elements and text fields, apart from their nodes: most
    // nodes hold none, and a node is smaller without room for it.
    Array<Glyphs> glyphs = {};
    s64 frame = 0;
    Allocator persistent_allocator = {};
    s64 parent_index = -1;
    State_Buffers* state_buffers = &static_state_buffers;
    Pool_Slot pool_slots[POOL_SLOT_COUNT];
    u64 scope_key = ~0ull;
    Base_Style base_style;
    u16 font_counter = 0;
    s64 state_current = 0;
    s64 state_used = 0;
    FT_LibraryRec_* freetype_library = nullptr;
    Shaping_Context* shaping_context = nullptr;
    u32 shader_program = 0;
    u32 deep_clip_program = 0;  // for frames with clip chains of more than two levels
    u32 unclipped_program = 0;  // for frames without clips
    u32 shader_vao = 0;
    u32 node_vbo = 0;
    Glyph_Atlas glyph_atlas = {};
    u32 clip_texture = 0;
    // Stencil marking a frame's damaged rectangles, so a partial redraw is still one draw call;
    // every buffer of the window uses it in turn.
    u32 damage_mask = 0;
    s32 damage_mask_width = 0, damage_mask_height = 0;
    Wayland_EGL_Window* window = nullptr;
    Wayland_EGL_Backend* backend = nullptr;
    // Last frame's indices from the topmost element under the pointer out to the root; what
    // was drawn up to `pointer_cover` at `pointer_cover_z` and is not on the path is covered.
    s64 pointer_path[POINTER_PATH_CAPACITY] = {};
    s64 pointer_path_count = 0;
    s64 pointer_cover = -1;
    u16 pointer_cover_z = 0;
    // The same for where a button went up since the last frame, when the pointer has moved on
    // from there: a click counts where it was made, not where the pointer is by the frame.
    Vector2 release_point = {NaN, NaN};
    s64 release_path[POINTER_PATH_CAPACITY] = {};
    s64 release_path_count = 0;
    s64 release_cover = -1;
    u16 release_cover_z = 0;
    u64 scroll_requests[SCROLL_REQUEST_CAPACITY] = {};  // elements to bring into view
    s64 scroll_request_count = 0;
    f64 time = 0;  // seconds, at the start of the frame
    Scroll_Area scroll_areas[SCROLL_AREA_CAPACITY] = {};
    Scroll_State spare_scroll_state = {};  // for the areas past the capacity
    bool scroll_areas_full = false;
    s64 scroll_areas_opened = 0;  // in the frame being built
    Focus focus = {};
    // The earliest time (seconds since start) a component asked for its next frame at; infinite
    // for none. `begin_frame` clears it, so it holds what the frame being built asked for.
    f64 next_frame_wanted = __builtin_inf();
};

// The one current UI context.
extern Tessary* current_tessary;

// ---- Keys ----------------------------------------------------------------------------------

inline constexpr u64 FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr u64 FNV_PRIME = 0x100000001b3ull;

constexpr u64 fnv1a(const char* bytes, s64 count, u64 hash = FNV_OFFSET_BASIS) {
    for (s64 i = 0; i < count; i += 1) {
        hash ^= u8(bytes[i]);
        hash *= FNV_PRIME;
    }
    return hash;
}

constexpr u64 fnv1a_u64(u64 value, u64 hash) {
    for (int i = 0; i < 8; i += 1) {
        hash ^= u8(value >> (8 * i));
        hash *= FNV_PRIME;
    }
    return hash;
}

// Identifies the place in the source where an element, text or component is written: the
// file name, line and column, hashed. Distinct places give distinct keys; one place gives the
// same key in every frame. The hash is made while compiling: hashing the file name at run
// time cost more than the rest of opening an element.
struct Call_Site {
    u64 hash;
    static constexpr u64 hash_of(const char* file, s64 line, s64 column) {
        return fnv1a_u64(u64(column), fnv1a_u64(u64(line), fnv1a(file, c_string_length(file))));
    }
#if defined(__clang__)
    consteval Call_Site(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                        int column = __builtin_COLUMN())
        : hash(hash_of(file, line, column)) {}
#else
    consteval Call_Site(std::source_location site = std::source_location::current())
        : hash(hash_of(site.file_name(), site.line(), site.column())) {}
#endif
};

// The key of a node opened now: the local hash (from the key string, or the call site when it
// is empty) combined with the key of the innermost open node.
u64 node_key(String key_string, Call_Site site);
u64 combine_key(u64 scope_key, u64 local_hash);

// The hash of a key string made of a prefix and a number, as `format("%%", prefix, number)`
// writes it, without writing it: for the keys of a loop, which otherwise format a string per
// element and frame. `ELEMENT({}, numbered_key("row-", row))` gives the node the key of
// `ELEMENT({}, format("row-%", row))`; COMPONENT takes it in place of a key string as well.
struct Key_Hash {
    u64 hash;
};
constexpr Key_Hash numbered_key(String prefix, s64 number) {
    u64 hash = fnv1a(prefix.data, prefix.count);
    if (number < 0) {
        hash ^= u8('-');
        hash *= FNV_PRIME;
    }
    u64 magnitude = number < 0 ? 0 - u64(number) : u64(number);
    char digits[20] = {};
    s64 count = 0;
    do {
        digits[count] = char('0' + magnitude % 10);
        count += 1;
        magnitude /= 10;
    } while (magnitude > 0);
    for (s64 i = count - 1; i >= 0; i -= 1) {
        hash ^= u8(digits[i]);
        hash *= FNV_PRIME;
    }
    return {hash};
}

// ---- The element tree ----------------------------------------------------------------------

void init_tessary(Tessary* tessary, Wayland_EGL_Window* window, Wayland_EGL_Backend* backend,
                  const Base_Style* base_style);
Element_Opening_Data open_element(const Style& style, u64 key);
void close_element(const Element_Opening_Data& data);
struct Appended_Node {
    Node* node;
    s64 index;
};
Appended_Node append_to_node_tree(Array<Node>* tree, s64 parent_index);
Layout_Box* append_layout_box();  // next to a node just added to the current tree
Node* get_node();  // the innermost open node, or none
// A node's shaped text: empty, or none, for a node that holds no text.
inline constexpr Glyphs NO_GLYPHS = {};
inline const Glyphs& glyphs_of(const Node& node) {
    return node.glyphs_index == -1 ? NO_GLYPHS : current_tessary->glyphs.data[node.glyphs_index];
}
inline Glyphs* glyphs_of(Node* node) {
    return node->glyphs_index == -1 ? nullptr : &current_tessary->glyphs.data[node->glyphs_index];
}
// Gives the node (of the current tree) its shaped text.
void set_glyphs(Node* node, const Glyphs& glyphs);
s64 element_ancestor(s64 index);

struct Measurement_Lookup {
    Node_Measurement measurement;
    bool found;
    s64 index = -1;  // in last frame's tree
};
Measurement_Lookup get_measurement(s64 node_index = -1);
// Last frame's measurement of the innermost open node, or none. The node is nearly always where
// it was last frame, so that is looked at first; `find_measurement` looks through them all.
const Node_Measurement* find_measurement(u64 key);
inline const Node_Measurement* last_measurement() {
    const Tessary* t = current_tessary;
    const Array<Node_Measurement>& measurements = t->measurements;
    s64 index = t->parent_index;
    if (index >= 0 && index < measurements.count && measurements.data[index].key == t->scope_key) {
        return &measurements.data[index];
    }
    return find_measurement(t->scope_key);
}

// ---- The frame ----------------------------------------------------------------------------

// Turns the tree just drawn into last frame's measurements, releases idle pools, adds due key
// repeats, flips the state buffers and empties the tree.
void begin_frame();
// Clears the frame's key events, typed text and button edges.
void end_frame();

// A runner draws only when something happened; a component whose look changes by itself
// asks for the frames it needs. `request_frame` asks for another frame right after this one
// (an animation in progress), `request_frame_after` for one once `seconds` have passed (a
// blinking caret). Both may be called any number of times; the earliest time counts.
void request_frame();
void request_frame_after(f64 seconds);

// ---- Input queries --------------------------------------------------------------------------
// Pointer questions are answered from the current element's geometry of the previous frame, so
// nothing is hovered or clicked in an element's first frame; keyboard and text questions read
// the input that arrived since the previous frame.

enum class Mouse_Button : u64;
enum class Key : u32;

bool is_mouse_inside();
bool is_mouse_held(Mouse_Button button);  // down, with the pointer over the window
// Where the button went up counts, not where the pointer is by the frame: a click followed by a
// quick move elsewhere is still a click on what was under it.
bool on_mouse_up(Mouse_Button button);
bool on_click(Mouse_Button button);  // went down and up inside the current element
bool on_key_down(Key key, bool on_repeat = false);
String get_text_input();
Vector2 get_viewport_size();  // logical pixels
enum class Modifier : u32;
bool is_modifier_held(Modifier modifier);  // Shift, Control, Alt or Super, as the keymap says

// ---- Keyboard focus ---------------------------------------------------------------------------
// One element at a time has the keyboard focus. A left press on a focusable element focuses it,
// a press anywhere else or Escape clears it, and with `set_tab_moves_focus(true)` Tab and
// Shift+Tab move it through this frame's focusable elements in tree order. Focus changes take
// effect at `end_frame`, so every element of a frame sees the same focus. Components that take
// typed text and editing keys read them only while `is_focused()`.
//
//     ELEMENT({.padding = all(8)}) {
//         bool focused = focusable();
//         if (focused && on_key_down(Key::ENTER)) ...
//     }

bool focusable();   // the current element takes focus; true while it has it
bool is_focused();  // the current element has focus
void focus();       // gives the current element focus
void clear_focus();
void set_tab_moves_focus(bool enabled);
// Runs from end_frame: the frame's press, Escape and Tab decide the next frame's focus.
void update_focus();

// ---- Scrolling -------------------------------------------------------------------------------
// A scroll area is an element whose style has `overflow` SCROLL_X, SCROLL_Y or SCROLL. The
// wheel, the touchpad, its bars and PageUp/PageDown/Home/End over it move it; these read and
// move it from inside the element (or any element, for the view request).

Vector2 scroll_offset();        // of the current scroll area; zero elsewhere
Vector2 scroll_content_size();  // of the current scroll area as last laid out
void set_scroll_offset(Vector2 offset);  // clamped by the next layout
// Scrolls every scroll area around the current element, in the next frame, so that the
// element's last laid-out box is in view, moving each as little as it can.
void scroll_into_view();

// The scroll state of a scroll area node of this frame or the last.
Scroll_State* scroll_state_of(const Node& node);
// From `open_element`: finds or makes the state of a scroll area opened now.
void open_scroll_area(u64 key);
f32 scroll_limit(const Scroll_State& state, Direction d);  // the largest offset
// The padding box as {left, top, right, bottom} and the radius its clip rounds it with.
Vector4 padding_box(const Node& node);
f32 inner_radius(const Node& node);

struct Scroll_Bar {
    Vector4 thumb;  // {left, top, right, bottom}, window coordinates
    Vector2 track;  // start and end along the axis
    bool exists;    // the content is larger than the area along the axis
};
Scroll_Bar scroll_bar(const Node& node, const Scroll_State& state, Direction d);
bool scroll_bars_shown(const Scroll_State& state, f64 now);

// From `begin_frame`, over the tree just drawn: the pointer path, then wheel, touchpad, bar,
// key and view-request input moved into the scroll areas' states, and the flings advanced.
void find_pointer_path();
void update_scroll_areas();

// The block form: opens the element, runs the block as its contents, closes it at the block's
// end whatever way the block is left.
struct Element_Block {
    Element_Opening_Data data;
    bool open = true;
    Element_Block(const Style& style = {}, String key = {}, Call_Site site = {})
        : data(open_element(style, node_key(key, site))) {}
    Element_Block(const Style& style, Key_Hash key)
        : data(open_element(style, combine_key(current_tessary->scope_key, key.hash))) {}
    ~Element_Block() { close_element(data); }
    Element_Block(const Element_Block&) = delete;
    Element_Block& operator=(const Element_Block&) = delete;
};

// A leaf element holding `content` shaped with the style's font, size and weight; its sizes
// come from the text and are in logical pixels.
void text(String content, const Style& style = {}, String key = {}, Call_Site site = {});

}  // namespace tessary

// ELEMENT({style}) { children }  or  ELEMENT({style}, key_string or numbered_key) { children }
#define TESSARY_CONCAT_(a, b) a##b
#define TESSARY_CONCAT(a, b) TESSARY_CONCAT_(a, b)
#define ELEMENT(...)                                                                           \
    for (::tessary::Element_Block TESSARY_CONCAT(TESSARY_element_block_, __LINE__){__VA_ARGS__}; \
         TESSARY_CONCAT(TESSARY_element_block_, __LINE__).open;                                  \
         TESSARY_CONCAT(TESSARY_element_block_, __LINE__).open = false)

#include "tessary/core/state.h"
#include "tessary/core/text_field.h"
