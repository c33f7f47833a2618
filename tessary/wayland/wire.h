// The Wayland wire format, for both ends of the socket.
//
// Every message is an 8-byte header (object id, opcode, total size) followed by its arguments,
// each on a 4-byte boundary. The tables generated from bindings-linux/protocol.txt
// (`wayland_interfaces`, `wayland_messages`, `wayland_message_args`) describe every request and
// event; each has a typed record (`Wl_Surface_Request_Attach`, `Xdg_Toplevel_Event_Configure`)
// whose field k is argument k. `encode_message` and `decode_message` walk a record by those
// tables, whichever side is talking: the client encodes requests and decodes events, a server
// decodes requests and encodes events. Neither allocates nor keeps state.
//
// A server reading a client's requests:
//
//     Wayland_Message_header header = read_message_header(bytes);      // once 8 bytes are in
//     if (!wayland_message_size_is_valid(header.size)) ...             // wait for header.size bytes
//     const Message_Info* info = wayland_request_info(interface_of_object, header.opcode);
//     alignas(8) u8 record[WAYLAND_LARGEST_RECORD_SIZE];
//     View<u8> body = {header.size - 8, bytes.data + 8};
//     if (!info || decode_message(body, *info, &received_fds, record) != Decode_Result::OK) ...
//     if (info->type == &wayland_message_types[message_index_of<Wl_Surface_Request_Attach>]) {
//         auto* attach = reinterpret_cast<Wl_Surface_Request_Attach*>(record);
//         ...
//     }
//     // info->type->created_interface names the interface of an object the request creates.
//
// and answering with an event:
//
//     u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE] = {};
//     View<u8> bytes = {0, buffer};
//     Xdg_Toplevel_Event_Configure configure = {.width = 800, .height = 600, .states = {}};
//     s32 fd = encode_message(&bytes, toplevel_id, wayland_messages[message_index_of<
//                             Xdg_Toplevel_Event_Configure>], &configure);
//     // send bytes.count bytes, with fd as SCM_RIGHTS when it is not -1
//
// Decoded strings and arrays point into the bytes they were decoded from.
#pragma once

#include "tessary/base/base.h"

namespace tessary {

enum class Interface_Id : u32;  // generated, bindings-linux/protocol.h

enum class ProtocolType : u32 { INT, UINT, FIXED, OBJECT, NEW_ID, STRING, ARRAY, FILE_DESCRIPTOR };

struct Wayland_Message_header {
    u32 object_id;
    u16 opcode;
    u16 size;  // header included, a multiple of 4
};

// Messages in either direction never reach this size, and one fills a buffer of it at most.
inline constexpr s64 WAYLAND_MESSAGE_BUFFER_SIZE = 4096;

// The static description of one typed record; two messages are the same exactly when their
// `Message_Info.type` pointers are equal.
struct Message_Type {
    String name;         // "wl_surface.attach"
    String record_name;  // "Wl_Surface_Request_Attach"
    Interface_Id interface;
    u16 opcode;
    bool is_event;
    s32 size;                  // of the record
    const u16* field_offsets;  // field k of the record, for argument k
    s32 created_interface;     // Interface_Id of the object a new_id argument creates, or -1
    s32 since;                 // the version of the interface that brought the message
};

struct Message_Info {
    const Message_Type* type;
    s32 first_arg;  // into wayland_message_args
    s32 arg_count;
};

struct Wayland_Interface {
    String name;
    s32 version;  // the highest version the generated code knows
    s32 first_request;
    s32 request_count;
    s32 first_event;
    s32 event_count;
};

// The encoder's two steps. Both keep `bytes->count` below WAYLAND_MESSAGE_BUFFER_SIZE (assertion).
void add_bytes(View<u8>* bytes, const void* source, s64 count);
void pad_to_four(View<u8>* bytes);  // writes zeros

// Encodes `record`, a typed record of `message`, as a message to or from `object_id` into the
// empty `bytes` over a buffer of WAYLAND_MESSAGE_BUFFER_SIZE. Returns the descriptor that must
// travel with it as SCM_RIGHTS, or -1.
s32 encode_message(View<u8>* bytes, u32 object_id, const Message_Info& message, const void* record);

enum class Decode_Result { OK, MALFORMED, MISSING_DESCRIPTOR };

// Decodes a message body (the bytes after the header) into `record`, at least
// `message.type->size` bytes aligned to 8. Descriptors are taken from the front of `fds`, oldest
// first, the rest moving down. MALFORMED: an argument reaches past the body, a string lacks its
// NUL, or bytes are left over. A string of length 0 (null) decodes as the empty string.
Decode_Result decode_message(View<u8> body, const Message_Info& message, View<s32>* fds, void* record);

// The header at the start of `bytes`, which holds at least 8 of them.
Wayland_Message_header read_message_header(View<u8> bytes);
inline bool wayland_message_size_is_valid(u32 size) {
    return size >= 8 && size % 4 == 0 && size <= WAYLAND_MESSAGE_BUFFER_SIZE;
}

// The message of `opcode` among the interface's requests or events, or null when there is none.
const Message_Info* wayland_request_info(Interface_Id interface, u32 opcode);
const Message_Info* wayland_event_info(Interface_Id interface, u32 opcode);

}  // namespace tessary
