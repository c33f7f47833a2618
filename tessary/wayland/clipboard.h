// The clipboard and the primary selection: our text offered to other programs, and theirs
// pasted in, through wl_data_device_manager and, where the compositor offers it, the primary
// selection protocol.
//
// `update_clipboard` sees every event (the window's event handling passes them on);
// `pump_clipboard` runs at the start of every frame (begin_frame) and moves what it can through
// the pipes without ever blocking: the bytes of a paste as they arrive, and our text to the
// programs that asked for it. A paste that has ended is `pasted` for one frame. Text offered
// as UTF-8 under text/plain;charset=utf-8, text/plain and UTF8_STRING.
#pragma once

#include "tessary/base/base.h"

namespace tessary {

struct Wayland_Connection;
struct Wayland_Event;
struct Wayland_EGL_Window;

// A paste, or a copy, is cut to this many bytes; a frame reads at most the second figure.
inline constexpr s64 CLIPBOARD_LIMIT = 1 << 20;
inline constexpr s64 CLIPBOARD_BYTES_PER_FRAME = 1 << 18;
inline constexpr s64 CLIPBOARD_SENDS = 4;

enum class Selection : u8 { CLIPBOARD = 0, PRIMARY = 1 };

struct Clipboard_Offer {
    u32 id = 0;
    s32 text_type = -1;  // the best of the text types it offers; -1 when none
};

// Our text on its way to another program; `fd` -1 when the slot is free.
struct Clipboard_Send {
    s32 fd = -1;
    s64 written = 0;
    Selection selection = Selection::CLIPBOARD;
};

struct Clipboard {
    u32 device_ids[2] = {};              // per Selection
    Clipboard_Offer announced[2] = {};   // the offer announced last, before its selection event
    Clipboard_Offer selection[2] = {};   // what a paste would read
    u32 source_ids[2] = {};              // ours, while we hold the selection
    Array<char> copied[2] = {};          // the text we offer
    Clipboard_Send sends[CLIPBOARD_SENDS] = {};
    s32 paste_fd = -1;                   // -1 when no paste is under way
    Selection paste_from = Selection::CLIPBOARD;
    Array<char> paste_bytes = {};
    String pasted = {};                  // a paste that ended this frame
    u32 serial = 0;                      // of the last key or button: a selection is set with it
};

void update_clipboard(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event);
void pump_clipboard(Wayland_EGL_Window* window);

// Offers `text` (valid UTF-8) as the selection; false without a device to offer it through.
bool copy_to_clipboard(Wayland_Connection* connection, Wayland_EGL_Window* window, String text, Selection which);
// Starts reading the selection; false when there is no text to read or a paste is under way.
bool request_paste(Wayland_Connection* connection, Wayland_EGL_Window* window, Selection which);

}  // namespace tessary
