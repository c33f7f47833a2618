/*
 * Sets the pointer's image over a window, either by naming the shape to the compositor's
 * cursor-shape device or by finding an Xcursor file for it and uploading that. The image path
 * walks a colon-separated search path and each theme's inheritance chain. Every candidate file is
 * read into one static buffer and parsed for the image whose nominal size is nearest the wanted
 * one. The found pixels still point into that buffer, so they are copied into shared memory before
 * any other file is read. They are then attached to a surface kept per window and handed to
 * wl_pointer.set_cursor.
 */
#include "tessary/wayland/cursor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tessary/render/backend.h"
#include "tessary/wayland/window.h"

namespace tessary {

static constexpr u32 XCURSOR_IMAGE_TYPE = 0xFFFD0002;
static constexpr u32 XCURSOR_LARGEST_SIDE = 1024;

// Reads four bytes in native byte order; the bound is checked in 64 bits, so an offset near the
// top of u32 cannot wrap past the end.
static bool read_u32(View<u8> file, u64 at, u32* value) {
    if (at + 4 > u64(file.count)) return false;
    memcpy(value, file.data + at, 4);
    return true;
}

// Walks the table of 12-byte entries (type, nominal size, position) that starts at the header
// size, weighing only image entries. For size 48 and entries of 32, 48 and 64 the distances are
// 16, 0 and 16, so 48 is kept and 64 is skipped. A tie keeps the earlier entry. Any entry or chunk
// that runs off the file rejects the whole file, even after a match.
bool parse_xcursor(View<u8> file, u32 size, Xcursor_Image* image) {
    u32 header_size, entries;
    if (file.count < 16 || memcmp(file.data, "Xcur", 4) != 0) return false;
    if (!read_u32(file, 4, &header_size) || !read_u32(file, 12, &entries)) return false;
    bool found = false;
    for (u64 i = 0; i < entries; i += 1) {
        u32 type, nominal, position;
        u64 entry = u64(header_size) + 12 * i;
        if (!read_u32(file, entry, &type) || !read_u32(file, entry + 4, &nominal) ||
            !read_u32(file, entry + 8, &position)) {
            return false;
        }
        if (type != XCURSOR_IMAGE_TYPE) continue;
        u64 distance = nominal > size ? nominal - size : size - nominal;
        // Before any match the best distance is the largest u64, so the first image entry is
        // always taken.
        u64 best = found ? (image->nominal_size > size ? image->nominal_size - size : size - image->nominal_size) : ~0ull;
        if (distance >= best) continue;
        u32 chunk_header, width, height, hot_x, hot_y;
        if (!read_u32(file, position, &chunk_header) || !read_u32(file, u64(position) + 16, &width) ||
            !read_u32(file, u64(position) + 20, &height) || !read_u32(file, u64(position) + 24, &hot_x) ||
            !read_u32(file, u64(position) + 28, &hot_y)) {
            return false;
        }
        // A chunk header under 36 bytes would put the pixels over the fields just read; the side
        // limit keeps width × height × 4 far from overflow in the next check.
        if (width == 0 || height == 0 || width > XCURSOR_LARGEST_SIDE || height > XCURSOR_LARGEST_SIDE ||
            hot_x > width || hot_y > height || chunk_header < 36) {
            return false;
        }
        // Pixels start at the chunk's position plus its own header size and must lie wholly inside
        // the file.
        u64 pixels = u64(position) + chunk_header;
        if (pixels + u64(width) * height * 4 > u64(file.count)) return false;
        *image = {width, height, hot_x, hot_y, nominal, file.data + pixels};
        found = true;
    }
    return found;
}

// The names themes give each shape, the newer first.
static const char* const* shape_names(Cursor_Shape shape) {
    static const char* const names[][3] = {
        {"default", "left_ptr", nullptr},     {"pointer", "hand2", nullptr},
        {"text", "xterm", nullptr},           {"move", "fleur", nullptr},
        {"e-resize", "right_side", nullptr},  {"n-resize", "top_side", nullptr},
        {"ne-resize", "top_right_corner", nullptr}, {"nw-resize", "top_left_corner", nullptr},
        {"s-resize", "bottom_side", nullptr}, {"se-resize", "bottom_right_corner", nullptr},
        {"sw-resize", "bottom_left_corner", nullptr}, {"w-resize", "left_side", nullptr},
    };
    switch (shape) {
        case Cursor_Shape::DEFAULT: return names[0];
        case Cursor_Shape::POINTER: return names[1];
        case Cursor_Shape::TEXT: return names[2];
        case Cursor_Shape::MOVE: return names[3];
        case Cursor_Shape::E_RESIZE: return names[4];
        case Cursor_Shape::N_RESIZE: return names[5];
        case Cursor_Shape::NE_RESIZE: return names[6];
        case Cursor_Shape::NW_RESIZE: return names[7];
        case Cursor_Shape::S_RESIZE: return names[8];
        case Cursor_Shape::SE_RESIZE: return names[9];
        case Cursor_Shape::SW_RESIZE: return names[10];
        case Cursor_Shape::W_RESIZE: return names[11];
    }
    return names[0];
}

// Cursor files are read into this buffer, one at a time; larger ones are skipped.
static constexpr s64 CURSOR_FILE_LIMIT = 4 << 20;
// Shared by every read_file call, so each read overwrites the bytes that an earlier View or
// Xcursor_Image points at.
static u8 cursor_file[CURSOR_FILE_LIMIT];
// Depths 0 through 3 recurse, so one chain covers at most five themes.
static constexpr s64 THEME_DEPTH = 4;

static View<u8> read_file(const char* path) {
    s32 fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return {0, nullptr};
    s64 count = 0;
    for (;;) {
        ssize_t got = read(fd, cursor_file + count, size_t(CURSOR_FILE_LIMIT - count));
        if (got <= 0) break;
        count += got;
        // A file that exactly fills the buffer is also dropped, since it cannot be told from a
        // longer one without another read.
        if (count == CURSOR_FILE_LIMIT) {
            count = 0;  // too large for a cursor
            break;
        }
    }
    close(fd);
    return {count, cursor_file};
}

// The theme named in an index.theme's "Inherits=" line (the first of a list), into `name`.
static bool inherited_theme(const char* directory, const char* theme, char* name, s64 name_size) {
    char path[1400];
    snprintf(path, sizeof path, "%s/%s/index.theme", directory, theme);
    View<u8> file = read_file(path);
    const char* key = "Inherits=";
    for (s64 i = 0; i + 9 <= file.count; i += 1) {
        if ((i == 0 || file.data[i - 1] == '\n') && memcmp(file.data + i, key, 9) == 0) {
            s64 n = 0;
            // The name stops at the first separator or at name_size - 1 bytes:
            // "Inherits=Adwaita,hicolor" gives "Adwaita".
            for (s64 j = i + 9; j < file.count && n + 1 < name_size; j += 1) {
                char c = char(file.data[j]);
                if (c == '\n' || c == ',' || c == ';' || c == ' ' || c == '\r' || c == '/') break;
                name[n++] = c;
            }
            name[n] = 0;
            return n > 0;
        }
    }
    return false;
}

// Looks the shape up in `theme` and what it inherits, in every directory of the search path.
static bool find_in_theme(const char* search_path, const char* theme, Cursor_Shape shape, u32 size,
                          Xcursor_Image* image, s64 depth) {
    char directory[1024], path[1400];
    const char* home = getenv("HOME");
    char inherited[128] = {};
    // Each colon-separated segment is a directory; a leading ~ becomes $HOME, so "~/.icons" with
    // HOME=/home/u gives "/home/u/.icons". Without $HOME the ~ stays.
    for (const char* at = search_path; *at;) {
        const char* end = strchr(at, ':');
        s64 length = end ? end - at : s64(strlen(at));
        if (length > 0 && at[0] == '~' && home) {
            snprintf(directory, sizeof directory, "%s%.*s", home, int(length - 1), at + 1);
        } else {
            snprintf(directory, sizeof directory, "%.*s", int(length), at);
        }
        // The position moves past the segment and its colon before the empty check, so "a::b"
        // skips the empty middle segment.
        at += length + (end ? 1 : 0);
        if (length == 0) continue;
        for (const char* const* name = shape_names(shape); *name; name += 1) {
            snprintf(path, sizeof path, "%s/%s/cursors/%s", directory, theme, *name);
            if (parse_xcursor(read_file(path), size, image)) return true;
        }
        // Only the first index.theme that names a parent is kept. It is read only after this
        // directory's files failed to parse, so it never overwrites a found image's pixels.
        if (!inherited[0]) inherited_theme(directory, theme, inherited, sizeof inherited);
    }
    // A theme naming itself stops here; longer cycles end at THEME_DEPTH.
    if (inherited[0] && depth < THEME_DEPTH && strcmp(inherited, theme) != 0) {
        return find_in_theme(search_path, inherited, shape, size, image, depth + 1);
    }
    return false;
}

static void set_cursor_image(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Cursor_Shape shape,
                             u32 serial) {
    Wayland_Connection* connection = &backend->connection;
    if (connection->wl_shm_id == 0 || !connection->shm_argb8888) return;
    const char* theme = getenv("XCURSOR_THEME");
    const char* size_text = getenv("XCURSOR_SIZE");
    const char* search_path = getenv("XCURSOR_PATH");
    if (!search_path || !search_path[0]) search_path = "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps";
    s64 logical_size = size_text ? atoi(size_text) : 0;
    if (logical_size <= 0 || logical_size > 256) logical_size = 24;
    // The scale is rounded up: 1.5 truncates to 1, then becomes 2 because 1 < 1.5, so at size 24
    // the search asks for 48-pixel images.
    s32 scale = s32(window->scale);
    if (f64(scale) < window->scale) scale += 1;
    if (scale < 1) scale = 1;
    Xcursor_Image image;
    bool found = false;
    for (const char* name : {theme && theme[0] ? theme : "default", "default", "Adwaita"}) {
        found = find_in_theme(search_path, name, shape, u32(logical_size * scale), &image, 0);
        if (found) break;
    }
    if (!found) return;

    // A buffer of the image's size in a pool of its own; the previous one goes once replaced.
    s64 bytes = s64(image.width) * image.height * 4;
    s32 fd = memfd_create("tessary-cursor", MFD_CLOEXEC);
    if (fd == -1 || ftruncate(fd, bytes) != 0) {
        if (fd != -1) close(fd);
        log_error("could not make the memory for a cursor image");
        return;
    }
    void* memory = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        log_error("could not map the memory for a cursor image");
        return;
    }
    // The copy happens while the shared read buffer still holds the parsed file; the compositor
    // reads the memory through the fd, not this mapping.
    memcpy(memory, image.pixels, size_t(bytes));
    munmap(memory, size_t(bytes));
    u32 pool = new_wayland_client_object(connection, Interface_Id::WL_SHM_POOL);
    send_wayland_message(connection, connection->wl_shm_id, Wl_Shm_Request_Create_Pool{.id = pool, .fd = fd, .size = s32(bytes)});
    close(fd);
    u32 buffer = new_wayland_client_object(connection, Interface_Id::WL_BUFFER);
    send_wayland_message(connection, pool,
                         Wl_Shm_Pool_Request_Create_Buffer{.id = buffer, .offset = 0, .width = s32(image.width),
                                                           .height = s32(image.height), .stride = s32(image.width * 4),
                                                           .format = Wl_Shm_Format::ARGB8888});
    // Under wl_shm a buffer keeps its pool's memory alive, so the pool can be destroyed at once.
    send_wayland_message(connection, pool, Wl_Shm_Pool_Request_Destroy{});
    if (window->cursor_surface_id == 0) {
        window->cursor_surface_id = new_wayland_client_object(connection, Interface_Id::WL_SURFACE);
        send_wayland_message(connection, connection->wl_compositor_id,
                             Wl_Compositor_Request_Create_Surface{.id = window->cursor_surface_id});
    }
    u32 surface = window->cursor_surface_id;
    // At scale 2 a 48-pixel image covers 24 surface units, and the hotspot, given in surface
    // units, is divided by the same scale: 10 pixels becomes 5.
    send_wayland_message(connection, surface, Wl_Surface_Request_Set_Buffer_Scale{.scale = scale});
    send_wayland_message(connection, surface, Wl_Surface_Request_Attach{.buffer = buffer, .x = 0, .y = 0});
    send_wayland_message(connection, surface,
                         Wl_Surface_Request_Damage_Buffer{.x = 0, .y = 0, .width = s32(image.width), .height = s32(image.height)});
    send_wayland_message(connection, surface, Wl_Surface_Request_Commit{});
    send_wayland_message(connection, connection->wl_pointer_id,
                         Wl_Pointer_Request_Set_Cursor{.serial = serial, .surface = surface,
                                                       .hotspot_x = s32(image.hot_x) / scale,
                                                       .hotspot_y = s32(image.hot_y) / scale});
    // The old buffer is destroyed only after the surface was committed with the new one.
    if (window->cursor_buffer_id != 0) send_wayland_message(connection, window->cursor_buffer_id, Wl_Buffer_Request_Destroy{});
    window->cursor_buffer_id = buffer;
}

// The shape and serial are recorded before any attempt, so a shape the themes lack is not searched
// again until one of them changes; a new enter brings a new serial and a resend.
void show_cursor(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window) {
    Wayland_Connection* connection = &backend->connection;
    const Mouse_State& mouse = window->mouse_state;
    if (connection->wl_pointer_id == 0 || !mouse.inside) return;
    if (window->cursor == window->shown_cursor && mouse.serial == window->shown_cursor_serial) return;
    window->shown_cursor = window->cursor;
    window->shown_cursor_serial = mouse.serial;
    // The shape device is made once per window. The enum's value is sent as it stands, so
    // Cursor_Shape's values must match the protocol's.
    if (connection->wp_cursor_shape_manager_id != 0) {
        if (window->wp_cursor_shape_device_id == 0) {
            window->wp_cursor_shape_device_id = new_wayland_client_object(connection, Interface_Id::WP_CURSOR_SHAPE_DEVICE_V1);
            send_wayland_message(connection, connection->wp_cursor_shape_manager_id,
                                 Wp_Cursor_Shape_Manager_V1_Request_Get_Pointer{
                                     .cursor_shape_device = window->wp_cursor_shape_device_id,
                                     .pointer = connection->wl_pointer_id});
        }
        send_wayland_message(connection, window->wp_cursor_shape_device_id,
                             Wp_Cursor_Shape_Device_V1_Request_Set_Shape{.serial = mouse.serial, .shape = u32(window->cursor)});
        return;
    }
    set_cursor_image(backend, window, window->cursor, mouse.serial);
}

}  // namespace tessary
