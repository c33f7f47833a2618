// The Wayland wire codec, per message, for the messages of the frame loop: the four requests
// that present a frame, and the events that pace and steer it.
#include "bench_ui.h"
#include "tessary/wayland/bindings-linux/protocol.h"
#include "tessary/wayland/wire.h"

namespace tessary::bench {
namespace {

template <typename Record>
void encode(benchmark::State& state, Record record) {
    // One buffer sized for the largest message, 8-aligned so the codec can write words in place.
    alignas(8) u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE];
    const Message_Info& info = wayland_messages[message_index_of<Record>];
    for (auto _ : state) {
        // A fresh zero-count view each iteration, so every encode writes from the buffer's start
        // instead of appending.
        View<u8> bytes = {0, buffer};
        // DoNotOptimize on the result and on the written count keeps the encode from being dropped
        // as unused.
        benchmark::DoNotOptimize(encode_message(&bytes, 12, info, &record));
        benchmark::DoNotOptimize(bytes.count);
    }
}

template <typename Record>
void decode(benchmark::State& state, Record record) {
    alignas(8) u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE];
    const Message_Info& info = wayland_messages[message_index_of<Record>];
    // Encoding happens once, outside the loop, so only decoding is timed.
    View<u8> bytes = {0, buffer};
    encode_message(&bytes, 12, info, &record);
    // Skips the 8-byte Wayland header (object id, size and opcode), so decode_message sees only
    // the arguments.
    View<u8> body = {bytes.count - 8, bytes.data + 8};
    // Sized for the largest record of any message, so every message can decode into the same
    // buffer.
    alignas(8) u8 decoded[WAYLAND_LARGEST_RECORD_SIZE];
    for (auto _ : state) {
        // Reset each iteration so every decode starts with the same empty list of file
        // descriptors.
        View<s32> fds = {0, nullptr};
        benchmark::DoNotOptimize(decode_message(body, info, &fds, decoded));
    }
}

// Defines encode_<name> or decode_<name>, which passes the record to the template, and registers
// it with three repetitions and aggregates only.
#define WIRE_CASE(kind, name, ...)                                           \
    void kind##_##name(benchmark::State& state) { kind(state, __VA_ARGS__); } \
    BENCHMARK(kind##_##name)->Repetitions(3)->ReportAggregatesOnly(true)

WIRE_CASE(encode, wl_surface_attach, Wl_Surface_Request_Attach{7, 0, 0});
WIRE_CASE(encode, wl_surface_damage_buffer, Wl_Surface_Request_Damage_Buffer{0, 0, 1200, 720});
WIRE_CASE(encode, wl_surface_frame, Wl_Surface_Request_Frame{21});
WIRE_CASE(encode, wl_surface_commit, Wl_Surface_Request_Commit{});
WIRE_CASE(decode, wl_callback_done, Wl_Callback_Event_Done{123456});
WIRE_CASE(decode, wl_buffer_release, Wl_Buffer_Event_Release{});
WIRE_CASE(decode, wl_display_delete_id, Wl_Display_Event_Delete_Id{21});
WIRE_CASE(decode, wl_pointer_motion, Wl_Pointer_Event_Motion{1000, 256 * 300, 256 * 200});
WIRE_CASE(decode, wl_pointer_button, Wl_Pointer_Event_Button{5, 1000, 0x110, Wl_Pointer_Button_State(1)});
WIRE_CASE(decode, wl_pointer_frame, Wl_Pointer_Event_Frame{});
WIRE_CASE(decode, wl_keyboard_key, Wl_Keyboard_Event_Key{6, 1000, 15, Wl_Keyboard_Key_State(1)});

}  // namespace
}  // namespace tessary::bench
