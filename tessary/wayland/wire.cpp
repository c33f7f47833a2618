/*
 * Encodes typed request and event records into Wayland wire bytes, and decodes message bodies back
 * into such records, steered by the generated argument tables. encode_message writes the arguments
 * after an 8-byte gap through add_bytes and pad_to_four, then fills in the header once the total
 * size is known. decode_message walks the body in 4-byte words, points string and array fields
 * into the body and takes descriptors from the front of the caller's queue. The two info lookups
 * turn an interface and opcode into the Message_Info that both walkers need.
 */
#include "tessary/wayland/wire.h"

#include <cstring>

#include "tessary/wayland/bindings-linux/protocol.h"

namespace tessary {

// The strict less-than keeps the count at least one byte short of the buffer size; with a count of
// 0 memcpy is never called, so a null source is never passed to it.
void add_bytes(View<u8>* bytes, const void* source, s64 count) {
    ASSERT(count >= 0 && bytes->count + count < WAYLAND_MESSAGE_BUFFER_SIZE);
    if (count > 0) memcpy(bytes->data + bytes->count, source, size_t(count));
    bytes->count += count;
}

// Appends zeros until the count is a multiple of 4, so 13 becomes 16 with three zeros; an already
// aligned count gets nothing.
void pad_to_four(View<u8>* bytes) {
    while (bytes->count % 4 != 0) {
        ASSERT(bytes->count + 1 < WAYLAND_MESSAGE_BUFFER_SIZE);
        bytes->data[bytes->count] = 0;
        bytes->count += 1;
    }
}

// Whatever `bytes` held is overwritten, because the count is reset to 8. Arguments other than
// strings, arrays and descriptors are copied as one 4-byte word. If several descriptor arguments
// exist, only the last one is returned.
s32 encode_message(View<u8>* bytes, u32 object_id, const Message_Info& message, const void* record) {
    const u8* fields = static_cast<const u8*>(record);
    bytes->count = 8;  // the header goes in last, when the size is known
    s32 fd_to_send = -1;
    for (s32 k = 0; k < message.arg_count; k += 1) {
        const u8* field = fields + message.type->field_offsets[k];
        switch (wayland_message_args[message.first_arg + k]) {
            // A descriptor takes no bytes in the body; only its value is kept, and it is handed
            // back for the caller to send beside the message.
            case ProtocolType::FILE_DESCRIPTOR: memcpy(&fd_to_send, field, 4); break;
            case ProtocolType::STRING: {
                String text;
                memcpy(&text, field, sizeof text);
                // The length counts the terminating NUL, so "abc" is written as length 4, then a,
                // b, c, 0, which is 8 bytes with no padding needed.
                u32 length = u32(text.count + 1);
                add_bytes(bytes, &length, 4);
                add_bytes(bytes, text.data, text.count);
                u8 nul = 0;
                add_bytes(bytes, &nul, 1);
                pad_to_four(bytes);
                break;
            }
            case ProtocolType::ARRAY: {
                View<u8> array;
                memcpy(&array, field, sizeof array);
                // Arrays carry no terminator, so the length is the byte count alone; 5 bytes
                // become the 4-byte length, 5 bytes and 3 zeros.
                u32 length = u32(array.count);
                add_bytes(bytes, &length, 4);
                add_bytes(bytes, array.data, array.count);
                pad_to_four(bytes);
                break;
            }
            default: add_bytes(bytes, field, 4); break;
        }
    }
    // The size covers the header too, and it fits in a u16 because the buffer count stays below
    // 4096.
    Wayland_Message_header header = {object_id, message.type->opcode, u16(bytes->count)};
    memcpy(bytes->data, &header, 8);
    return fd_to_send;
}

// The record is zeroed first, so fields not reached before an early return are zero. Before each
// word is read, the remaining body is checked against its size, so a short body returns MALFORMED
// instead of reading past its end.
Decode_Result decode_message(View<u8> body, const Message_Info& message, View<s32>* fds, void* record) {
    u8* fields = static_cast<u8*>(record);
    memset(fields, 0, size_t(message.type->size));
    s64 position = 0;
    for (s32 k = 0; k < message.arg_count; k += 1) {
        u8* field = fields + message.type->field_offsets[k];
        ProtocolType kind = wayland_message_args[message.first_arg + k];
        if (kind == ProtocolType::FILE_DESCRIPTOR) {
            // Descriptors are taken oldest first and the rest shifted down, so two descriptor
            // arguments receive them in the order they arrived.
            if (fds->count == 0) return Decode_Result::MISSING_DESCRIPTOR;
            memcpy(field, &fds->data[0], 4);
            memmove(fds->data, fds->data + 1, size_t(fds->count - 1) * sizeof(s32));
            fds->count -= 1;
            continue;
        }
        if (body.count - position < 4) return Decode_Result::MALFORMED;
        u32 word;
        memcpy(&word, body.data + position, 4);
        position += 4;
        if (kind == ProtocolType::STRING || kind == ProtocolType::ARRAY) {
            s64 length = s64(word);
            // Rounds up to the 4-byte boundary: a length of 5 occupies 8 bytes and a length of 8
            // stays 8. The length is at most 2^32-1, so the sum fits easily in s64.
            s64 padded = (length + 3) & ~s64(3);
            if (padded > body.count - position) return Decode_Result::MALFORMED;
            u8* bytes = body.data + position;
            if (kind == ProtocolType::STRING) {
                // A null string (length 0) reads as the empty one; any other ends in its NUL.
                if (length > 0 && bytes[length - 1] != 0) return Decode_Result::MALFORMED;
                // The count leaves out the NUL, so a wire length of 4 gives a three-character
                // String that points into the body.
                String text = {length > 0 ? length - 1 : 0, reinterpret_cast<const char*>(bytes)};
                memcpy(field, &text, sizeof text);
            } else {
                View<u8> array = {length, bytes};
                memcpy(field, &array, sizeof array);
            }
            position += padded;
        } else {
            memcpy(field, &word, 4);
        }
    }
    // Bytes left after the last argument mean the body does not match the message, so they are
    // rejected as well.
    return position == body.count ? Decode_Result::OK : Decode_Result::MALFORMED;
}

// Copying with memcpy lets the header be read from an unaligned position in the byte buffer.
Wayland_Message_header read_message_header(View<u8> bytes) {
    ASSERT(bytes.count >= 8);
    Wayland_Message_header header;
    memcpy(&header, bytes.data, 8);
    return header;
}

const Message_Info* wayland_request_info(Interface_Id interface, u32 opcode) {
    // An interface or opcode outside the generated tables yields null instead of indexing past
    // them; each interface's requests sit contiguously from first_request.
    if (u32(interface) >= u32(WAYLAND_INTERFACE_COUNT)) return nullptr;
    const Wayland_Interface& row = wayland_interfaces[u32(interface)];
    return opcode < u32(row.request_count) ? &wayland_messages[row.first_request + s32(opcode)] : nullptr;
}

const Message_Info* wayland_event_info(Interface_Id interface, u32 opcode) {
    if (u32(interface) >= u32(WAYLAND_INTERFACE_COUNT)) return nullptr;
    const Wayland_Interface& row = wayland_interfaces[u32(interface)];
    return opcode < u32(row.event_count) ? &wayland_messages[row.first_event + s32(opcode)] : nullptr;
}

}  // namespace tessary
