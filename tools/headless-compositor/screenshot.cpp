// Screenshots: the committed buffer in device pixels, converted from its pixel format to an
// 8-bit RGBA PNG. Wayland buffers carry premultiplied alpha and PNG straight alpha; formats
// without alpha are opaque.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/headless-compositor/headless.h"

namespace tessary {

// Byte positions of red, green, blue and alpha in one pixel of a format (little-endian words),
// alpha -1 when the format has none.
struct Channel_Order {
    s32 red, green, blue, alpha;
};

static bool channel_order(const Buffer* buffer, Channel_Order* order) {
    bool dmabuf = buffer->kind == Buffer_Kind::DMABUF;
    if (!dmabuf && buffer->format == u32(Wl_Shm_Format::ARGB8888)) *order = {2, 1, 0, 3};
    else if (!dmabuf && buffer->format == WL_SHM_FORMAT_XRGB8888) *order = {2, 1, 0, -1};
    else if (buffer->format == DRM_FORMAT_ABGR8888) *order = {0, 1, 2, 3};
    else return false;
    return true;
}

static u8 unpremultiply(u8 value, u8 alpha) {
    if (alpha == 0) return 0;
    u32 straight = (u32(value) * 255 + alpha / 2) / alpha;
    return u8(straight > 255 ? 255 : straight);
}

bool write_screenshot(const Buffer* buffer, String path) {
    Channel_Order order;
    if (!channel_order(buffer, &order)) {
        log_error("screenshot: pixel format 0x% cannot be converted", buffer->format);
        return false;
    }
    const u8* pixels = buffer_pixels(buffer);
    if (!pixels) {
        log_error("screenshot: the buffer's memory is no longer there in full");
        return false;
    }
    FILE* file = fopen(temporary_c_string(path), "wb");
    if (!file) {
        log_error("screenshot: could not create %", path);
        return false;
    }
    s64 row_bytes = s64(buffer->width) * 4;
    u8* row = static_cast<u8*>(allocate(row_bytes, heap_allocator()));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    // libpng reports failures by jumping back here; nothing between holds a C++ object.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, u32(buffer->width), u32(buffer->height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        for (s32 y = 0; y < buffer->height; y += 1) {
            const u8* source = pixels + s64(y) * buffer->stride;
            for (s32 x = 0; x < buffer->width; x += 1) {
                const u8* pixel = source + s64(x) * 4;
                u8 alpha = order.alpha < 0 ? 255 : pixel[order.alpha];
                row[x * 4 + 0] = unpremultiply(pixel[order.red], alpha);
                row[x * 4 + 1] = unpremultiply(pixel[order.green], alpha);
                row[x * 4 + 2] = unpremultiply(pixel[order.blue], alpha);
                row[x * 4 + 3] = alpha;
            }
            png_write_row(png, row);
        }
        png_write_end(png, info);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    release(row, heap_allocator());
    if (fclose(file) != 0) written = false;
    if (!written) log_error("screenshot: could not write %", path);
    return written;
}

}  // namespace tessary
