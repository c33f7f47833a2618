// The two render devices behind backend.h. backend.cpp picks one by `device_kind` and calls
// these; the rest of the program never learns which one runs.
//
// Both draw with the same OpenGL 3.3 core context into a texture per buffer, through a
// framebuffer flipped so that its memory holds the top row first. The GPU device shares that
// memory with the compositor as a linux-dmabuf; the software device reads each frame back into
// a wl_shm buffer before presenting.
#pragma once

#include "tessary/render/backend.h"
#include "tessary/render/damage.h"
#include "tessary/render/draw_list.h"
#include "tessary/wayland/window.h"

namespace tessary {

inline constexpr u32 FORMAT_ABGR8888 = 0x34324241;  // DRM fourcc "AB24": bytes R, G, B, A
// A buffer whose layout the driver and the compositor agree on without naming it.
inline constexpr u64 DRM_FORMAT_MOD_INVALID = 0x00FFFFFFFFFFFFFFull;

// ---- GPU device (gpu_device.cpp) ------------------------------------------------------------

// Render node, GBM device, EGL on GBM, the GL entry points and the dmabuf modifiers.
void init_gpu_device(Wayland_EGL_Backend* backend);
bool gpu_buffer_has_size(const Wayland_EGL_Buffer* buffer, s64 width, s64 height);
void create_gpu_buffer(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Wayland_EGL_Buffer* buffer);

// gbm_device_get_format_modifier_plane_count, or a stand-in where there is no GBM device.
using Modifier_Plane_Count = int (*)(gbm_device* device, u32 format, u64 modifier);

// The second round trip: the answers to the binds of the first (the dmabuf modifiers, the shm
// formats) arrive before its done. With `plane_count`, every ABGR8888 modifier announced that
// needs one plane is appended to `dmabuf_modifiers`, in the order announced (twice when
// announced twice); an implicit modifier (DRM_FORMAT_MOD_INVALID) counts as one plane.
void second_round_trip(Wayland_EGL_Backend* backend, Modifier_Plane_Count plane_count);

// The second round trip with GBM's plane counts; ends the program when no modifier is usable.
void collect_dmabuf_modifiers(Wayland_EGL_Backend* backend, Modifier_Plane_Count plane_count);

// When the driver cannot take a list of modifiers, a buffer with the implicit modifier is the
// way out, but only when the compositor offered it; otherwise this ends the program with a
// message naming the modifiers that were offered.
void require_implicit_modifier(const Wayland_EGL_Backend* backend);

struct Dmabuf_Plane {
    s32 fd;
    u32 offset;
    u32 stride;
    u64 modifier;
};

// Makes the plane the buffer's new wl_buffer (create_params, add, create_immed, destroy), maps
// it onto the surface, destroys the old wl_buffer and closes the descriptor.
void share_dmabuf(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Wayland_EGL_Buffer* buffer,
                  Dmabuf_Plane plane);

// ---- Software device (software_device.cpp) ---------------------------------------------------

// EGL on Mesa's surfaceless platform and the wl_shm format of the buffers.
void init_software_device(Wayland_EGL_Backend* backend);
void create_software_buffer(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Wayland_EGL_Buffer* buffer);
// Copies the rectangles just drawn into the buffer's shared memory, top row first; the rest of
// that memory still holds what the buffer showed before, as does its texture.
void read_back_software_buffer(const Wayland_EGL_Backend* backend, const Wayland_EGL_Buffer* buffer,
                               View<Damage_Rectangle> rectangles);

// ---- Shared by both (backend.cpp) -------------------------------------------------------------

// Gives the buffer a fresh wl_buffer id and clears `busy`; returns the old id (0 for none).
u32 renew_wl_buffer_id(Wayland_Connection* connection, Wayland_EGL_Buffer* buffer);
// After a new wl_buffer: the viewport destination or the buffer scale, then the old buffer's
// destruction.
void map_new_buffer(Wayland_EGL_Backend* backend, const Wayland_EGL_Window* window, u32 old_wl_buffer_id);

// Before presenting: the software device's read-back of the drawn rectangles; nothing for the
// GPU device, whose buffers are what the compositor reads.
void finish_frame(const Wayland_EGL_Backend* backend, const Wayland_EGL_Window* window,
                  View<Damage_Rectangle> rectangles);

// ---- TESSARY_DAMAGE=check (damage_check.cpp) ---------------------------------------------------

// After a frame drawn with damage and presented to the buffer: draws the frame whole into the
// same buffer and logs an error when a pixel differs, in the framebuffer or, on the software
// device, in the shared memory the compositor reads.
void check_damage(const Wayland_EGL_Backend* backend, const Wayland_EGL_Window* window, const Draw_List& list,
                  Vector4 clearing_color);

}  // namespace tessary
