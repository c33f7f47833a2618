// A pointer (and, on KWin, keys) for compositors whose headless seat has no input of its own:
// it makes a device through wlroots' zwlr_virtual_pointer_manager_v1 (sway) or KDE's
// org_kde_kwin_fake_input (KWin, which offers it only to programs a desktop file grants it),
// whichever the compositor offers, and moves, clicks, scrolls and types by commands, one per
// argument or, without any, one per line of standard input (then each is answered with "done"
// once the compositor has handled it, and the device stays until the input ends).
//
//     tessary-virtual-pointer [--extent WxH] [COMMAND...]
//
//     move X Y                  to X, Y of the output layout (WxH, default 1400x900, as wide as it)
//     press BUTTON              left, right, middle or a Linux button code
//     release BUTTON
//     click BUTTON              press and release
//     wheel vertical|horizontal STEPS     notches of a wheel, positive down or right (on KWin,
//                               a wheel turned right after the pointer came into a window was
//                               seen lost: let it rest first, e.g. `sleep 300`)
//     key KEY                   press and release tab, enter, escape or a Linux key code (KWin's
//                               fake input from its version 4 only)
//     sleep MS
//
// A bad command, a command the bound protocol lacks or a compositor with neither protocol ends
// it with status 255.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "tessary/wayland/wayland.h"

using namespace tessary;

struct Pointer_Tool {
    Wayland_Connection connection;
    u32 seat;
    u32 manager;
    u32 pointer;
    // KWin's fake input, used when there is no wlroots virtual pointer; its version says which
    // requests it has.
    u32 fake_input;
    u32 fake_input_version;
    u32 extent_width = 1400, extent_height = 900;
};

static u32 now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return u32(u64(now.tv_sec) * 1000 + u64(now.tv_nsec) / 1000000);
}

// Waits until the compositor has handled everything sent so far.
static void round_trip(Pointer_Tool* tool, String waiting_for) {
    Wayland_Connection* connection = &tool->connection;
    u32 callback = new_wayland_client_object(connection, Interface_Id::WL_CALLBACK);
    send_wayland_message(connection, connection->wl_display_id, Wl_Display_Request_Sync{.callback = callback});
    f64 deadline = seconds_since_start() + wayland_startup_timeout();
    for (;;) {
        Wayland_Event event = next_event(connection, false);
        if (!event.something) {
            poll(connection, deadline, waiting_for);
            continue;
        }
        if (event.object_id == connection->wl_display_id) update_wayland_connection(connection, event);
        if (const auto* global = event_as<Wl_Registry_Event_Global>(event)) {
            if (global->interface_name == "wl_seat" && tool->seat == 0) {
                tool->seat = bind_global(connection, Interface_Id::WL_SEAT, *global, 1);
            } else if (global->interface_name == "zwlr_virtual_pointer_manager_v1") {
                tool->manager = bind_global(connection, Interface_Id::ZWLR_VIRTUAL_POINTER_MANAGER_V1, *global, 1);
            } else if (global->interface_name == "org_kde_kwin_fake_input" && tool->fake_input == 0) {
                tool->fake_input_version = global->version < 4 ? global->version : 4;
                tool->fake_input = bind_global(connection, Interface_Id::ORG_KDE_KWIN_FAKE_INPUT, *global,
                                               tool->fake_input_version);
            }
        }
        bool done = event.object_id == callback && event_as<Wl_Callback_Event_Done>(event);
        reset_temporary_storage();
        if (done) return;
    }
}

static void connect_pointer(Pointer_Tool* tool) {
    Wayland_Connection* connection = &tool->connection;
    String path = wayland_socket_path();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.count >= s64(sizeof address.sun_path)) fatal("the socket path % is too long", path);
    memcpy(address.sun_path, path.data, size_t(path.count));
    connection->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection->fd == -1 || connect(connection->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fatal("could not connect to the compositor at %: %", path, strerror(errno));
    }
    connection->polling_fd = {connection->fd, POLLIN, 0};
    connection->wl_display_id = new_wayland_client_object(connection, Interface_Id::WL_DISPLAY);
    connection->wl_registry_id = new_wayland_client_object(connection, Interface_Id::WL_REGISTRY);
    send_wayland_message(connection, connection->wl_display_id,
                         Wl_Display_Request_Get_Registry{.registry = connection->wl_registry_id});
    round_trip(tool, "its list of globals");
    if (tool->manager == 0 && tool->fake_input != 0) {
        // KWin ignores the device's input until it is authenticated; it grants it without asking.
        send_wayland_message(connection, tool->fake_input,
                             Org_Kde_Kwin_Fake_Input_Request_Authenticate{.application = "tessary-virtual-pointer",
                                                                         .reason = "scripted input"});
        round_trip(tool, "the fake input's authentication");
        return;
    }
    if (tool->manager == 0) {
        fatal("the compositor offers neither zwlr_virtual_pointer_manager_v1 nor org_kde_kwin_fake_input");
    }
    tool->pointer = new_wayland_client_object(connection, Interface_Id::ZWLR_VIRTUAL_POINTER_V1);
    send_wayland_message(connection, tool->manager,
                         Zwlr_Virtual_Pointer_Manager_V1_Request_Create_Virtual_Pointer{.seat = tool->seat,
                                                                                        .id = tool->pointer});
    round_trip(tool, "the virtual pointer");
}

static bool number(String text, s64 low, s64 high, s64* value) {
    if (text.count == 0 || text.count > 12) return false;
    char digits[16];
    memcpy(digits, text.data, size_t(text.count));
    digits[text.count] = 0;
    char* end = nullptr;
    long long parsed = strtoll(digits, &end, 10);
    if (*end != 0 || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

static bool button_code(String name, u32* code) {
    s64 value;
    if (name == "left") *code = 272;
    else if (name == "right") *code = 273;
    else if (name == "middle") *code = 274;
    else if (number(name, 256, 1023, &value)) *code = u32(value);
    else return false;
    return true;
}

static bool key_code(String name, u32* code) {
    s64 value;
    if (name == "tab") *code = 15;
    else if (name == "enter") *code = 28;
    else if (name == "escape") *code = 1;
    else if (number(name, 1, 767, &value)) *code = u32(value);
    else return false;
    return true;
}

// The same commands through KWin's fake input, which has no frames nor times of its own.
static bool run_fake_input_command(Pointer_Tool* tool, String verb, const String* words, s64 count) {
    Wayland_Connection* connection = &tool->connection;
    u32 fake = tool->fake_input;
    s64 a, b;
    u32 code;
    if (verb == "move" && count == 3 && number(words[1], 0, tool->extent_width, &a) &&
        number(words[2], 0, tool->extent_height, &b)) {
        if (tool->fake_input_version < 3) {
            fatal("the compositor's fake input (version %) cannot move to a place", tool->fake_input_version);
        }
        send_wayland_message(connection, fake,
                             Org_Kde_Kwin_Fake_Input_Request_Pointer_Motion_Absolute{.x = s32(a * 256), .y = s32(b * 256)});
    } else if ((verb == "press" || verb == "release" || verb == "click") && count == 2 && button_code(words[1], &code)) {
        for (bool press : {true, false}) {
            if ((press && verb == "release") || (!press && verb == "press")) continue;
            send_wayland_message(connection, fake,
                                 Org_Kde_Kwin_Fake_Input_Request_Button{
                                     .button = code,
                                     .state = press ? Wl_Pointer_Button_State::PRESSED : Wl_Pointer_Button_State::RELEASED});
        }
    } else if (verb == "wheel" && count == 3 && (words[1] == "vertical" || words[1] == "horizontal") &&
               number(words[2], -100, 100, &a) && a != 0) {
        // Fifteen units a notch, as libinput reports a wheel.
        send_wayland_message(connection, fake,
                             Org_Kde_Kwin_Fake_Input_Request_Axis{.axis = words[1] == "vertical" ? 0u : 1u,
                                                                  .value = s32(a * 15 * 256)});
    } else if (verb == "key" && count == 2 && key_code(words[1], &code)) {
        if (tool->fake_input_version < 4) {
            fatal("the compositor's fake input (version %) has no keys", tool->fake_input_version);
        }
        for (bool press : {true, false}) {
            send_wayland_message(connection, fake,
                                 Org_Kde_Kwin_Fake_Input_Request_Keyboard_Key{
                                     .button = code,
                                     .state = press ? Wl_Keyboard_Key_State::PRESSED : Wl_Keyboard_Key_State::RELEASED});
        }
    } else {
        return false;
    }
    return true;
}

// Splits a command line at spaces; false when it has more than `capacity` words.
static bool split_words(String line, String* words, s64 capacity, s64* count) {
    *count = 0;
    s64 i = 0;
    while (i < line.count) {
        while (i < line.count && line.data[i] == ' ') i += 1;
        s64 start = i;
        while (i < line.count && line.data[i] != ' ') i += 1;
        if (i == start) break;
        if (*count == capacity) return false;
        words[(*count)++] = slice(line, start, i - start);
    }
    return true;
}

// Runs one command; false when it is not one.
static bool run_command(Pointer_Tool* tool, String line) {
    Wayland_Connection* connection = &tool->connection;
    String words[4];
    s64 count;
    if (!split_words(trim(line), words, 4, &count) || count == 0) return false;
    String verb = words[0];
    s64 a, b;
    u32 button;
    u32 pointer = tool->pointer;
    if (verb == "sleep" && count == 2 && number(words[1], 0, 600000, &a)) {
        usleep(useconds_t(a * 1000));
        return true;
    }
    if (tool->manager == 0) return run_fake_input_command(tool, verb, words, count);
    if (verb == "key") fatal("the compositor's virtual pointer has no keys");
    if (verb == "move" && count == 3 && number(words[1], 0, tool->extent_width, &a) &&
        number(words[2], 0, tool->extent_height, &b)) {
        send_wayland_message(connection, pointer,
                             Zwlr_Virtual_Pointer_V1_Request_Motion_Absolute{
                                 .time = now_ms(), .x = u32(a), .y = u32(b), .x_extent = tool->extent_width,
                                 .y_extent = tool->extent_height});
    } else if ((verb == "press" || verb == "release" || verb == "click") && count == 2 && button_code(words[1], &button)) {
        for (bool press : {true, false}) {
            if ((press && verb == "release") || (!press && verb == "press")) continue;
            send_wayland_message(connection, pointer,
                                 Zwlr_Virtual_Pointer_V1_Request_Button{
                                     .time = now_ms(), .button = button,
                                     .state = press ? Wl_Pointer_Button_State::PRESSED : Wl_Pointer_Button_State::RELEASED});
            send_wayland_message(connection, pointer, Zwlr_Virtual_Pointer_V1_Request_Frame{});
        }
        return true;
    } else if (verb == "wheel" && count == 3 && (words[1] == "vertical" || words[1] == "horizontal") &&
               number(words[2], -100, 100, &a) && a != 0) {
        u32 axis = words[1] == "vertical" ? 0 : 1;
        send_wayland_message(connection, pointer, Zwlr_Virtual_Pointer_V1_Request_Axis_Source{.axis_source = 0});
        // Fifteen units a notch, as libinput reports a wheel.
        send_wayland_message(connection, pointer,
                             Zwlr_Virtual_Pointer_V1_Request_Axis_Discrete{
                                 .time = now_ms(), .axis = axis, .value = s32(a * 15 * 256), .discrete = s32(a)});
    } else {
        return false;
    }
    send_wayland_message(connection, pointer, Zwlr_Virtual_Pointer_V1_Request_Frame{});
    return true;
}

static const char USAGE[] =
    "usage: tessary-virtual-pointer [--extent WxH] [COMMAND...]\n"
    "commands, one per argument or, without any, one per line of standard input:\n"
    "  move X Y                           to X, Y of the output layout (WxH, default 1400x900)\n"
    "  press BUTTON | release BUTTON      left, right, middle or a Linux button code\n"
    "  click BUTTON                       press and release\n"
    "  wheel vertical|horizontal STEPS    notches, positive down or right\n"
    "  key KEY                            tab, enter, escape or a Linux key code (KWin only)\n"
    "  sleep MS\n";

int main(int count, char** arguments) {
    static Pointer_Tool tool;
    int first = 1;
    if (first < count && (string(arguments[first]) == "--help" || string(arguments[first]) == "-h")) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (first < count && starts_with(string(arguments[first]), "--extent")) {
        String option = string(arguments[first]);
        String value = option == "--extent" && first + 1 < count ? string(arguments[first + 1])
                       : option.count > 9                         ? slice(option, 9, option.count - 9)
                                                                  : String();
        unsigned width = 0, height = 0;
        char rest = 0;
        char text[32] = {};
        memcpy(text, value.data, size_t(value.count < 31 ? value.count : 31));
        if (sscanf(text, "%ux%u%c", &width, &height, &rest) != 2 || width == 0 || height == 0 || width > 100000 ||
            height > 100000) {
            fatal("--extent takes WIDTHxHEIGHT, not %", value);
        }
        tool.extent_width = width;
        tool.extent_height = height;
        first += string(arguments[first]) == "--extent" ? 2 : 1;
    }
    connect_pointer(&tool);
    if (first < count) {
        for (int i = first; i < count; i += 1) {
            if (!run_command(&tool, string(arguments[i]))) fatal("not a command: %", arguments[i]);
        }
        round_trip(&tool, "the input to be handled");
        return 0;
    }
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        if (trim(string(line)).count == 0) continue;
        if (!run_command(&tool, string(line))) fatal("not a command: %", trim(string(line)));
        round_trip(&tool, "the input to be handled");
        printf("done\n");
        fflush(stdout);
    }
    return 0;
}
