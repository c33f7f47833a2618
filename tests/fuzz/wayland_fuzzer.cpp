// Feeds arbitrary compositor byte streams, in arbitrary chunks and with passed descriptors,
// through the client's receive path, the decoder and update_wayland_connection.
//
// Input: one byte of set-up flags, then chunks of [control byte][length, 2 bytes][bytes].
// The control byte says how many descriptors travel with the chunk (bits 0-1), what they are
// (bits 2-3: a file holding the chunk, a file holding a real keymap, a pipe, /dev/null) and
// whether the client reads after the chunk (bit 4). wayland.dict lists useful tokens.
//
// A malformed stream may end the program through `fatal` or an assertion; `context.failure_trap`
// turns that into a jump back here, so only crashes, hangs and sanitizer reports count. Log
// output is silenced during each input (TESSARY_FUZZ_VERBOSE=1 keeps it); sanitizer reports
// still reach the real standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <csetjmp>
#include <cstring>

#include "tessary/wayland/wayland.h"

using namespace tessary;

namespace {

enum Setup_Flags : u8 { INPUT_DEVICES_EXIST = 1, COMPOSITOR_CLOSES_AT_THE_END = 2 };
enum Descriptor_Kind : u8 { CHUNK_FILE = 0, KEYMAP_FILE = 1, PIPE = 2, DEV_NULL = 3 };

Wayland_Connection connection;
int peer = -1;
xkb_context* xkb;
char* valid_keymap;
bool open_at_start[1024];
int real_stderr = -1;
int dev_null = -1;
bool verbose;

int file_holding(const void* bytes, size_t count) {
    int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd != -1 && count > 0 && write(fd, bytes, count) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void set_up_connection(u8 flags) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) abort();
    connection.fd = ends[0];
    connection.polling_fd = {ends[0], POLLIN, 0};
    peer = ends[1];
    connection.xkb = xkb;
    // One object of every interface: id n + 1 is Interface_Id n, so every event can be decoded.
    for (u32 i = 0; i < WAYLAND_INTERFACE_COUNT; i += 1) new_wayland_client_object(&connection, Interface_Id(i));
    connection.server_object_interfaces.allocator = heap_allocator();
    array_add(&connection.server_object_interfaces, Interface_Id::WL_DATA_OFFER);
    auto id_of = [](Interface_Id interface) { return u32(interface) + 1; };
    connection.wl_display_id = id_of(Interface_Id::WL_DISPLAY);
    connection.wl_registry_id = id_of(Interface_Id::WL_REGISTRY);
    connection.wl_compositor_id = id_of(Interface_Id::WL_COMPOSITOR);
    connection.wl_shm_id = id_of(Interface_Id::WL_SHM);
    connection.wl_seat_id = id_of(Interface_Id::WL_SEAT);
    connection.xdg_wm_base_id = id_of(Interface_Id::XDG_WM_BASE);
    connection.zwp_dmabuf_id = id_of(Interface_Id::ZWP_LINUX_DMABUF_V1);
    if (flags & INPUT_DEVICES_EXIST) {
        connection.wl_pointer_id = id_of(Interface_Id::WL_POINTER);
        connection.wl_keyboard_id = id_of(Interface_Id::WL_KEYBOARD);
    }
}

// Closes every descriptor the input created: both ends, whatever was passed and never closed.
void close_new_descriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (!directory) abort();
    int own = dirfd(directory);
    while (dirent* entry = readdir(directory)) {
        int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own) continue;
        if (fd >= 1024 || !open_at_start[fd]) close(fd);
    }
    closedir(directory);
}

void tear_down_connection() {
    if (connection.key_state) xkb_state_unref(connection.key_state);
    if (connection.keymap) xkb_keymap_unref(connection.keymap);
    release(connection.client_object_interfaces.data, connection.client_object_interfaces.allocator);
    release(connection.free_client_object_interface_ids.data, connection.free_client_object_interface_ids.allocator);
    release(connection.server_object_interfaces.data, connection.server_object_interfaces.allocator);
    release(connection.client_object_versions.data, connection.client_object_versions.allocator);
    connection = {};
    peer = -1;
    close_new_descriptors();
}

// What the client sent (pongs, get_pointer, ...) would fill the socket; the compositor drops it.
void drain_requests() {
    u8 buffer[4096];
    while (recv(peer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

void send_chunk(const u8* bytes, size_t count, u8 control) {
    int fds[3];
    int fd_count = count > 0 ? control & 3 : 0;
    for (int i = 0; i < fd_count; i += 1) {
        switch ((control >> 2) & 3) {
            case CHUNK_FILE: fds[i] = file_holding(bytes, count); break;
            case KEYMAP_FILE:
                // Zeros after the text: any announced size from the text's length up to 1 MiB compiles.
                fds[i] = file_holding(valid_keymap, strlen(valid_keymap) + 1);
                if (fds[i] != -1 && ftruncate(fds[i], 1 << 20) != 0) abort();
                break;
            case PIPE: {
                int ends[2];
                if (pipe2(ends, O_CLOEXEC) != 0) abort();
                fds[i] = ends[0];
                break;
            }
            default: fds[i] = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
        }
        if (fds[i] == -1) abort();
    }
    iovec vector = {const_cast<u8*>(bytes), count};
    msghdr message = {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(cmsghdr) u8 control_buffer[CMSG_SPACE(sizeof fds)] = {};
    if (fd_count > 0) {
        message.msg_control = control_buffer;
        message.msg_controllen = CMSG_SPACE(size_t(fd_count) * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_len = CMSG_LEN(size_t(fd_count) * sizeof(int));
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        memcpy(CMSG_DATA(header), fds, size_t(fd_count) * sizeof(int));
    }
    if (count > 0) sendmsg(peer, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void read_events() {
    for (Wayland_Event event = next_event(&connection, false); event.something; event = next_event(&connection, false)) {
        update_wayland_connection(&connection, event);
        drain_requests();
    }
}

void run(const u8* data, size_t size) {
    if (size == 0) return;
    u8 flags = data[0];
    set_up_connection(flags);
    size_t at = 1;
    while (at + 3 <= size) {
        u8 control = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        send_chunk(data + at, length, control);
        at += length;
        if (control & 16) read_events();
        drain_requests();
    }
    if (flags & COMPOSITOR_CLOSES_AT_THE_END) {
        close(peer);
        peer = -1;
        for (;;) read_events();  // ends in the end-of-stream error
    }
    read_events();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    verbose = getenv("TESSARY_FUZZ_VERBOSE") && getenv("TESSARY_FUZZ_VERBOSE")[0] == '1';
    xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {nullptr, "pc105", "us", nullptr, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    valid_keymap = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : strdup("");
    if (keymap) xkb_keymap_unref(keymap);
    real_stderr = dup(2);
    dev_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(real_stderr)));
    for (int fd = 0; fd < 1024; fd += 1) open_at_start[fd] = fcntl(fd, F_GETFD) != -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!verbose) dup2(dev_null, 2);
    std::jmp_buf trap;
    context.failure_trap = &trap;
    if (setjmp(trap) == 0) run(data, size);
    context.failure_trap = nullptr;
    tear_down_connection();
    if (!verbose) dup2(real_stderr, 2);
    return 0;
}
