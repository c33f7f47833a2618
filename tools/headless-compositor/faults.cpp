// Misbehaving on purpose, for the reliability tests: the script's `fault` command sends what a
// broken or hostile compositor might, to every connected client unless it names a surface.
//
//     fault close-mid-message      half of a message, then the end of the stream
//     fault close-after REQUEST    when the client next sends REQUEST (wl_surface.commit): stop
//                                  reading, send a ping the client must answer, a few more
//                                  events and the end of the stream; the answer meets a closed
//                                  socket
//     fault protocol-error [hostile]  wl_display.error on the top window's surface; hostile: its
//                                  text carries escape sequences, a NUL byte and 3000 more bytes
//     fault garbage                bytes that are no message
//     fault impossible-size        a header whose size no message can have
//     fault unknown-object         an event for an object the client never created
//     fault descriptors N          one message with N descriptors
//     fault keymap-invalid         a keymap that is not xkb text
//     fault keymap-huge            the seat's keymap padded with blanks to 10 MiB
//     fault keymap-shrunk          the seat's keymap in a file cut to half its size once sent
//     fault keymap-pipe            half of the seat's keymap in a pipe that stays open
//     fault keymap-socket          a keymap in a socket that never sends anything
//     fault keymap-empty           a keymap of size 0
//     fault keymap-format N        the seat's keymap announced in format N (0: no_keymap)
//     fault keymap-without-fd      a keymap event whose descriptor never comes
//     fault delete-id-repeats N    every later wl_display.delete_id is sent N more times
//     fault stall MS               the compositor does nothing for MS milliseconds
//     fault dmabuf-import-fails    every later dmabuf import answers `failed`
//     fault release-idle           wl_buffer.release for every buffer no surface holds
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tools/headless-compositor/headless.h"

namespace tessary {

static constexpr s64 HUGE_KEYMAP_SIZE = 10 << 20;
static constexpr u32 PROTOCOL_ERROR_CODE = 2;

static void queue_bytes(Headless_Client* client, const void* bytes, s64 count) {
    s64 at = client->output.count;
    array_resize(&client->output, at + count);
    memcpy(client->output.data + at, bytes, size_t(count));
}

static void queue_header(Headless_Client* client, u32 object_id, u16 opcode, u16 size) {
    Wayland_Message_header header = {object_id, opcode, size};
    queue_bytes(client, &header, sizeof header);
}

// A memory file holding `count` bytes of `text` (zero beyond its end); -1 when it cannot be made.
static s32 file_holding(const char* text, s64 text_count, s64 count) {
    s32 fd = memfd_create("tessary-fault", MFD_CLOEXEC);
    if (fd == -1 || ftruncate(fd, count) != 0) return -1;
    if (text_count > 0 && pwrite(fd, text, size_t(text_count), 0) != text_count) return -1;
    return fd;
}

// The client's xdg_wm_base, whose ping a client must answer; 0 when it bound none.
static u32 client_wm_base_id(Headless_Client* client) {
    for (s64 i = 0; i < client->objects.count; i += 1) {
        const Object& object = client->objects.data[i];
        if (object.live && object.interface == Interface_Id::XDG_WM_BASE) return u32(i + 1);
    }
    return 0;
}

static void send_keymap(Headless* headless, s32 fd, u32 size,
                        Wl_Keyboard_Keymap_Format format = Wl_Keyboard_Keymap_Format::XKB_V1) {
    for (Headless_Client* client : headless->clients) {
        for (s64 i = 0; i < client->objects.count; i += 1) {
            const Object& object = client->objects.data[i];
            if (!object.live || object.interface != Interface_Id::WL_KEYBOARD) continue;
            if (fd == -1) {
                // The event as bytes without the descriptor it names.
                u32 body[2] = {u32(format), size};
                queue_header(client, u32(i + 1), Wl_Keyboard_Event_Keymap::OPCODE, 8 + sizeof body);
                queue_bytes(client, body, sizeof body);
                continue;
            }
            send_event(headless, client, u32(i + 1), Wl_Keyboard_Event_Keymap{.format = format, .fd = fd, .size = size});
        }
    }
}

// Kept open until the compositor exits: the events carrying them are flushed later.
static void keep_open(Faults* faults, s32 fd) {
    if (faults->spare_fd_count < s64(sizeof faults->spare_fds / sizeof faults->spare_fds[0])) {
        faults->spare_fds[faults->spare_fd_count++] = fd;
    }
}

// The seat's keymap delivered through a descriptor of the given kind, or in another format.
static bool inject_keymap_fault(Headless* headless, String kind, String argument) {
    Faults* faults = &headless->faults;
    Seat* seat = &headless->seat;
    u32 size = seat->keymap_size;
    char* text = static_cast<char*>(allocate(size, heap_allocator()));
    bool read = pread(seat->keymap_fd, text, size, 0) == ssize_t(size);
    s32 fd = -1;
    if (read && kind == "keymap-shrunk") {
        fd = file_holding(text, size, size);
        send_keymap(headless, fd, size);
        if (fd != -1 && ftruncate(fd, size / 2) != 0) fd = -1;
    } else if (read && kind == "keymap-pipe") {
        s32 ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            fd = ends[0];
            keep_open(faults, ends[1]);
            // Less than a pipe holds, so the write never blocks.
            u32 part = size / 2 < 16384 ? size / 2 : 16384;
            if (write(ends[1], text, part) != ssize_t(part)) fd = -1;
            if (fd != -1) send_keymap(headless, fd, size);
        }
    } else if (kind == "keymap-socket") {
        s32 ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            fd = ends[0];
            keep_open(faults, ends[1]);
            send_keymap(headless, fd, size);
        }
    } else if (kind == "keymap-empty") {
        fd = file_holding("", 0, 0);
        if (fd != -1) send_keymap(headless, fd, 0);
    } else if (kind == "keymap-format") {
        s64 format = atoll(temporary_c_string(argument));
        if (argument.count == 0 || format < 0 || format > 255) {
            release(text, heap_allocator());
            return false;
        }
        fd = seat->keymap_fd;
        send_keymap(headless, fd, size, Wl_Keyboard_Keymap_Format(format));
        fd = -2;  // the seat's own file, kept by the seat
    } else if (kind == "keymap-without-fd") {
        send_keymap(headless, -1, size);
        fd = -2;
    }
    release(text, heap_allocator());
    if (fd == -1) fatal("could not make the descriptor of fault %", kind);
    if (fd >= 0) keep_open(faults, fd);
    return true;
}

static bool release_idle_buffers(Headless* headless) {
    bool any = false;
    for (Headless_Client* client : headless->clients) {
        for (Array<Object>* table : {&client->objects, &client->server_objects}) {
            for (const Object& object : *table) {
                auto* buffer = static_cast<Buffer*>(object.data);
                if (!object.live || object.interface != Interface_Id::WL_BUFFER || !buffer || buffer->holders > 0) continue;
                send_event(headless, client, buffer->id, Wl_Buffer_Event_Release{});
                any = true;
            }
        }
    }
    return any;
}

bool inject_fault(Headless* headless, String kind, String argument) {
    Faults* faults = &headless->faults;
    if (kind == "close-after") {
        if (argument.count == 0) return false;
        Push_Allocator heap(heap_allocator());
        faults->close_after = copy_string(argument);
        return true;
    }
    if (kind == "dmabuf-import-fails") {
        faults->fail_dmabuf_imports = true;
        return true;
    }
    if (kind == "release-idle") {
        if (!release_idle_buffers(headless)) log_error("fault release-idle: no buffer is idle");
        return true;
    }
    if (kind == "keymap-invalid" || kind == "keymap-huge") {
        s32 fd;
        u32 size;
        if (kind == "keymap-invalid") {
            const char text[] = "this is not an xkb keymap {\n";
            size = sizeof text;
            fd = file_holding(text, sizeof text, size);
        } else {
            // Valid text followed by blanks: every byte of the 10 MiB is read by the compiler.
            char* text = xkb_keymap_get_as_string(headless->seat.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
            s64 length = s64(strlen(text));
            size = u32(HUGE_KEYMAP_SIZE);
            fd = file_holding(text, length, size);
            free(text);
            u8 blanks[65536];
            memset(blanks, ' ', sizeof blanks);
            for (s64 at = length; fd != -1 && at < size - 1; at += s64(sizeof blanks)) {
                s64 n = size - 1 - at < s64(sizeof blanks) ? size - 1 - at : s64(sizeof blanks);
                if (pwrite(fd, blanks, size_t(n), at) != n) fatal("could not write the keymap file");
            }
        }
        if (fd == -1) fatal("could not create the keymap file");
        send_keymap(headless, fd, size);
        // The events are flushed later in this loop iteration; the file lives until then.
        if (faults->spare_fd_count < 16) faults->spare_fds[faults->spare_fd_count++] = fd;
        return true;
    }
    if (kind == "keymap-shrunk" || kind == "keymap-pipe" || kind == "keymap-socket" || kind == "keymap-empty" ||
        kind == "keymap-format" || kind == "keymap-without-fd") {
        return inject_keymap_fault(headless, kind, argument);
    }
    if (kind == "delete-id-repeats") {
        s64 repeats = atoll(temporary_c_string(argument));
        if (repeats < 1 || repeats > 1000) return false;
        faults->delete_id_repeats = s32(repeats);
        return true;
    }
    if (kind == "stall") {
        s64 ms = atoll(temporary_c_string(argument));
        if (ms < 1 || ms > 60000) return false;
        for (f64 until = seconds_since_start() + f64(ms) / 1000; seconds_since_start() < until;) {
            poll(nullptr, 0, int((until - seconds_since_start()) * 1000) + 1);
        }
        return true;
    }
    if (kind == "protocol-error") {
        if (argument.count > 0 && argument != "hostile") return false;
        Surface* surface = top_surface(headless);
        if (!surface) log_error("fault protocol-error: no window is mapped");
        if (surface && argument.count == 0) {
            post_error(headless, surface->client, surface->id, PROTOCOL_ERROR_CODE,
                       "the compositor's script asked for this error");
        } else if (surface) {
            // What a terminal would act on: clear the screen, set the title, ring; then a NUL.
            char text[3100] = "\x1b[2J\x1b]0;owned\x07\r\xc2\x9b" "31m caf\xc3\xa9 \\ \xff";
            s64 length = s64(strlen(text));
            text[length] = 0;
            memset(text + length + 1, 'x', 3000);
            post_error(headless, surface->client, surface->id, PROTOCOL_ERROR_CODE, "%", String(length + 3001, text));
        }
        return true;
    }

    for (Headless_Client* client : headless->clients) {
        if (kind == "close-mid-message") {
            // The first half of a wl_display.delete_id: the header promises 12 bytes, 6 arrive.
            Wayland_Message_header header = {1, 1, 12};
            queue_bytes(client, &header, 6);
            client->failed = true;  // flushed, then disconnected
        } else if (kind == "garbage") {
            u8 bytes[64];
            u64 state = 0x9E3779B97F4A7C15;
            for (u8& byte : bytes) {
                state = state * 6364136223846793005 + 1442695040888963407;
                byte = u8(state >> 56);
            }
            queue_bytes(client, bytes, sizeof bytes);
        } else if (kind == "impossible-size") {
            queue_header(client, 1, 1, 0xFFFC);  // wl_display.delete_id, 64 KiB long
        } else if (kind == "unknown-object") {
            u32 body = 1;
            queue_header(client, 0xFEFEFE, 0, 12);
            queue_bytes(client, &body, sizeof body);
        } else if (kind == "descriptors") {
            s64 count = atoll(temporary_c_string(argument));
            if (count < 1 || count > 16) return false;
            for (s64 i = faults->spare_fd_count; i < count; i += 1) {
                faults->spare_fds[i] = open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (faults->spare_fds[i] == -1) fatal("could not open /dev/null");
                faults->spare_fd_count += 1;
            }
            u32 wm_base = client_wm_base_id(client);
            if (wm_base == 0) continue;
            send_event(headless, client, wm_base, Xdg_Wm_Base_Event_Ping{.serial = next_serial(headless)});
            for (s64 i = 0; i < count; i += 1) array_add(&client->output_fds, faults->spare_fds[i]);
        } else {
            return false;
        }
    }
    return true;
}

void fault_after_request(Headless* headless, Headless_Client* client, const Message_Info& info) {
    Faults* faults = &headless->faults;
    if (faults->close_after.count == 0 || info.type->name != faults->close_after) return;
    release(const_cast<char*>(faults->close_after.data), heap_allocator());
    faults->close_after = {};
    u32 wm_base = client_wm_base_id(client);
    if (wm_base == 0) return log_error("fault close-after: client % has no xdg_wm_base to ping", client->number);
    // From here on every request of the client meets a closed socket, and the ping asks for one.
    shutdown(client->fd, SHUT_RD);
    // More than one read's worth for the client to drain before it reaches the end.
    for (s64 i = 0; i < 400; i += 1) send_event(headless, client, wm_base, Xdg_Wm_Base_Event_Ping{.serial = next_serial(headless)});
    client->failed = true;
}

void sample_client(Headless* headless) {
    s64 cpu_ms = -1, resident_kib = -1;
    if (headless->child > 0) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/stat", int(headless->child));
        if (FILE* file = fopen(path, "r")) {
            char line[1024] = {};
            size_t n = fread(line, 1, sizeof line - 1, file);
            fclose(file);
            line[n] = 0;
            // After the command name in parentheses: state is field 3, utime and stime 14 and 15.
            const char* at = strrchr(line, ')');
            unsigned long user = 0, system = 0;
            if (at && sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) == 2) {
                cpu_ms = s64(user + system) * 1000 / sysconf(_SC_CLK_TCK);
            }
        }
        snprintf(path, sizeof path, "/proc/%d/status", int(headless->child));
        if (FILE* file = fopen(path, "r")) {
            char line[256];
            while (fgets(line, sizeof line, file)) {
                long value;
                if (sscanf(line, "VmRSS: %ld kB", &value) == 1) resident_kib = value;
            }
            fclose(file);
        }
    }
    log_info("client usage: % s, cpu % ms, resident % KiB, requests %, frame callbacks % committed % answered",
             seconds_since_start(), cpu_ms, resident_kib, headless->requests_handled, headless->callbacks_committed,
             headless->callbacks_answered);
}

}  // namespace tessary
