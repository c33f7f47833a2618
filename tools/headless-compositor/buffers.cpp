// Buffers: wl_shm pools and their buffers, and linux-dmabuf buffers made from any descriptor
// that can be mapped (the software tests pass memory-backed ones). Pixels are read in place
// when a screenshot is taken; the compositor holds the committed buffer until the next commit
// replaces it, so the client does not draw into it meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <gbm.h>
#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tools/headless-compositor/headless.h"

namespace tessary {

enum Shm_Error : u32 { INVALID_FORMAT = 0, INVALID_STRIDE = 1, INVALID_FD = 2 };
// Unscoped enumerators share the namespace with Shm_Error, so the format code here is named
// PARAMS_INVALID_FORMAT to avoid clashing with INVALID_FORMAT. These values are the codes that
// check_params and handle_buffer_params_request post.
enum Params_Error : u32 {
    ALREADY_USED = 0,
    PLANE_IDX = 1,
    PLANE_SET = 2,
    INCOMPLETE = 3,
    PARAMS_INVALID_FORMAT = 4,
    INVALID_DIMENSIONS = 5,
    OUT_OF_BOUNDS = 6,
};

// Sends one format event for each entry of options.shm_formats, in that order.
// handle_shm_pool_request checks create_buffer against the same list, so a client can only use a
// format it was told about.
void announce_shm_formats(Headless* headless, Headless_Client* client, u32 shm_id) {
    for (u32 format : headless->options.shm_formats) {
        send_event(headless, client, shm_id, Wl_Shm_Event_Format{.format = Wl_Shm_Format(format)});
    }
}

// Pools are reference counted. The pool object itself holds one reference from creation, and each
// shm buffer made from it adds one. The memory is unmapped and the descriptor closed only when the
// last of these is dropped, so destroying the pool object while its buffers live leaves their
// pixels readable.
void release_pool(Shm_Pool* pool) {
    pool->references -= 1;
    if (pool->references > 0) return;
    munmap(pool->memory, size_t(pool->size));
    close(pool->fd);
    release(pool, heap_allocator());
}

// The destroyed flag is always set. While holders is above zero, the buffer's memory, descriptor
// and record all stay allocated, with only the flag recording the request. An INERT buffer owns no
// memory or descriptor, so only its record is released.
void destroy_buffer(Headless*, Buffer* buffer) {
    buffer->destroyed = true;
    if (buffer->holders > 0) return;
    if (buffer->kind == Buffer_Kind::SHM) release_pool(buffer->pool);
    if (buffer->kind == Buffer_Kind::DMABUF) {
        if (buffer->imported) gbm_bo_destroy(buffer->imported);
        munmap(buffer->mapping, size_t(buffer->mapping_size));
        close(buffer->fd);
    }
    release(buffer, heap_allocator());
}

// The size of what a descriptor refers to, or -1 when it cannot say (pipes, sockets).
static s64 descriptor_size(s32 fd) {
    // Regular files, memfds included, report their size through fstat. For other descriptors the
    // size is taken as the end offset, and this moves the descriptor's file offset to that end.
    struct stat file;
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) return s64(file.st_size);
    off_t end = lseek(fd, 0, SEEK_END);  // dmabufs answer this one
    return end < 0 ? -1 : s64(end);
}

// Computes the byte just past the last row in 64 bits. For example, offset 0 with stride 4096 and
// height 768 gives 3145728, and the memory must reach at least that. An unknown size of -1 never
// reaches it, so such a buffer counts as unreadable.
static bool memory_in_full(const Buffer* buffer) {
    s64 end = buffer->offset + s64(buffer->stride) * buffer->height;
    switch (buffer->kind) {
        // The client may have shrunk the file since: reading past its end would fault.
        case Buffer_Kind::SHM: return descriptor_size(buffer->pool->fd) >= end && buffer->pool->size >= end;
        case Buffer_Kind::DMABUF: return descriptor_size(buffer->fd) >= end;
        case Buffer_Kind::INERT: return false;
    }
    return false;
}

// Opens the render node at most once per Headless. render_node_tried stays set after a failure, so
// later calls return the cached device or null without retrying. The descriptor stays open while
// the device exists and is closed only when device creation fails.
static gbm_device* render_node_gbm(Headless* headless) {
    if (!headless->render_node_tried) {
        headless->render_node_tried = true;
        s32 fd = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
        if (fd != -1) {
            headless->gbm = gbm_create_device(fd);
            if (!headless->gbm) close(fd);
        }
    }
    return headless->gbm;
}

// An import without a modifier and with a zero offset uses the plain FD import, which has no
// offset field. Anything else uses the modifier form, which carries both. The format is always
// ABGR8888, the only one check_params accepts. A null result makes read_buffer_pixels fall back to
// the plain mapping.
static gbm_bo* import_into_gbm(gbm_device* device, const Buffer* buffer) {
    if (buffer->modifier == DRM_FORMAT_MOD_INVALID && buffer->offset == 0) {
        gbm_import_fd_data data = {buffer->fd, u32(buffer->width), u32(buffer->height), u32(buffer->stride),
                                   DRM_FORMAT_ABGR8888};
        return gbm_bo_import(device, GBM_BO_IMPORT_FD, &data, GBM_BO_USE_RENDERING);
    }
    gbm_import_fd_modifier_data data = {};
    data.width = u32(buffer->width);
    data.height = u32(buffer->height);
    data.format = DRM_FORMAT_ABGR8888;
    data.num_fds = 1;
    data.fds[0] = buffer->fd;
    data.strides[0] = buffer->stride;
    data.offsets[0] = s32(buffer->offset);
    data.modifier = buffer->modifier;
    return gbm_bo_import(device, GBM_BO_IMPORT_FD_MODIFIER, &data, GBM_BO_USE_RENDERING);
}

// A dmabuf of a virtual GPU (virgl) holds in the guest's pages what was last fetched from the
// host, so its plain mapping can show an old frame; a map through GBM on the render node fetches
// the current one. Memory-backed descriptors (the tests pass memfds) and machines without a
// render node read the plain mapping, inside the dmabuf's CPU-access bracket where there is one.
Buffer_Pixels read_buffer_pixels(Headless* headless, Buffer* buffer) {
    // data stays null when the memory does not cover the buffer, and callers treat that as nothing
    // to read. The buffer is recorded so that finish_reading_pixels can find its descriptor and
    // GBM object.
    Buffer_Pixels pixels = {.buffer = buffer};
    if (!memory_in_full(buffer)) return pixels;
    // Shm buffers are read straight from the pool mapping at read time. Because pool->memory is
    // taken now, this still works after a resize has moved the mapping.
    if (buffer->kind == Buffer_Kind::SHM) {
        pixels.data = buffer->pool->memory + buffer->offset;
        pixels.stride = buffer->stride;
        return pixels;
    }
    // The sync ioctl fails on descriptors that are not dmabufs, such as memfds. synced therefore
    // also decides whether GBM is tried at all, and whether finish_reading_pixels must end the
    // bracket.
    dma_buf_sync sync = {DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
    pixels.synced = ioctl(buffer->fd, DMA_BUF_IOCTL_SYNC, &sync) == 0;
    if (pixels.synced) {  // a real dmabuf
        gbm_device* device = render_node_gbm(headless);
        // The import is done once per buffer and then cached in buffer->imported. destroy_buffer
        // frees it.
        if (device && !buffer->imported) buffer->imported = import_into_gbm(device, buffer);
        if (buffer->imported) {
            u32 stride = 0;
            // GBM reports its own stride for the mapped region, which may differ from the
            // client's. Readers must therefore step rows by pixels.stride, not buffer->stride.
            void* data = gbm_bo_map(buffer->imported, 0, 0, u32(buffer->width), u32(buffer->height),
                                    GBM_BO_TRANSFER_READ, &stride, &pixels.gbm_map);
            if (data) {
                pixels.data = static_cast<const u8*>(data);
                pixels.stride = stride;
                return pixels;
            }
            // gbm_bo_map may have written the handle before failing. Clearing it keeps
            // finish_reading_pixels from unmapping something that was never mapped.
            pixels.gbm_map = nullptr;
        }
    }
    // This is the fallback, and it is still inside the sync bracket when the ioctl succeeded.
    pixels.data = buffer->mapping + buffer->offset;
    pixels.stride = buffer->stride;
    return pixels;
}

// Each successful read must be followed by one call here. It undoes the steps in reverse: first
// the GBM map, then the CPU-access bracket. Zeroing the struct makes a repeated call do nothing.
void finish_reading_pixels(Buffer_Pixels* pixels) {
    const Buffer* buffer = pixels->buffer;
    if (pixels->gbm_map) gbm_bo_unmap(buffer->imported, pixels->gbm_map);
    if (pixels->synced) {
        dma_buf_sync sync = {DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
        ioctl(buffer->fd, DMA_BUF_IOCTL_SYNC, &sync);
    }
    *pixels = {};
}

// The pool takes over the client's descriptor. Each rejection closes it, and on success it stays
// open until release_pool. A size of zero or less is refused before mmap, which cannot map zero
// bytes.
void handle_shm_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    const auto* create = request_as<Wl_Shm_Request_Create_Pool>(request);
    if (!create) return;
    if (create->size <= 0) {
        close(create->fd);
        post_error(headless, client, request.object_id, INVALID_STRIDE, "invalid pool size %", create->size);
        return;
    }
    // The mapping is shared and read-only. The compositor sees what the client draws but never
    // writes into it.
    void* memory = mmap(nullptr, size_t(create->size), PROT_READ, MAP_SHARED, create->fd, 0);
    if (memory == MAP_FAILED) {
        close(create->fd);
        post_error(headless, client, request.object_id, INVALID_FD, "could not map the pool's descriptor");
        return;
    }
    // The count starts at 1, which is the reference held by the pool object.
    auto* pool = allocate_zeroed<Shm_Pool>(1, heap_allocator());
    *pool = {create->fd, static_cast<u8*>(memory), create->size, 1};
    // handle_message has already made the new id live before dispatch, so this lookup finds its
    // slot.
    find_object(client, create->id)->data = pool;
}

void handle_shm_pool_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    auto* pool = static_cast<Shm_Pool*>(request.object->data);
    // Destroying the pool object drops only its own reference. Buffers made from the pool keep the
    // memory mapped.
    if (request_as<Wl_Shm_Pool_Request_Destroy>(request)) {
        release_pool(pool);
    } else if (const auto* resize = request_as<Wl_Shm_Pool_Request_Resize>(request)) {
        // Only growing is allowed. The mapping may move under MREMAP_MAYMOVE, but buffers reach it
        // through pool->memory at read time, so they follow the move.
        if (resize->size < pool->size) {
            post_error(headless, client, request.object_id, INVALID_STRIDE, "shrinking a pool (% to %) is not allowed",
                       pool->size, resize->size);
            return;
        }
        void* memory = mremap(pool->memory, size_t(pool->size), size_t(resize->size), MREMAP_MAYMOVE);
        if (memory == MAP_FAILED) {
            post_error(headless, client, request.object_id, INVALID_FD, "could not map the pool at % bytes", resize->size);
            return;
        }
        pool->memory = static_cast<u8*>(memory);
        pool->size = resize->size;
    } else if (const auto* create = request_as<Wl_Shm_Pool_Request_Create_Buffer>(request)) {
        bool offered = false;
        for (u32 format : headless->options.shm_formats) offered |= format == u32(create->format);
        if (!offered) {
            post_error(headless, client, request.object_id, INVALID_FORMAT, "invalid format 0x%", u32(create->format));
            return;
        }
        // The end is computed in 64 bits so that stride times height cannot overflow. For example,
        // width 100 needs a stride of at least 400; with height 50 and offset 0, the pool must
        // hold at least 20000 bytes.
        s64 end = s64(create->offset) + s64(create->stride) * create->height;
        if (create->offset < 0 || create->width <= 0 || create->height <= 0 || create->stride < s64(create->width) * 4 ||
            end > pool->size) {
            post_error(headless, client, request.object_id, INVALID_STRIDE, "invalid width, height or stride (%x%, %)",
                       create->width, create->height, create->stride);
            return;
        }
        auto* buffer = allocate_zeroed<Buffer>(1, heap_allocator());
        *buffer = {.client = client, .id = create->id, .kind = Buffer_Kind::SHM, .pool = pool, .offset = create->offset,
                   .fd = -1, .width = create->width, .height = create->height, .stride = create->stride,
                   .format = u32(create->format)};
        // This reference is dropped by destroy_buffer once the buffer is freed.
        pool->references += 1;
        find_object(client, create->id)->data = buffer;
    }
}

void handle_buffer_request(const Request& request) {
    if (request_as<Wl_Buffer_Request_Destroy>(request)) {
        destroy_buffer(request.headless, static_cast<Buffer*>(request.object->data));
    }
}

// --- linux-dmabuf

void prepare_dmabuf_table(Headless* headless) {
    // Builds the feedback format table with one 16-byte entry (format, padding, modifier) per
    // advertised modifier, all in ABGR8888. An entry's position equals its index in
    // options.dmabuf_modifiers, and send_feedback's tranche indices depend on that.
    headless->dmabuf_table_fd = memfd_create("tessary-dmabuf-formats", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (headless->dmabuf_table_fd == -1) fatal("could not create the dmabuf format table: %", errno);
    for (u64 modifier : headless->options.dmabuf_modifiers) {
        struct {
            u32 format, padding;
            u64 modifier;
        } entry = {DRM_FORMAT_ABGR8888, 0, modifier};
        if (write(headless->dmabuf_table_fd, &entry, sizeof entry) != sizeof entry) {
            fatal("could not write the dmabuf format table: %", errno);
        }
        headless->dmabuf_table_size += sizeof entry;
    }
    // The seals make the table immutable for every process that receives the descriptor.
    fcntl(headless->dmabuf_table_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
}

// Version 1 and 2 clients get only the format event. Version 3 clients also get one modifier event
// per advertised modifier, split into 32-bit halves; for example, (1 << 32) | 2 is sent as hi 1,
// lo 2. Version 4 and later get nothing here.
void announce_dmabuf_formats(Headless* headless, Headless_Client* client, u32 dmabuf_id, u32 version) {
    if (version >= 4) return;  // those clients ask for feedback instead
    send_event(headless, client, dmabuf_id, Zwp_Linux_Dmabuf_V1_Event_Format{.format = DRM_FORMAT_ABGR8888});
    if (version < 3) return;
    for (u64 modifier : headless->options.dmabuf_modifiers) {
        send_event(headless, client, dmabuf_id,
                   Zwp_Linux_Dmabuf_V1_Event_Modifier{.format = DRM_FORMAT_ABGR8888, .modifier_hi = u32(modifier >> 32),
                                                      .modifier_lo = u32(modifier)});
    }
}

// Events go out in the order table, main device, one tranche (target, formats, flags, tranche
// done), and then done.
static void send_feedback(Headless* headless, Headless_Client* client, u32 id) {
    // There is no device: the main device is dev_t 0, and one tranche lists every entry.
    u64 device = 0;
    View<u8> device_bytes = {sizeof device, reinterpret_cast<u8*>(&device)};
    u16 indices[256];
    // The indices array has room for only 256 entries, so any modifiers beyond that are left out
    // of the tranche.
    s64 count = headless->options.dmabuf_modifiers.count < 256 ? headless->options.dmabuf_modifiers.count : 256;
    for (s64 i = 0; i < count; i += 1) indices[i] = u16(i);
    send_event(headless, client, id,
               Zwp_Linux_Dmabuf_Feedback_V1_Event_Format_Table{.fd = headless->dmabuf_table_fd,
                                                               .size = headless->dmabuf_table_size});
    send_event(headless, client, id, Zwp_Linux_Dmabuf_Feedback_V1_Event_Main_Device{.device = device_bytes});
    send_event(headless, client, id, Zwp_Linux_Dmabuf_Feedback_V1_Event_Tranche_Target_Device{.device = device_bytes});
    send_event(headless, client, id,
               Zwp_Linux_Dmabuf_Feedback_V1_Event_Tranche_Formats{
                   .indices = {count * s64(sizeof(u16)), reinterpret_cast<u8*>(indices)}});
    send_event(headless, client, id, Zwp_Linux_Dmabuf_Feedback_V1_Event_Tranche_Flags{.flags = 0});
    send_event(headless, client, id, Zwp_Linux_Dmabuf_Feedback_V1_Event_Tranche_Done{});
    send_event(headless, client, id, Zwp_Linux_Dmabuf_Feedback_V1_Event_Done{});
}

// A new params object starts with fd -1, meaning plane 0 has not been added; check_params tests
// exactly that. Feedback objects carry no record and are answered at once.
void handle_dmabuf_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    if (const auto* create = request_as<Zwp_Linux_Dmabuf_V1_Request_Create_Params>(request)) {
        auto* params = allocate_zeroed<Buffer_Params>(1, heap_allocator());
        params->fd = -1;
        find_object(client, create->params_id)->data = params;
    } else if (const auto* feedback = request_as<Zwp_Linux_Dmabuf_V1_Request_Get_Default_Feedback>(request)) {
        send_feedback(headless, client, feedback->id);
    } else if (const auto* surface_feedback = request_as<Zwp_Linux_Dmabuf_V1_Request_Get_Surface_Feedback>(request)) {
        // When the surface argument is wrong, expect_object has already posted the error, so no
        // feedback is sent.
        if (expect_object(headless, client, surface_feedback->surface, Interface_Id::WL_SURFACE)) {
            send_feedback(headless, client, surface_feedback->id);
        }
    }
}

// Feedback has only a destroy request, and handle_message removes the object through
// is_destructor.
void handle_dmabuf_feedback_request(const Request&) {}

// Closes the plane-0 descriptor only while the params still own it. import_dmabuf sets fd to -1
// once the buffer has taken it.
void destroy_buffer_params(Buffer_Params* params) {
    if (params->fd != -1) close(params->fd);
    release(params, heap_allocator());
}

// Maps the first plane; null when the descriptor cannot back a buffer of that size.
static Buffer* import_dmabuf(Headless* headless, Headless_Client* client, Buffer_Params* params, s32 width, s32 height) {
    bool advertised = false;
    for (u64 modifier : headless->options.dmabuf_modifiers) advertised |= modifier == params->modifier;
    if (!advertised || params->planes != 1 || headless->faults.fail_dmabuf_imports) return nullptr;
    s64 end = s64(params->offset) + s64(params->stride) * height;
    s64 size = descriptor_size(params->fd);
    // When the descriptor size is unknown (-1) or smaller than end, end bytes are mapped, and a
    // failed mmap reports the problem.
    if (size < end) size = end;  // unknown size: the mapping itself must succeed
    void* mapping = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, params->fd, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto* buffer = allocate_zeroed<Buffer>(1, heap_allocator());
    *buffer = {.client = client, .kind = Buffer_Kind::DMABUF, .offset = params->offset, .fd = params->fd,
               .mapping = static_cast<u8*>(mapping), .mapping_size = size, .width = width, .height = height,
               .stride = s32(params->stride), .format = DRM_FORMAT_ABGR8888, .modifier = params->modifier};
    // The descriptor now belongs to the buffer. Clearing it here keeps destroy_buffer_params from
    // closing it too.
    params->fd = -1;
    return buffer;
}

// used is set before the other checks, so even a create that fails consumes the params object and
// a second create gets ALREADY_USED. For example, width 64 needs a stride of at least 256, and
// with height 64 and offset 0 the descriptor must hold 16384 bytes.
static bool check_params(const Request& request, Buffer_Params* params, s32 width, s32 height, u32 format) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    if (params->used) {
        post_error(headless, client, request.object_id, ALREADY_USED, "the params object was already used");
        return false;
    }
    params->used = true;
    if (params->fd == -1) {
        post_error(headless, client, request.object_id, INCOMPLETE, "no plane 0 was added");
        return false;
    }
    if (format != DRM_FORMAT_ABGR8888) {
        post_error(headless, client, request.object_id, PARAMS_INVALID_FORMAT, "format 0x% is not supported", format);
        return false;
    }
    if (width <= 0 || height <= 0) {
        post_error(headless, client, request.object_id, INVALID_DIMENSIONS, "invalid size %x%", width, height);
        return false;
    }
    s64 end = s64(params->offset) + s64(params->stride) * height;
    s64 size = descriptor_size(params->fd);
    // A descriptor of unknown size (-1) skips the bounds check. Only the stride is checked here,
    // and import_dmabuf's mmap decides the rest.
    if (s64(params->stride) < s64(width) * 4 || (size >= 0 && end > size)) {
        post_error(headless, client, request.object_id, OUT_OF_BOUNDS, "plane 0 does not fit its descriptor");
        return false;
    }
    return true;
}

void handle_buffer_params_request(const Request& request) {
    Headless* headless = request.headless;
    Headless_Client* client = request.client;
    auto* params = static_cast<Buffer_Params*>(request.object->data);
    if (request_as<Zwp_Linux_Buffer_Params_V1_Request_Destroy>(request)) {
        destroy_buffer_params(params);
    } else if (const auto* add = request_as<Zwp_Linux_Buffer_Params_V1_Request_Add>(request)) {
        // Every rejection closes the incoming descriptor, because the params object takes
        // ownership only of an accepted plane 0.
        if (params->used) {
            close(add->fd);
            post_error(headless, client, request.object_id, ALREADY_USED, "the params object was already used");
        } else if (add->plane_idx > 3) {
            close(add->fd);
            post_error(headless, client, request.object_id, PLANE_IDX, "plane index % is out of bounds", add->plane_idx);
        } else if (params->planes & (1u << add->plane_idx)) {
            close(add->fd);
            post_error(headless, client, request.object_id, PLANE_SET, "plane % was already set", add->plane_idx);
        } else {
            // Ignored planes are still marked. This lets a duplicate index be caught, and makes
            // planes differ from 1 so that import_dmabuf refuses a multi-plane buffer.
            params->planes |= 1u << add->plane_idx;
            if (add->plane_idx != 0) {
                close(add->fd);  // only single-plane buffers are imported
                return;
            }
            params->fd = add->fd;
            params->offset = add->offset;
            params->stride = add->stride;
            params->modifier = (u64(add->modifier_hi) << 32) | add->modifier_lo;
        }
    } else if (const auto* create = request_as<Zwp_Linux_Buffer_Params_V1_Request_Create>(request)) {
        // A successful create gets a fresh server-side id, announced in the created event. A
        // failed import sends failed and creates no object.
        if (!check_params(request, params, create->width, create->height, create->format)) return;
        Buffer* buffer = import_dmabuf(headless, client, params, create->width, create->height);
        if (!buffer) {
            send_event(headless, client, request.object_id, Zwp_Linux_Buffer_Params_V1_Event_Failed{});
            return;
        }
        buffer->id = new_server_object(client, Interface_Id::WL_BUFFER, 1, buffer);
        send_event(headless, client, request.object_id, Zwp_Linux_Buffer_Params_V1_Event_Created{.buffer = buffer->id});
    } else if (const auto* immed = request_as<Zwp_Linux_Buffer_Params_V1_Request_Create_Immed>(request)) {
        // The client chose this id, and handle_message has already made it live. If the import
        // fails, an INERT record is attached so the id still has data. memory_in_full always
        // returns false for INERT, so such a buffer is never read.
        if (!check_params(request, params, immed->width, immed->height, immed->format)) return;
        Buffer* buffer = import_dmabuf(headless, client, params, immed->width, immed->height);
        if (!buffer) {
            // The id exists all the same; it shows nothing.
            buffer = allocate_zeroed<Buffer>(1, heap_allocator());
            *buffer = {.client = client, .kind = Buffer_Kind::INERT, .fd = -1, .width = immed->width, .height = immed->height};
            send_event(headless, client, request.object_id, Zwp_Linux_Buffer_Params_V1_Event_Failed{});
        }
        buffer->id = immed->buffer_id;
        find_object(client, immed->buffer_id)->data = buffer;
    }
}

}  // namespace tessary
