// gpu-probe: brings the GPU path up on a real render node the way the program does (render
// node, GBM device, EGL on GBM, OpenGL 3.3 core without a surface, an ABGR8888 buffer object
// imported as an EGL image and drawn into through a framebuffer) and checks that a clear colour
// arrives in the buffer's memory, read back the way a compositor in the guest can: the exported
// descriptor imported into GBM and mapped. It also tells whether a plain mmap of the descriptor
// shows the frame, which on virgl it does only after such a map has fetched the pixels.
//
// Prints one line per step and ends with status 0 when every step worked; the first failure is
// fatal (status 255). Runs in the test guest of scripts/gpu-vm, where /dev/dri/renderD128 exists.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <errno.h>
#include <fcntl.h>
#include <gbm.h>
#include <linux/dma-buf.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tessary/base/base.h"

using namespace tessary;

namespace {

constexpr s32 WIDTH = 1200;
constexpr s32 HEIGHT = 720;
constexpr u32 ABGR8888 = 0x34324241;  // "AB24": R, G, B, A bytes in memory
constexpr u64 MOD_INVALID = 0x00FFFFFFFFFFFFFFull;
constexpr s32 FRAMES = 20;

// The clear colour as bytes; each differs from the others so a swapped channel shows.
constexpr u8 EXPECTED[4] = {51, 102, 204, 255};

// An OpenGL ES extension entry point that desktop GL headers do not declare.
using Egl_Image_Target_Texture_2D = void (*)(GLenum target, void* image);

struct Gl {
    PFNGLGETSTRINGPROC GetString;
    PFNGLGETERRORPROC GetError;
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLVIEWPORTPROC Viewport;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCLEARPROC Clear;
    PFNGLFINISHPROC Finish;
    Egl_Image_Target_Texture_2D EGLImageTargetTexture2DOES;
};

template <typename T>
T resolve(const char* name) {
    void (*address)() = eglGetProcAddress(name);
    if (!address) fatal("gpu-probe: % is not available\n", name);
    return reinterpret_cast<T>(address);
}

Gl load_gl() {
    Gl gl;
    gl.GetString = resolve<PFNGLGETSTRINGPROC>("glGetString");
    gl.GetError = resolve<PFNGLGETERRORPROC>("glGetError");
    gl.GenTextures = resolve<PFNGLGENTEXTURESPROC>("glGenTextures");
    gl.BindTexture = resolve<PFNGLBINDTEXTUREPROC>("glBindTexture");
    gl.GenFramebuffers = resolve<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    gl.BindFramebuffer = resolve<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    gl.FramebufferTexture2D = resolve<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    gl.CheckFramebufferStatus = resolve<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
    gl.Viewport = resolve<PFNGLVIEWPORTPROC>("glViewport");
    gl.ClearColor = resolve<PFNGLCLEARCOLORPROC>("glClearColor");
    gl.Clear = resolve<PFNGLCLEARPROC>("glClear");
    gl.Finish = resolve<PFNGLFINISHPROC>("glFinish");
    gl.EGLImageTargetTexture2DOES =
        resolve<Egl_Image_Target_Texture_2D>("glEGLImageTargetTexture2DOES");
    return gl;
}

bool has_extension(const char* list, const char* name) {
    if (!list) return false;
    s64 n = c_string_length(name);
    for (const char* p = strstr(list, name); p; p = strstr(p + 1, name)) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[n] == ' ' || p[n] == 0;
        if (starts && ends) return true;
    }
    return false;
}

// What a compositor built on this EGL would advertise for ABGR8888: the single-plane modifiers
// the driver reports, or only the implicit one when it reports none.
s32 advertised_modifiers(EGLDisplay display, gbm_device* device, u64* modifiers, s32 capacity) {
    auto query = reinterpret_cast<PFNEGLQUERYDMABUFMODIFIERSEXTPROC>(
        eglGetProcAddress("eglQueryDmaBufModifiersEXT"));
    EGLuint64KHR reported[64];
    EGLint count = 0;
    if (query) query(display, EGLint(ABGR8888), 64, reported, nullptr, &count);
    s32 usable = 0;
    for (EGLint i = 0; i < count && usable < capacity; i += 1) {
        if (gbm_device_get_format_modifier_plane_count(device, ABGR8888, reported[i]) == 1) {
            modifiers[usable] = reported[i];
            usable += 1;
        }
    }
    if (usable == 0) {
        modifiers[0] = MOD_INVALID;
        usable = 1;
    }
    return usable;
}

// The modifier-aware creation with what was advertised first, as the program does; the implicit
// layout when that fails because the implicit modifier is the only one on offer or because the
// driver has no modifier-aware creation (ENOSYS).
gbm_bo* create_buffer_object(gbm_device* device, const u64* modifiers, s32 count, bool* implicit) {
    errno = 0;
    gbm_bo* bo = gbm_bo_create_with_modifiers2(device, WIDTH, HEIGHT, ABGR8888, modifiers, u32(count),
                                               GBM_BO_USE_RENDERING);
    if (bo) {
        *implicit = gbm_bo_get_modifier(bo) == MOD_INVALID;
        return bo;
    }
    s32 error = errno;
    bool only_implicit = true;
    for (s32 i = 0; i < count; i += 1) only_implicit = only_implicit && modifiers[i] == MOD_INVALID;
    if (error != ENOSYS && !only_implicit) fatal("failed to create gbm buffer object\n");
    if (only_implicit) log_info("gpu-probe: only the implicit modifier is advertised");
    log_info("gpu-probe: gbm_bo_create_with_modifiers2 fails with errno % (%), so gbm_bo_create", error,
             strerror(error));
    *implicit = true;
    bo = gbm_bo_create(device, WIDTH, HEIGHT, ABGR8888, GBM_BO_USE_RENDERING);
    if (!bo) fatal("failed to create gbm buffer object\n");
    return bo;
}

struct Pixel_Check {
    s32 wrong;
    u8 first_wrong[4];
};

// Samples the corners, the centre and a spread of points; the clear covers every pixel.
Pixel_Check check_pixels(const u8* pixels, u32 stride) {
    Pixel_Check check = {};
    const s32 points[][2] = {{0, 0}, {WIDTH - 1, 0}, {0, HEIGHT - 1}, {WIDTH - 1, HEIGHT - 1},
                             {WIDTH / 2, HEIGHT / 2}, {17, 611}, {1033, 5}, {600, 719}};
    for (auto& p : points) {
        const u8* pixel = pixels + u64(p[1]) * stride + u64(p[0]) * 4;
        bool same = true;
        for (s32 c = 0; c < 4; c += 1) {
            s32 difference = s32(pixel[c]) - s32(EXPECTED[c]);
            if (difference < -1 || difference > 1) same = false;
        }
        if (!same) {
            if (check.wrong == 0) memcpy(check.first_wrong, pixel, 4);
            check.wrong += 1;
        }
    }
    return check;
}

// What a compositor that only maps the descriptor would see.
bool plain_mapping_shows_frame(s32 dmabuf, u32 offset, u32 stride) {
    u64 size = u64(offset) + u64(stride) * HEIGHT;
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, dmabuf, 0);
    if (mapped == MAP_FAILED) fatal("gpu-probe: the dmabuf cannot be mapped: %\n", errno);
    dma_buf_sync sync = {DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
    ioctl(dmabuf, DMA_BUF_IOCTL_SYNC, &sync);
    Pixel_Check check = check_pixels(static_cast<const u8*>(mapped) + offset, stride);
    sync.flags = DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ;
    ioctl(dmabuf, DMA_BUF_IOCTL_SYNC, &sync);
    munmap(mapped, size);
    return check.wrong == 0;
}

}  // namespace

int main() {
    s32 fd = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
    if (fd < 0) fatal("could not open /dev/dri/renderD128: %\n", errno);
    gbm_device* device = gbm_create_device(fd);
    if (!device) fatal("could not create the gbm device\n");
    log_info("gpu-probe: gbm device on the render node, backend %", gbm_device_get_backend_name(device));

    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, device, nullptr);
    EGLint major = 0, minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) fatal("could not initialize egl");
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) fatal("could not bind opengl through egl");
    const char* egl_extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!has_extension(egl_extensions, "EGL_EXT_image_dma_buf_import")) {
        fatal("gpu-probe: EGL_EXT_image_dma_buf_import is missing\n");
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) fatal("gpu-probe: no opengl 3.3 core context: %\n", eglGetError());
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        fatal("gpu-probe: the context cannot be made current without a surface: %\n", eglGetError());
    }
    Gl gl = load_gl();
    log_info("gpu-probe: egl %.% on gbm, opengl % on %", major, minor,
             reinterpret_cast<const char*>(gl.GetString(GL_VERSION)),
             reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)));

    u64 modifiers[64];
    s32 modifier_count = advertised_modifiers(display, device, modifiers, 64);
    // Whether a compositor's offer of the linear layout reaches the modifier-aware creation.
    log_info("gpu-probe: gbm counts % plane(s) for the linear modifier",
             gbm_device_get_format_modifier_plane_count(device, ABGR8888, 0));
    bool implicit = false;
    gbm_bo* bo = create_buffer_object(device, modifiers, modifier_count, &implicit);
    s32 planes = gbm_bo_get_plane_count(bo);
    if (planes != 1) fatal("gpu-probe: the buffer has % planes\n", planes);
    u64 modifier = implicit ? MOD_INVALID : gbm_bo_get_modifier(bo);  // as a compositor is told
    s32 dmabuf = gbm_bo_get_fd_for_plane(bo, 0);
    if (dmabuf < 0) fatal("gpu-probe: the buffer cannot be exported as a dmabuf\n");
    u32 offset = gbm_bo_get_offset(bo, 0);
    u32 stride = gbm_bo_get_stride_for_plane(bo, 0);
    if (implicit) {
        log_info("gpu-probe: buffer object %x%, stride %, offset %, implicit modifier", WIDTH, HEIGHT,
                 stride, offset);
    } else {
        log_info("gpu-probe: buffer object %x%, stride %, offset %, modifier %", WIDTH, HEIGHT,
                 stride, offset, modifier);
    }

    EGLAttrib image_attributes[20] = {
        EGL_WIDTH, WIDTH, EGL_HEIGHT, HEIGHT, EGL_LINUX_DRM_FOURCC_EXT, ABGR8888,
        EGL_DMA_BUF_PLANE0_FD_EXT, dmabuf, EGL_DMA_BUF_PLANE0_OFFSET_EXT, offset,
        EGL_DMA_BUF_PLANE0_PITCH_EXT, stride, EGL_NONE};
    if (!implicit) {
        image_attributes[12] = EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT;
        image_attributes[13] = EGLAttrib(modifier & 0xFFFFFFFF);
        image_attributes[14] = EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT;
        image_attributes[15] = EGLAttrib(modifier >> 32);
        image_attributes[16] = EGL_NONE;
    }
    EGLImage image =
        eglCreateImage(display, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, image_attributes);
    if (image == EGL_NO_IMAGE) fatal("failed to create frame buffer: %\n", eglGetError());

    GLuint texture = 0, fbo = 0;
    gl.GenTextures(1, &texture);
    gl.GenFramebuffers(1, &fbo);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.EGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        fatal("gpu-probe: the framebuffer is incomplete: status %\n", status);
    }

    // Dark frames first, the checked colour last, so a stale buffer cannot pass.
    gl.Viewport(0, 0, WIDTH, HEIGHT);
    f64 started = seconds_since_start();
    for (s32 frame = 0; frame < FRAMES; frame += 1) {
        bool last = frame == FRAMES - 1;
        gl.ClearColor(last ? EXPECTED[0] / 255.0f : 0, last ? EXPECTED[1] / 255.0f : 0,
                      last ? EXPECTED[2] / 255.0f : f32(frame) / FRAMES, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Finish();
    }
    f64 per_frame = (seconds_since_start() - started) * 1000.0 / FRAMES;
    if (GLenum error = gl.GetError(); error != GL_NO_ERROR) fatal("gpu-probe: opengl error %\n", error);
    log_info("gpu-probe: % cleared frames, % ms per frame", FRAMES, s64(per_frame * 10 + 0.5) / 10.0);

    // A compositor in this guest reads a client's frame by importing the descriptor and mapping
    // it: on virgl the map fetches the host's pixels into the guest's copy of the buffer.
    bool stale_before = !plain_mapping_shows_frame(dmabuf, offset, stride);
    gbm_import_fd_data import = {dmabuf, WIDTH, HEIGHT, stride, ABGR8888};
    gbm_bo* imported = gbm_bo_import(device, GBM_BO_IMPORT_FD, &import, GBM_BO_USE_RENDERING);
    if (!imported) fatal("gpu-probe: the dmabuf cannot be imported into gbm: %\n", errno);
    u32 map_stride = 0;
    void* map_data = nullptr;
    void* pixels =
        gbm_bo_map(imported, 0, 0, WIDTH, HEIGHT, GBM_BO_TRANSFER_READ, &map_stride, &map_data);
    if (!pixels) fatal("gpu-probe: gbm_bo_map failed: %\n", errno);
    Pixel_Check check = check_pixels(static_cast<const u8*>(pixels), map_stride);
    gbm_bo_unmap(imported, map_data);
    if (check.wrong > 0) {
        fatal("gpu-probe: the imported buffer shows % % % % at % of 8 points, expected % % % %\n",
              check.first_wrong[0], check.first_wrong[1], check.first_wrong[2], check.first_wrong[3],
              check.wrong, EXPECTED[0], EXPECTED[1], EXPECTED[2], EXPECTED[3]);
    }
    log_info("gpu-probe: ok: the imported and mapped buffer shows the clear colour");
    bool fresh_after = plain_mapping_shows_frame(dmabuf, offset, stride);
    log_info("gpu-probe: a plain mmap of the dmabuf shows % before that map and % after it",
             stale_before ? "stale memory" : "the frame", fresh_after ? "the frame" : "stale memory");
    return 0;
}
