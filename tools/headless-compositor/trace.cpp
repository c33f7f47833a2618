// The trace: one line per request and event, for tests to assert on.
//
//     C1 > wl_surface#3.attach(wl_buffer#5, 0, 0)         request from client 1
//     C1 < wl_callback#9.done(81234)                       event to client 1
//     C1 < wl_display#1.delete_id(9)
//     C1 connected / C1 disconnected
//
// Arguments in protocol order: integers in decimal, fixed-point numbers as decimals, objects
// as interface#id (or nil), new objects as "new interface#id", strings in double quotes, arrays
// as their 32-bit words in brackets (or "[n bytes]" when n is no multiple of 4), descriptors as
// "fd".
#include <cstring>

#include "tools/headless-compositor/headless.h"

namespace tessary {

struct Line {
    char text[8192];
    s64 count;
};

// Appends as much of text as still fits in the 8192-byte line and drops the rest; once the line is
// full, n is 0.
static void put(Line* line, String text) {
    s64 room = s64(sizeof line->text) - line->count;
    s64 n = text.count < room ? text.count : room;
    if (n > 0) memcpy(line->text + line->count, text.data, size_t(n));
    line->count += n;
}

template <typename... Args>
static void put(Line* line, const char* format, Args... args) {
    // The extra slot keeps the array non-empty when there are no arguments. The result is
    // formatted into a 512-byte stack buffer before it is appended.
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    char buffer[512];
    put(line, format_into(buffer, sizeof buffer, string(format), list, sizeof...(Args)));
}

static void put_object(Line* line, Headless_Client* client, u32 id) {
    // Id 0 prints nil, a known id prints interface#id, and an id the client has no object for
    // prints just #id.
    if (id == 0) return put(line, "nil");
    Object* object = find_object(client, id);
    if (object) return put(line, "%#%", wayland_interfaces[u32(object->interface)].name, id);
    put(line, "#%", id);
}

static void put_string(Line* line, String text) {
    put(line, "\"");
    for (s64 i = 0; i < text.count; i += 1) {
        char c = text.data[i];
        // A quote or backslash gets a backslash before it. Bytes below 32 print as \x and their
        // number, so a tab becomes \x9. Bytes from 128 up are copied unchanged.
        if (c == '"' || c == '\\') {
            put(line, "\\%", String(1, &c));
        } else if (u8(c) < 32) {
            put(line, "\\x%", u32(u8(c)));
        } else {
            put(line, String(1, &c));
        }
    }
    put(line, "\"");
}

void trace_message(Headless* headless, Headless_Client* client, bool is_request, u32 object_id,
                   const Message_Info& message, const void* record) {
    if (!headless->options.trace) return;
    // One static line is reused by every call, and the count is reset each time.
    static Line line;
    line.count = 0;
    const Message_Type& type = *message.type;
    String name = type.name;
    s64 dot = 0;
    while (dot < name.count && name.data[dot] != '.') dot += 1;
    // The message type name is split at its first dot into interface and message, for example C1 >
    // wl_surface#3.attach(.
    put(&line, "C% % %#%.%(", client->number, is_request ? ">" : "<", slice(name, 0, dot), object_id,
        slice(name, dot + 1, name.count - dot - 1));

    const u8* fields = static_cast<const u8*>(record);
    for (s32 k = 0; k < message.arg_count; k += 1) {
        if (k > 0) put(&line, ", ");
        const u8* field = fields + type.field_offsets[k];
        u32 word;
        // The first four bytes of each field are read as a word for the integer, fixed, object and
        // new-id cases.
        memcpy(&word, field, 4);
        switch (wayland_message_args[message.first_arg + k]) {
            case ProtocolType::INT: put(&line, "%", s32(word)); break;
            case ProtocolType::UINT: put(&line, "%", word); break;
            // 24.8 fixed point, so a word of 384 prints as 1.5.
            case ProtocolType::FIXED: put(&line, "%", f64(s32(word)) / 256.0); break;
            case ProtocolType::OBJECT: put_object(&line, client, word); break;
            case ProtocolType::NEW_ID: {
                String interface = "?";
                // Takes the created interface from the message type when it has one. Otherwise, if
                // the second argument is a string, its text is the interface name. Otherwise the
                // name prints as "?".
                if (type.created_interface >= 0) {
                    interface = wayland_interfaces[type.created_interface].name;
                } else if (k > 0 && wayland_message_args[message.first_arg + 1] == ProtocolType::STRING) {
                    memcpy(&interface, fields + type.field_offsets[1], sizeof interface);  // wl_registry.bind
                }
                put(&line, "new %#%", interface, word);
                break;
            }
            case ProtocolType::STRING: {
                String text;
                memcpy(&text, field, sizeof text);
                put_string(&line, text);
                break;
            }
            case ProtocolType::ARRAY: {
                View<u8> array;
                memcpy(&array, field, sizeof array);
                // A length that is not a multiple of four prints only its byte count.
                if (array.count % 4 != 0) {
                    put(&line, "[% bytes]", array.count);
                    break;
                }
                put(&line, "[");
                for (s64 i = 0; i < array.count; i += 4) {
                    u32 item;
                    memcpy(&item, array.data + i, 4);
                    // Each four-byte word prints as an unsigned integer.
                    put(&line, i == 0 ? "%" : ", %", item);
                }
                put(&line, "]");
                break;
            }
            case ProtocolType::FILE_DESCRIPTOR: put(&line, "fd"); break;
        }
    }
    put(&line, ")");
    log_info(String(line.count, line.text));
}

void trace_note(Headless* headless, Headless_Client* client, String note) {
    // Notes carry the client prefix but no direction marker.
    if (headless->options.trace) log_info("C% %", client->number, note);
}

}  // namespace tessary
