// tessary-headless: a small Wayland compositor without a display, for tests and for running the
// demo on machines without a GPU or a screen. It serves any number of clients on
// $XDG_RUNTIME_DIR/<socket> from one poll loop, keeps the last committed buffer of every
// surface, answers frame callbacks at a steady refresh, injects input from a script and writes
// screenshots as PNG.
//
// The loop (main.cpp): accept clients, read their requests (clients.cpp decodes them with the
// project's wire codec and hands each to the handler of its interface: globals.cpp,
// surfaces.cpp, buffers.cpp, seat.cpp, desktop.cpp), run the script (script.cpp), answer frame
// callbacks at each refresh tick, and flush the queued events. `--trace` writes one line per request and
// event (trace.cpp). The script's `fault` command makes it misbehave on purpose (faults.cpp).
#pragma once

#include <sys/types.h>

#include "tessary/base/base.h"
#include "tessary/wayland/bindings-linux/protocol.h"
#include "tessary/wayland/wire.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct gbm_device;
struct gbm_bo;

namespace tessary {

inline constexpr u32 WL_SHM_FORMAT_XRGB8888 = 1;
inline constexpr u32 DRM_FORMAT_ABGR8888 = 0x34324241;
// The implicit modifier: a layout the client's driver and the compositor agree on unnamed.
inline constexpr u64 DRM_FORMAT_MOD_INVALID = 0x00FFFFFFFFFFFFFFull;

// The globals this compositor can offer, in registry order; the registry name is index + 1.
enum class Global : u8 {
    WL_COMPOSITOR,
    WL_SHM,
    XDG_WM_BASE,
    ZWP_LINUX_DMABUF_V1,
    WL_SEAT,
    WP_VIEWPORTER,
    WP_FRACTIONAL_SCALE_MANAGER_V1,
    ZXDG_DECORATION_MANAGER_V1,
    ZWP_TEXT_INPUT_MANAGER_V3,
    WP_CURSOR_SHAPE_MANAGER_V1,
    XDG_ACTIVATION_V1,
    COUNT
};

Interface_Id global_interface(Global global);

struct Headless_Options {
    String socket = "tessary-headless";
    bool offered[s64(Global::COUNT)];
    u32 versions[s64(Global::COUNT)];
    Array<u64> dmabuf_modifiers;
    Array<u32> shm_formats;
    s32 width = 0, height = 0;  // of the toplevel configure; 0 lets the client choose
    u32 scale = 120;            // wp_fractional_scale_v1.preferred_scale
    s32 buffer_scale = 1;       // wl_surface.preferred_buffer_scale
    s32 refresh = 60;
    String layout = "us", variant = "";
    s32 repeat_rate = 25, repeat_delay = 600;
    String script_path;  // empty: standard input
    bool trace = false;
    s32 sample_client_ms = 0;    // 0: no periodic usage lines
    Array<const char*> program;  // --run: the client and its arguments, NUL-terminated list
};

// Parses the command line; a bad option is fatal with a message that names it.
Headless_Options parse_options(int count, char** arguments);

struct Headless_Client;
struct Surface;
struct Xdg_Surface;

struct Object {
    Interface_Id interface;
    u32 version;
    bool live;
    void* data;  // the record of surfaces, shell surfaces, pools, buffers and params; else null
    bool inert;  // a keyboard or pointer of a capability the seat has lost since: no more events
};

struct Shm_Pool {
    s32 fd;
    u8* memory;
    s64 size;
    s32 references;  // the protocol object and each buffer made from it
};

enum class Buffer_Kind : u8 { SHM, DMABUF, INERT };

struct Buffer {
    Headless_Client* client;
    u32 id;
    Buffer_Kind kind;
    bool destroyed;  // by the client; the record lives on while a surface shows it
    s32 holders;     // surfaces that have it pending or current
    Shm_Pool* pool;  // SHM: pixels at pool->memory + offset
    s64 offset;
    s32 fd;       // DMABUF: the descriptor, kept to check its size before reading
    u8* mapping;  // DMABUF: the whole mapped descriptor; pixels at mapping + offset
    s64 mapping_size;
    s32 width, height, stride;
    u32 format;        // wl_shm format code or DRM fourcc, as given
    u64 modifier;      // DMABUF: as the client added it
    gbm_bo* imported;  // DMABUF: imported into the render node's GBM device at the first read, if ever
};

// A rectangle of wl_surface damage; `in_buffer` for damage_buffer, else surface coordinates.
struct Damage_Box {
    s32 x, y, width, height;
    bool in_buffer;
};

// More rectangles than this in one commit count as the whole buffer.
inline constexpr s64 TRACED_DAMAGE_BOXES = 64;

struct Surface {
    Headless_Client* client;
    u32 id;
    u32 version;
    // Pending state, applied by commit.
    bool attached;
    Buffer* pending_buffer;
    bool scale_set;
    s32 pending_scale;
    bool destination_set;
    s32 pending_destination_width, pending_destination_height;
    Array<u32> pending_callbacks;
    u32 pending_release_callback;
    Damage_Box pending_damage[TRACED_DAMAGE_BOXES];
    s64 pending_damage_count;  // past TRACED_DAMAGE_BOXES: everything
    // Current state.
    Buffer* buffer;
    s32 buffer_scale;
    s32 destination_width, destination_height;  // -1: no viewport destination
    Array<u32> frame_callbacks;  // committed, answered at the next visible refresh
    u32 release_callback;        // fires when `buffer` is let go
    // Role and extension objects.
    Xdg_Surface* xdg;
    u32 viewport_id;
    u32 fractional_scale_id;
    bool mapped;
    u64 map_order;  // the most recently mapped toplevel has the focus
};

struct Xdg_Surface {
    Headless_Client* client;
    u32 id;
    Surface* surface;  // null once the wl_surface is gone
    u32 toplevel_id;
    Array<u32> unacked_serials;  // configures sent and not yet acknowledged, oldest first
    bool initial_commit_seen;
    bool acked;  // at least one configure acknowledged: buffers may be attached
    String title;
    String app_id;
};

struct Buffer_Params {
    s32 fd;  // plane 0, -1 until added
    u32 offset, stride;
    u64 modifier;
    u32 planes;  // bit per plane index added
    bool used;
};

struct Headless_Client {
    s32 fd;
    u32 number;  // 1, 2, ... in connection order; names the client in the trace
    u8 input[2 * WAYLAND_MESSAGE_BUFFER_SIZE];
    s64 input_count;
    s32 input_fds[32];
    s64 input_fd_count;
    Array<u8> output;
    Array<s32> output_fds;  // travel with the next write; owned elsewhere, never closed here
    Array<Object> objects;         // entry id - 1
    Array<Object> server_objects;  // entry id - FIRST_SERVER_ID
    bool failed;                   // a protocol error was sent: flush, then disconnect
};

inline constexpr u32 FIRST_SERVER_ID = 0xFF000000;

struct Script_Line {
    s64 number;
    String text;
};

enum class Script_Wait : u8 { NONE, FRAMES, SLEEP, EXIT };

struct Script {
    s32 fd;
    bool end_of_input;
    Array<u8> pending;  // bytes read and not yet a full line
    s64 line_number;
    Script_Wait wait;
    s64 frames_left;
    f64 wake_at;
    s32 expected_status;
    bool done;
};

// Faults armed by the script that wait for their moment.
struct Faults {
    String close_after;         // request name ("wl_surface.commit"); empty when not armed
    bool fail_dmabuf_imports;   // every import answers `failed`
    s32 spare_fds[16];          // descriptors passed in bulk; kept open, the kernel passes copies
    s64 spare_fd_count;
    s32 delete_id_repeats;      // wl_display.delete_id is sent this many more times
};

struct Seat {
    Wl_Seat_Capability capabilities;  // the devices it has now
    xkb_context* xkb;
    xkb_keymap* keymap;
    xkb_state* state;
    s32 keymap_fd;
    u32 keymap_size;
    Array<u32> pressed_keys;  // evdev codes
    u32 depressed, latched, locked, group;  // as last sent
    // Keyboard and pointer focus: surfaces of some client, or null.
    Surface* keyboard_focus;
    Surface* pointer_focus;
    f64 pointer_x, pointer_y;  // surface coordinates
    u32 pointer_enter_serial;  // of the last wl_pointer.enter: cursors are set with it
};

// An xdg_activation_v1 token: asked for by a token object, then handed to activate once.
struct Activation_Token {
    u32 number;         // the token is "headless-token-NUMBER"
    u32 client_number;  // of the client whose token object asked for it
    u32 object_id;      // that token object, 0 once destroyed
    bool used;
};

struct Headless {
    Headless_Options options;
    s32 listen_fd;
    String socket_path;
    Array<Headless_Client*> clients;
    u32 next_client_number;
    u32 next_serial;
    Array<Surface*> surfaces;
    u64 next_map_order;
    bool hidden;
    f64 next_refresh;  // seconds since start
    Seat seat;
    Script script;
    s32 dmabuf_table_fd;  // format table of the dmabuf feedback
    u32 dmabuf_table_size;
    pid_t child;           // the --run client, 0 when none or after it exited
    bool child_exited;
    s32 child_status;      // as a shell reports it: the exit code, or 128 + signal
    // GBM on the render node, opened at the first read of a real dmabuf; null when there is none.
    bool render_node_tried;
    gbm_device* gbm;
    Faults faults;
    Array<Activation_Token> activation_tokens;
    s64 callbacks_committed;  // frame callbacks of every surface, for the usage lines
    s64 callbacks_answered;
    s64 requests_handled;     // of every client
    f64 next_sample;          // --sample-client: seconds since start
};

// --- clients.cpp: connections, objects, requests and events

void accept_client(Headless* headless);
// Reads and handles what the client sent; disconnects it at the end of the stream or on error.
void read_client(Headless* headless, Headless_Client* client);
// Writes queued events; false when the client is gone and has been removed.
bool flush_client(Headless* headless, Headless_Client* client);
void disconnect_client(Headless* headless, Headless_Client* client);

Object* find_object(Headless_Client* client, u32 id);
// The live object `id` of `interface`, or null after sending the protocol error.
Object* expect_object(Headless* headless, Headless_Client* client, u32 id, Interface_Id interface);
// A new server-side object (ids from FIRST_SERVER_ID up).
u32 new_server_object(Headless_Client* client, Interface_Id interface, u32 version, void* data);
// Removes the object and, for ids the client chose, tells it with wl_display.delete_id.
void delete_object(Headless* headless, Headless_Client* client, u32 id);

void queue_event(Headless* headless, Headless_Client* client, u32 object_id, const Message_Info& message,
                 const void* record);
template <typename T>
void send_event(Headless* headless, Headless_Client* client, u32 object_id, const T& record) {
    static_assert(message_index_of<T> >= 0, "not a Wayland record");
    queue_event(headless, client, object_id, wayland_messages[message_index_of<T>], &record);
}

// Sends wl_display.error for `object_id` and marks the client for disconnection.
void post_error_arguments(Headless* headless, Headless_Client* client, u32 object_id, u32 code, String format,
                          const Format_Arg* args, s64 count);
template <typename... Args>
void post_error(Headless* headless, Headless_Client* client, u32 object_id, u32 code, const char* format,
                Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    post_error_arguments(headless, client, object_id, code, string(format), list, sizeof...(Args));
}

enum Display_Error : u32 { INVALID_OBJECT = 0, INVALID_METHOD = 1, NO_MEMORY = 2, IMPLEMENTATION = 3 };

u32 next_serial(Headless* headless);
u32 milliseconds(f64 seconds);  // event time stamps

// One decoded request on its way to the handler of its interface.
struct Request {
    Headless* headless;
    Headless_Client* client;
    u32 object_id;
    Object* object;
    u16 opcode;
    const void* record;
};

template <typename T>
const T* request_as(const Request& request) {
    return request.opcode == T::OPCODE ? static_cast<const T*>(request.record) : nullptr;
}

// --- trace.cpp

void trace_message(Headless* headless, Headless_Client* client, bool is_request, u32 object_id,
                   const Message_Info& message, const void* record);
void trace_note(Headless* headless, Headless_Client* client, String note);

// --- globals.cpp: wl_display, wl_registry, the globals' bind events

void handle_display_request(const Request& request);
void handle_registry_request(const Request& request);

// --- surfaces.cpp: wl_compositor, wl_surface, wl_region, xdg-shell, viewporter, fractional scale

void handle_compositor_request(const Request& request);
void handle_surface_request(const Request& request);
void handle_region_request(const Request& request);
void handle_wm_base_request(const Request& request);
void handle_positioner_request(const Request& request);
void handle_xdg_surface_request(const Request& request);
void handle_toplevel_request(const Request& request);
void handle_popup_request(const Request& request);
void handle_viewporter_request(const Request& request);
void handle_viewport_request(const Request& request);
void handle_fractional_scale_manager_request(const Request& request);
void handle_fractional_scale_request(const Request& request);
void handle_decoration_manager_request(const Request& request);
void handle_toplevel_decoration_request(const Request& request);

void destroy_surface(Headless* headless, Surface* surface);
void destroy_xdg_surface(Headless* headless, Xdg_Surface* xdg);
// Lets go of a buffer a surface held: wl_buffer.release, or the record's end when the client
// already destroyed it.
void drop_buffer(Headless* headless, Buffer* buffer, bool release);
void send_configure(Headless* headless, Xdg_Surface* xdg, s32 width, s32 height);
// Answers the committed frame callbacks of every surface; returns how many were answered.
s64 answer_frame_callbacks(Headless* headless);
bool surface_logical_size(const Surface* surface, f64* width, f64* height);
// The toplevel that was mapped last, or null.
Surface* top_surface(Headless* headless);

// --- desktop.cpp: cursor shapes and activation

void handle_cursor_shape_manager_request(const Request& request);
void handle_cursor_shape_device_request(const Request& request);
void handle_activation_request(const Request& request);
void handle_activation_token_request(const Request& request);

// --- buffers.cpp: wl_shm, pools, buffers, linux-dmabuf

void handle_shm_request(const Request& request);
void handle_shm_pool_request(const Request& request);
void handle_buffer_request(const Request& request);
void handle_dmabuf_request(const Request& request);
void handle_buffer_params_request(const Request& request);
void handle_dmabuf_feedback_request(const Request& request);

void announce_shm_formats(Headless* headless, Headless_Client* client, u32 shm_id);
void announce_dmabuf_formats(Headless* headless, Headless_Client* client, u32 dmabuf_id, u32 version);
void prepare_dmabuf_table(Headless* headless);
void release_pool(Shm_Pool* pool);
// The client destroyed the wl_buffer; the record stays while a surface holds it.
void destroy_buffer(Headless* headless, Buffer* buffer);
void destroy_buffer_params(Buffer_Params* params);
// A buffer's pixels while they are read: `data` (rows `stride` bytes apart) is null when the
// memory can no longer be read in full. Every read ends with finish_reading_pixels.
struct Buffer_Pixels {
    const u8* data;
    s64 stride;
    const Buffer* buffer;
    void* gbm_map;  // set while the pixels come from a map through GBM
    bool synced;    // a dmabuf's CPU access was begun and must be ended
};
Buffer_Pixels read_buffer_pixels(Headless* headless, Buffer* buffer);
void finish_reading_pixels(Buffer_Pixels* pixels);

// --- seat.cpp: keymap, keyboard, pointer, injected input

void prepare_seat(Headless* headless);
void handle_seat_request(const Request& request);
void handle_pointer_request(const Request& request);
void handle_keyboard_request(const Request& request);
void announce_seat(Headless* headless, Headless_Client* client, u32 seat_id, u32 version);
// The seat's keyboard or pointer goes away (its objects turn inert, its keys and focus are
// dropped without events) or comes back, announced to every client's seats.
void set_seat_capability(Headless* headless, Wl_Seat_Capability capability, bool present);
// Gives the keyboard focus to the top surface, when it changed.
void update_keyboard_focus(Headless* headless);
// Drops every reference the seat holds to a surface that goes away.
void forget_surface_focus(Headless* headless, Surface* surface);

void pointer_motion(Headless* headless, f64 x, f64 y);
void pointer_button(Headless* headless, u32 button, bool pressed);
void pointer_axis(Headless* headless, u32 axis, f64 value, u32 source);
void pointer_axis_stop(Headless* headless, u32 axis);
void pointer_wheel(Headless* headless, u32 axis, s32 steps);
// The evdev code of a key name ("AC01", "RTRN"), a key symbol name ("a", "Return") or a
// number; -1 when the keymap has no such key.
s32 key_code_from_name(Headless* headless, String name);
void keyboard_key(Headless* headless, u32 code, bool pressed);
// Presses and releases the keys that type one character; false when the keymap cannot.
bool type_character(Headless* headless, u32 codepoint);

// --- script.cpp

void open_script(Headless* headless);
// Runs commands until one has to wait or the input has no full line; reads standard input
// when `readable`.
void run_script(Headless* headless, bool readable);
void script_frames_answered(Headless* headless, s64 count);
// Seconds until the script wants to run again, or a negative number when it waits on events.
f64 script_timeout(Headless* headless);

// --- faults.cpp

// Runs `fault KIND [ARGUMENT]`; false when KIND is unknown.
bool inject_fault(Headless* headless, String kind, String argument);
// After every handled request: the armed close-after fault fires on its request.
void fault_after_request(Headless* headless, Headless_Client* client, const Message_Info& info);
// One line on standard output with the --run client's processor time, resident memory and the
// frame callbacks so far.
void sample_client(Headless* headless);

// --- text_input.cpp: zwp_text_input_v3, with the script as the input method

struct Text_Input_Record;
void handle_text_input_manager_request(const Request& request);
void handle_text_input_request(const Request& request);
void destroy_text_input(Text_Input_Record* input);
// The keyboard focus moved: text inputs leave the old surface and enter the new one.
void text_input_focus(Headless* headless, Surface* old_focus, Surface* new_focus);
// The input method's events to the focused client's enabled text inputs, each with its done;
// false when no text input is enabled there.
bool input_method_preedit(Headless* headless, String text, s32 cursor_begin, s32 cursor_end);
bool input_method_commit(Headless* headless, String text);
bool input_method_delete(Headless* headless, u32 before, u32 after);

// --- screenshot.cpp

// Writes the buffer as an 8-bit RGBA PNG with straight alpha; false with an error logged.
bool write_screenshot(Headless* headless, Buffer* buffer, String path);

}  // namespace tessary
