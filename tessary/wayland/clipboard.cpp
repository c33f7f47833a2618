// The clipboard and the primary selection. Both protocols have the same shape (a device per
// seat, offers announced before the selection event that names one, sources we create to offer
// our text), so one code path serves both, indexed by `Selection`.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "tessary/wayland/clipboard.h"
#include "tessary/wayland/wayland.h"
#include "tessary/wayland/window.h"

namespace tessary {

// In order of preference.
static const String TEXT_TYPES[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};
// Keeps, per Selection index (0 clipboard, 1 primary), the compositor's offers and our own
// sources, and moves text through pipes without blocking. update_clipboard takes every event. It
// creates the seat's devices, records the serial of the last key or button, and follows each offer
// from its announcement to its selection event while noting the best text type it lists. It also
// answers send and cancelled events for our sources. copy_to_clipboard and request_paste start
// transfers, and pump_clipboard advances them each frame, up to CLIPBOARD_BYTES_PER_FRAME per
// transfer.
static constexpr s32 TEXT_TYPE_COUNT = 3;

// Server-made objects past this index are not taken: the table would grow without bound.
static constexpr u32 SERVER_OBJECTS = 65536;

// Returns the position of mime_type in TEXT_TYPES, so a lower result is a preferred type, and -1
// for any other type: "text/plain;charset=utf-8" gives 0 and "UTF8_STRING" gives 2.
static s32 text_type_index(String mime_type) {
    for (s32 i = 0; i < TEXT_TYPE_COUNT; i += 1) {
        if (mime_type == TEXT_TYPES[i]) return i;
    }
    return -1;
}

// Offers are objects the compositor makes; their events can only be read once their id is known.
static void register_offer(Wayland_Connection* connection, u32 id, Interface_Id interface_id) {
    // Computed before the check: for an id below FIRST_SERVER_OBJECT_ID the u32 subtraction wraps,
    // so both bounds are tested, and an id outside them goes to malformed_wayland_message, which
    // calls fatal.
    u32 index = id - FIRST_SERVER_OBJECT_ID;
    if (id < FIRST_SERVER_OBJECT_ID || index >= SERVER_OBJECTS) {
        malformed_wayland_message(id, &interface_id, 0);
    }
    Array<Interface_Id>* interfaces = &connection->server_object_interfaces;
    if (interfaces->allocator.kind == Allocator_Kind::NONE) interfaces->allocator = heap_allocator();
    // Grows only as far as index, so ids that arrive out of order still get their own slot.
    if (index >= interfaces->count) array_resize(interfaces, index + 1);
    interfaces->data[index] = interface_id;
}

// Id 0 means no offer is held; the destroy request differs by protocol.
static void destroy_offer(Wayland_Connection* connection, Selection which, u32 id) {
    if (id == 0) return;
    if (which == Selection::CLIPBOARD) {
        send_wayland_message(connection, id, Wl_Data_Offer_Request_Destroy{});
    } else {
        send_wayland_message(connection, id, Zwp_Primary_Selection_Offer_V1_Request_Destroy{});
    }
}

// Closes every transfer of that selection's text still under way, which frees its slot before the
// text behind its written offset is replaced.
static void end_sends(Clipboard* clipboard, Selection which) {
    for (Clipboard_Send& send : clipboard->sends) {
        if (send.fd == -1 || send.selection != which) continue;
        close(send.fd);
        send.fd = -1;
    }
}

// Clearing the id stops later send and cancelled events from matching this source; does nothing
// when no source is held.
static void destroy_source(Wayland_Connection* connection, Clipboard* clipboard, Selection which) {
    u32& id = clipboard->source_ids[s64(which)];
    if (id == 0) return;
    if (which == Selection::CLIPBOARD) {
        send_wayland_message(connection, id, Wl_Data_Source_Request_Destroy{});
    } else {
        send_wayland_message(connection, id, Zwp_Primary_Selection_Source_V1_Request_Destroy{});
    }
    id = 0;
    end_sends(clipboard, which);
}

// The pipe is made non-blocking so write_sends stops on a full pipe instead of stalling the frame;
// with all CLIPBOARD_SENDS (4) slots busy it is closed at once and that reader gets no text.
static void start_send(Clipboard* clipboard, Selection which, s32 fd) {
    for (Clipboard_Send& send : clipboard->sends) {
        if (send.fd != -1) continue;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        send = {fd, 0, which};
        return;
    }
    log_error("more than % programs are reading our selection at once, one is turned away", CLIPBOARD_SENDS);
    close(fd);
}

// Runs on every event and creates each device at most once, and only once the seat and that
// device's manager are bound; without the primary selection manager slot 1 stays 0 and copies to
// PRIMARY return false.
static void create_devices(Wayland_Connection* connection, Clipboard* clipboard) {
    if (connection->wl_seat_id == 0) return;
    if (clipboard->device_ids[0] == 0 && connection->wl_data_device_manager_id != 0) {
        clipboard->device_ids[0] = new_wayland_client_object(connection, Interface_Id::WL_DATA_DEVICE);
        send_wayland_message(connection, connection->wl_data_device_manager_id,
                             Wl_Data_Device_Manager_Request_Get_Data_Device{.id = clipboard->device_ids[0],
                                                                            .seat = connection->wl_seat_id});
    }
    if (clipboard->device_ids[1] == 0 && connection->zwp_primary_selection_device_manager_id != 0) {
        clipboard->device_ids[1] = new_wayland_client_object(connection, Interface_Id::ZWP_PRIMARY_SELECTION_DEVICE_V1);
        send_wayland_message(connection, connection->zwp_primary_selection_device_manager_id,
                             Zwp_Primary_Selection_Device_Manager_V1_Request_Get_Device{
                                 .id = clipboard->device_ids[1], .seat = connection->wl_seat_id});
    }
}

// Handles a data_offer event, which precedes the selection event naming it; the id is entered in
// the server object table first so the offer's own mime-type events can be decoded.
static void announce(Wayland_Connection* connection, Clipboard* clipboard, Selection which, u32 id,
                     Interface_Id interface_id) {
    register_offer(connection, id, interface_id);
    Clipboard_Offer& announced = clipboard->announced[s64(which)];
    // An offer announced and never made the selection (one dragged over us, say) is done with.
    if (announced.id != 0 && announced.id != clipboard->selection[s64(which)].id) {
        destroy_offer(connection, which, announced.id);
    }
    announced = {id, -1};
}

// Handles a selection event; id 0 means the selection is empty.
static void select(Wayland_Connection* connection, Clipboard* clipboard, Selection which, u32 id) {
    Clipboard_Offer& current = clipboard->selection[s64(which)];
    Clipboard_Offer& announced = clipboard->announced[s64(which)];
    if (current.id != 0 && current.id != id) destroy_offer(connection, which, current.id);
    // Only an offer announced earlier keeps its gathered text type; any other id is kept with
    // text_type -1, which request_paste refuses.
    if (id != 0 && id == announced.id) {
        current = announced;
    } else {
        current = {id, -1};
    }
    // Clearing the announced slot keeps a later announce from destroying the offer now in use.
    if (id == announced.id) announced = {};
}

// Keeps the most preferred text type seen for an offer: UTF8_STRING (2), then
// text/plain;charset=utf-8 (0), then text/plain (1) leaves 0.
static void offer_type(Clipboard* clipboard, u32 from, String mime_type) {
    s32 index = text_type_index(mime_type);
    if (index < 0) return;
    // Both arrays are searched because mime-type events may follow the selection event that moved
    // the offer out of announced.
    for (Clipboard_Offer* offers : {clipboard->announced, clipboard->selection}) {
        for (s64 i = 0; i < 2; i += 1) {
            Clipboard_Offer& offer = offers[i];
            if (offer.id == from && (offer.text_type < 0 || index < offer.text_type)) offer.text_type = index;
        }
    }
}

// Each branch acts only when the sender is one of our devices or sources, so events for other
// objects are ignored.
void update_clipboard(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event) {
    if (!event.something) return;
    Clipboard* clipboard = &window->clipboard;
    create_devices(connection, clipboard);
    u32 from = event.object_id;
    if (const auto* key = event_as<Wl_Keyboard_Event_Key>(event)) {
        // Kept for set_selection in copy_to_clipboard.
        clipboard->serial = key->serial;
    } else if (const auto* button = event_as<Wl_Pointer_Event_Button>(event)) {
        clipboard->serial = button->serial;
    } else if (const auto* offer = event_as<Wl_Data_Device_Event_Data_Offer>(event)) {
        if (from == clipboard->device_ids[0]) {
            announce(connection, clipboard, Selection::CLIPBOARD, offer->id, Interface_Id::WL_DATA_OFFER);
        }
    } else if (const auto* selection = event_as<Wl_Data_Device_Event_Selection>(event)) {
        if (from == clipboard->device_ids[0]) select(connection, clipboard, Selection::CLIPBOARD, selection->id);
    } else if (const auto* primary_offer = event_as<Zwp_Primary_Selection_Device_V1_Event_Data_Offer>(event)) {
        if (from == clipboard->device_ids[1]) {
            announce(connection, clipboard, Selection::PRIMARY, primary_offer->offer,
                     Interface_Id::ZWP_PRIMARY_SELECTION_OFFER_V1);
        }
    } else if (const auto* primary = event_as<Zwp_Primary_Selection_Device_V1_Event_Selection>(event)) {
        if (from == clipboard->device_ids[1]) select(connection, clipboard, Selection::PRIMARY, primary->id);
    } else if (const auto* type = event_as<Wl_Data_Offer_Event_Offer>(event)) {
        offer_type(clipboard, from, type->mime_type);
    } else if (const auto* primary_type = event_as<Zwp_Primary_Selection_Offer_V1_Event_Offer>(event)) {
        offer_type(clipboard, from, primary_type->mime_type);
    } else if (const auto* send = event_as<Wl_Data_Source_Event_Send>(event)) {
        if (from == clipboard->source_ids[0]) {
            start_send(clipboard, Selection::CLIPBOARD, send->fd);
        } else {
            // A send for a source we no longer hold still carries a descriptor; closing it keeps
            // it from leaking and gives that reader no data.
            close(send->fd);
        }
    } else if (const auto* primary_send = event_as<Zwp_Primary_Selection_Source_V1_Event_Send>(event)) {
        if (from == clipboard->source_ids[1]) {
            start_send(clipboard, Selection::PRIMARY, primary_send->fd);
        } else {
            close(primary_send->fd);
        }
    } else if (event_as<Wl_Data_Source_Event_Cancelled>(event)) {
        // Cancelled means the source lost the selection, so it is destroyed and its sends ended.
        if (from == clipboard->source_ids[0]) destroy_source(connection, clipboard, Selection::CLIPBOARD);
    } else if (event_as<Zwp_Primary_Selection_Source_V1_Event_Cancelled>(event)) {
        if (from == clipboard->source_ids[1]) destroy_source(connection, clipboard, Selection::PRIMARY);
    }
}

static void end_paste(Clipboard* clipboard) {
    close(clipboard->paste_fd);
    clipboard->paste_fd = -1;
    // pasted shares the storage of paste_bytes rather than copying it.
    clipboard->pasted = {clipboard->paste_bytes.count, clipboard->paste_bytes.data};
}

static void read_paste(Clipboard* clipboard) {
    Array<char>* bytes = &clipboard->paste_bytes;
    // Reads at most 65536 bytes per call and never more than the budget or the room under
    // CLIPBOARD_LIMIT: with 1048000 bytes already read, room is 576 and the read asks for 576.
    for (s64 budget = CLIPBOARD_BYTES_PER_FRAME; budget > 0;) {
        if (bytes->count >= CLIPBOARD_LIMIT) {
            log_error("the pasted text is longer than % bytes, the rest is left out", CLIPBOARD_LIMIT);
            end_paste(clipboard);
            return;
        }
        s64 room = CLIPBOARD_LIMIT - bytes->count;
        s64 chunk = room < 65536 ? room : 65536;
        if (chunk > budget) chunk = budget;
        // Capacity must exist before read writes past count.
        array_grow_for(bytes, bytes->count + chunk);
        ssize_t got = read(clipboard->paste_fd, bytes->data + bytes->count, size_t(chunk));
        if (got > 0) {
            bytes->count += got;
            budget -= got;
        } else if (got == 0) {
            end_paste(clipboard);
            return;
        } else if (errno == EAGAIN || errno == EINTR) {
            return;
        } else {
            log_error("could not read the pasted text: %", errno);
            // The partial text is dropped, so the ended paste is empty.
            bytes->count = 0;
            end_paste(clipboard);
            return;
        }
    }
}

// A transfer is closed once all its text is written, which ends the data for the reader; empty
// text closes the pipe on the first call.
static void write_sends(Clipboard* clipboard) {
    for (Clipboard_Send& send : clipboard->sends) {
        if (send.fd == -1) continue;
        const Array<char>& text = clipboard->copied[s64(send.selection)];
        s64 budget = CLIPBOARD_BYTES_PER_FRAME;
        while (send.written < text.count && budget > 0) {
            s64 chunk = text.count - send.written < budget ? text.count - send.written : budget;
            ssize_t put = write(send.fd, text.data + send.written, size_t(chunk));
            if (put > 0) {
                send.written += put;
                budget -= put;
            } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
                break;
            } else {
                // Covers a zero-byte write and every error but EAGAIN and EINTR, such as EPIPE,
                // which write returns because SIGPIPE is ignored.
                send.written = text.count;  // the reader went away: nothing more to do
            }
        }
        if (send.written >= text.count) {
            close(send.fd);
            send.fd = -1;
        }
    }
}

void pump_clipboard(Wayland_EGL_Window* window) {
    Clipboard* clipboard = &window->clipboard;
    if (clipboard->paste_fd != -1) read_paste(clipboard);
    write_sends(clipboard);
}

bool copy_to_clipboard(Wayland_Connection* connection, Wayland_EGL_Window* window, String text, Selection which) {
    Clipboard* clipboard = &window->clipboard;
    s64 i = s64(which);
    if (clipboard->device_ids[i] == 0) return false;
    // A reader that left its end open must not stop the program: writes to a closed pipe
    // return an error here instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Destroying our previous source ends its sends before copied is overwritten.
    destroy_source(connection, clipboard, which);
    if (text.count > CLIPBOARD_LIMIT) {
        log_error("the copied text is longer than % bytes, only that much is offered", CLIPBOARD_LIMIT);
        // After the cut to 1048576 bytes, the count shrinks while the byte just past the cut is a
        // UTF-8 continuation byte (10xxxxxx): a cut one or two bytes into a three-byte character
        // steps back to its first byte.
        text.count = CLIPBOARD_LIMIT;
        while (text.count > 0 && (u8(text.data[text.count]) & 0xC0) == 0x80) text.count -= 1;
    }
    Array<char>* copied = &clipboard->copied[i];
    if (copied->allocator.kind == Allocator_Kind::NONE) copied->allocator = heap_allocator();
    array_resize(copied, text.count);
    if (text.count > 0) memcpy(copied->data, text.data, size_t(text.count));

    u32 source;
    if (which == Selection::CLIPBOARD) {
        source = new_wayland_client_object(connection, Interface_Id::WL_DATA_SOURCE);
        send_wayland_message(connection, connection->wl_data_device_manager_id,
                             Wl_Data_Device_Manager_Request_Create_Data_Source{.id = source});
        // All three TEXT_TYPES name the same UTF-8 bytes, so a reader asking for any of them gets
        // the same text.
        for (String type : TEXT_TYPES) {
            send_wayland_message(connection, source, Wl_Data_Source_Request_Offer{.mime_type = type});
        }
        send_wayland_message(connection, clipboard->device_ids[i],
                             Wl_Data_Device_Request_Set_Selection{.source = source, .serial = clipboard->serial});
    } else {
        source = new_wayland_client_object(connection, Interface_Id::ZWP_PRIMARY_SELECTION_SOURCE_V1);
        send_wayland_message(connection, connection->zwp_primary_selection_device_manager_id,
                             Zwp_Primary_Selection_Device_Manager_V1_Request_Create_Source{.id = source});
        for (String type : TEXT_TYPES) {
            send_wayland_message(connection, source, Zwp_Primary_Selection_Source_V1_Request_Offer{.mime_type = type});
        }
        send_wayland_message(connection, clipboard->device_ids[i],
                             Zwp_Primary_Selection_Device_V1_Request_Set_Selection{.source = source,
                                                                                  .serial = clipboard->serial});
    }
    // Send and cancelled events are matched against this id.
    clipboard->source_ids[i] = source;
    return true;
}

bool request_paste(Wayland_Connection* connection, Wayland_EGL_Window* window, Selection which) {
    Clipboard* clipboard = &window->clipboard;
    const Clipboard_Offer& offer = clipboard->selection[s64(which)];
    // Refuses while a paste is under way, when no offer is held, or when the offer listed none of
    // TEXT_TYPES.
    if (clipboard->paste_fd != -1 || offer.id == 0 || offer.text_type < 0) return false;
    s32 ends[2];
    // The read end is non-blocking so read_paste returns on EAGAIN; O_CLOEXEC keeps both ends out
    // of programs this process execs.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        log_error("could not make a pipe for the paste: %", errno);
        return false;
    }
    String type = TEXT_TYPES[offer.text_type];
    if (which == Selection::CLIPBOARD) {
        send_wayland_message(connection, offer.id, Wl_Data_Offer_Request_Receive{.mime_type = type, .fd = ends[1]});
    } else {
        send_wayland_message(connection, offer.id,
                             Zwp_Primary_Selection_Offer_V1_Request_Receive{.mime_type = type, .fd = ends[1]});
    }
    // The compositor holds its own copy of the writing end now; ours would keep the pipe open.
    close(ends[1]);
    clipboard->paste_fd = ends[0];
    clipboard->paste_from = which;
    clipboard->paste_bytes.count = 0;
    if (clipboard->paste_bytes.allocator.kind == Allocator_Kind::NONE) clipboard->paste_bytes.allocator = heap_allocator();
    return true;
}

}  // namespace tessary
