// The generated tables against the protocol as this program knows it.
#include <gtest/gtest.h>

#include "tessary/wayland/wayland.h"
#include "tests/wayland/test_peer.h"

using namespace tessary;

// Checks that the tables are packed with no gaps or overlaps: argument runs follow one another, no
// two rows share a type, and messages are grouped per interface.
TEST(ProtocolTables, CountsAndRunsWithoutGaps) {
    EXPECT_EQ(WAYLAND_INTERFACE_COUNT, 50);
    EXPECT_EQ(WAYLAND_MESSAGE_COUNT, 282);
    EXPECT_EQ(WAYLAND_MESSAGE_ARG_COUNT, 419);
    s32 next_arg = 0;
    // next_arg is a running sum of argument counts, so each message's first_arg must equal the
    // total of all earlier counts.
    for (s64 i = 0; i < WAYLAND_MESSAGE_COUNT; i += 1) {
        EXPECT_EQ(wayland_messages[i].first_arg, next_arg) << text(wayland_messages[i].type->name);
        next_arg += wayland_messages[i].arg_count;
        // Compares each type pointer with every earlier one; an ASSERT ends the test at the first
        // duplicate.
        for (s64 j = 0; j < i; j += 1) ASSERT_NE(wayland_messages[i].type, wayland_messages[j].type);
    }
    EXPECT_EQ(next_arg, 419);
    // Each interface's requests, then its events, in opcode order, interfaces in Interface_Id order.
    s32 next_message = 0;
    // Each interface's messages must begin where the previous interface's events ended, starting
    // from 0.
    for (s64 i = 0; i < WAYLAND_INTERFACE_COUNT; i += 1) {
        const Wayland_Interface& row = wayland_interfaces[i];
        EXPECT_EQ(row.first_request, next_message);
        EXPECT_EQ(row.first_event, row.first_request + row.request_count);
        next_message = row.first_event + row.event_count;
        // k runs over requests, then events. Opcodes restart at 0 for events, so wl_display's rows
        // 0, 1, 2, 3 carry request opcodes 0, 1 and event opcodes 0, 1.
        for (s32 k = 0; k < row.request_count + row.event_count; k += 1) {
            const Message_Type& type = *wayland_messages[row.first_request + k].type;
            EXPECT_EQ(type.interface, Interface_Id(i));
            EXPECT_EQ(type.is_event, k >= row.request_count);
            EXPECT_EQ(type.opcode, k < row.request_count ? k : k - row.request_count);
        }
    }
    EXPECT_EQ(next_message, 282);
}

TEST(ProtocolTables, InterfaceRows) {
    struct Row {
        Interface_Id id;
        const char* name;
        s32 version, first_request, requests, first_event, events;
    };
    using enum Interface_Id;
    // Rows follow Interface_Id order; each first_event is first_request plus requests, and the
    // next row starts at first_event plus events. For example, wl_callback has no requests, so
    // both its first request and first event are 7.
    const Row rows[] = {
        {WL_DISPLAY, "wl_display", 1, 0, 2, 2, 2},
        {WL_REGISTRY, "wl_registry", 1, 4, 1, 5, 2},
        {WL_CALLBACK, "wl_callback", 1, 7, 0, 7, 1},
        {WL_COMPOSITOR, "wl_compositor", 7, 8, 3, 11, 0},
        {WL_SHM_POOL, "wl_shm_pool", 3, 11, 3, 14, 0},
        {WL_SHM, "wl_shm", 3, 14, 2, 16, 1},
        {WL_BUFFER, "wl_buffer", 1, 17, 1, 18, 1},
        {WL_DATA_OFFER, "wl_data_offer", 4, 19, 5, 24, 3},
        {WL_DATA_SOURCE, "wl_data_source", 4, 27, 3, 30, 6},
        {WL_DATA_DEVICE, "wl_data_device", 4, 36, 3, 39, 6},
        {WL_DATA_DEVICE_MANAGER, "wl_data_device_manager", 4, 45, 3, 48, 0},
        {WL_SHELL, "wl_shell", 1, 48, 1, 49, 0},
        {WL_SHELL_SURFACE, "wl_shell_surface", 1, 49, 10, 59, 3},
        {WL_SURFACE, "wl_surface", 7, 62, 12, 74, 4},
        {WL_SEAT, "wl_seat", 11, 78, 4, 82, 2},
        {WL_POINTER, "wl_pointer", 11, 84, 2, 86, 12},
        {WL_KEYBOARD, "wl_keyboard", 11, 98, 1, 99, 6},
        {WL_TOUCH, "wl_touch", 11, 105, 1, 106, 7},
        {WL_OUTPUT, "wl_output", 4, 113, 1, 114, 6},
        {WL_REGION, "wl_region", 7, 120, 3, 123, 0},
        {WL_SUBCOMPOSITOR, "wl_subcompositor", 1, 123, 2, 125, 0},
        {WL_SUBSURFACE, "wl_subsurface", 1, 125, 6, 131, 0},
        {WL_FIXES, "wl_fixes", 2, 131, 3, 134, 0},
        {XDG_WM_BASE, "xdg_wm_base", 7, 134, 4, 138, 1},
        {XDG_POSITIONER, "xdg_positioner", 7, 139, 10, 149, 0},
        {XDG_SURFACE, "xdg_surface", 7, 149, 5, 154, 1},
        {XDG_TOPLEVEL, "xdg_toplevel", 7, 155, 14, 169, 4},
        {XDG_POPUP, "xdg_popup", 7, 173, 3, 176, 3},
        {ZWP_LINUX_DMABUF_V1, "zwp_linux_dmabuf_v1", 6, 179, 4, 183, 2},
        {ZWP_LINUX_BUFFER_PARAMS_V1, "zwp_linux_buffer_params_v1", 6, 185, 5, 190, 2},
        {ZWP_LINUX_DMABUF_FEEDBACK_V1, "zwp_linux_dmabuf_feedback_v1", 6, 192, 1, 193, 7},
        {WP_VIEWPORTER, "wp_viewporter", 1, 200, 2, 202, 0},
        {WP_VIEWPORT, "wp_viewport", 1, 202, 3, 205, 0},
        {WP_FRACTIONAL_SCALE_MANAGER_V1, "wp_fractional_scale_manager_v1", 1, 205, 2, 207, 0},
        {WP_FRACTIONAL_SCALE_V1, "wp_fractional_scale_v1", 1, 207, 1, 208, 1},
        {ZXDG_DECORATION_MANAGER_V1, "zxdg_decoration_manager_v1", 1, 209, 2, 211, 0},
        {ZXDG_TOPLEVEL_DECORATION_V1, "zxdg_toplevel_decoration_v1", 1, 211, 3, 214, 1},
        {WP_CURSOR_SHAPE_MANAGER_V1, "wp_cursor_shape_manager_v1", 1, 215, 3, 218, 0},
        {WP_CURSOR_SHAPE_DEVICE_V1, "wp_cursor_shape_device_v1", 1, 218, 2, 220, 0},
        {XDG_ACTIVATION_V1, "xdg_activation_v1", 1, 220, 3, 223, 0},
        {XDG_ACTIVATION_TOKEN_V1, "xdg_activation_token_v1", 1, 223, 5, 228, 1},
        {ZWP_PRIMARY_SELECTION_DEVICE_MANAGER_V1, "zwp_primary_selection_device_manager_v1", 1, 229, 3, 232, 0},
        {ZWP_PRIMARY_SELECTION_DEVICE_V1, "zwp_primary_selection_device_v1", 1, 232, 2, 234, 2},
        {ZWP_PRIMARY_SELECTION_OFFER_V1, "zwp_primary_selection_offer_v1", 1, 236, 2, 238, 1},
        {ZWP_PRIMARY_SELECTION_SOURCE_V1, "zwp_primary_selection_source_v1", 1, 239, 2, 241, 2},
        {ZWP_TEXT_INPUT_MANAGER_V3, "zwp_text_input_manager_v3", 1, 243, 2, 245, 0},
        {ZWP_TEXT_INPUT_V3, "zwp_text_input_v3", 1, 245, 8, 253, 6},
        {ZWLR_VIRTUAL_POINTER_MANAGER_V1, "zwlr_virtual_pointer_manager_v1", 2, 259, 3, 262, 0},
        {ZWLR_VIRTUAL_POINTER_V1, "zwlr_virtual_pointer_v1", 2, 262, 9, 271, 0},
        {ORG_KDE_KWIN_FAKE_INPUT, "org_kde_kwin_fake_input", 4, 271, 11, 282, 0},
    };
    // Stops before the loop below could index past the end of rows.
    ASSERT_EQ(std::size(rows), size_t(WAYLAND_INTERFACE_COUNT));
    for (s64 i = 0; i < WAYLAND_INTERFACE_COUNT; i += 1) {
        const Row& expected = rows[i];
        // The row is looked up by the expected id, and the next line requires that id to equal i,
        // so rows must be listed in enum order.
        const Wayland_Interface& row = wayland_interfaces[u32(expected.id)];
        EXPECT_EQ(u32(expected.id), u32(i));
        EXPECT_EQ(text(row.name), expected.name);
        EXPECT_EQ(row.version, expected.version) << expected.name;
        EXPECT_EQ(row.first_request, expected.first_request) << expected.name;
        EXPECT_EQ(row.request_count, expected.requests) << expected.name;
        EXPECT_EQ(row.first_event, expected.first_event) << expected.name;
        EXPECT_EQ(row.event_count, expected.events) << expected.name;
    }
    // interface_id_name gives the enumerator's spelling, not the protocol name.
    EXPECT_EQ(text(interface_id_name(Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1)), "ZWP_LINUX_BUFFER_PARAMS_V1");
    // 50 is one past the last id, since there are 50 interfaces.
    EXPECT_EQ(text(interface_id_name(Interface_Id(50))), "unknown");
}

TEST(ProtocolTables, SampleMessagesAndTheirArguments) {
    using enum ProtocolType;
    struct Sample {
        s32 row;
        const char* name;
        std::vector<ProtocolType> args;
    };
    // row is an index into wayland_messages. Row 4 is the first request of wl_registry
    // (first_request 4), row 2 is the first event of wl_display, and row 15 is wl_shm's second
    // request.
    const Sample samples[] = {
        {0, "wl_display.sync", {NEW_ID}},
        {2, "wl_display.error", {OBJECT, UINT, STRING}},
        {4, "wl_registry.bind", {UINT, STRING, UINT, NEW_ID}},
        {15, "wl_shm.release", {}},
        {20, "wl_data_offer.receive", {STRING, FILE_DESCRIPTOR}},
        {40, "wl_data_device.enter", {UINT, OBJECT, FIXED, FIXED, OBJECT}},
        {55, "wl_shell_surface.set_popup", {OBJECT, UINT, OBJECT, INT, INT, UINT}},
        {63, "wl_surface.attach", {OBJECT, INT, INT}},
        {97, "wl_pointer.warp", {FIXED, FIXED}},
        {99, "wl_keyboard.keymap", {UINT, FILE_DESCRIPTOR, UINT}},
        {114, "wl_output.geometry", {INT, INT, INT, INT, INT, STRING, STRING, INT}},
        {169, "xdg_toplevel.configure", {INT, INT, ARRAY}},
        {186, "zwp_linux_buffer_params_v1.add", {FILE_DESCRIPTOR, UINT, UINT, UINT, UINT, UINT}},
        {194, "zwp_linux_dmabuf_feedback_v1.format_table", {FILE_DESCRIPTOR, UINT}},
        {208, "wp_fractional_scale_v1.preferred_scale", {UINT}},
        {280, "org_kde_kwin_fake_input.pointer_motion_absolute", {FIXED, FIXED}},
    };
    for (const Sample& sample : samples) {
        const Message_Info& info = wayland_messages[sample.row];
        EXPECT_EQ(text(info.type->name), sample.name);
        // Copies the message's run out of the shared argument table so it compares as a whole
        // against the expected list.
        std::vector<ProtocolType> args(wayland_message_args + info.first_arg,
                                       wayland_message_args + info.first_arg + info.arg_count);
        EXPECT_EQ(args, sample.args) << sample.name;
    }
    // preferred_scale's single argument sits at 321, so its run ends at 322.
    EXPECT_EQ(wayland_messages[208].first_arg + wayland_messages[208].arg_count, 322);
}

TEST(ProtocolTables, RecordsCarryOpcodeArgsAndFieldsInProtocolOrder) {
    // Opcodes count within requests or within events: attach is row 63, one past wl_surface's
    // first request at 62.
    EXPECT_EQ(Wl_Surface_Request_Attach::OPCODE, 1);
    // configure is row 169, the first of xdg_toplevel's events.
    EXPECT_EQ(Xdg_Toplevel_Event_Configure::OPCODE, 0);
    EXPECT_EQ(Zwp_Linux_Buffer_Params_V1_Request_Create_Immed::OPCODE, 3);
    EXPECT_EQ(Wp_Fractional_Scale_Manager_V1_Request_Get_Fractional_Scale::OPCODE, 1);
    // ARGS is the record's run of the argument table.
    const Message_Info& add = wayland_messages[message_index_of<Zwp_Linux_Buffer_Params_V1_Request_Add>];
    // ARGS points into wayland_message_args at the message's first_arg, not into a separate copy.
    EXPECT_EQ(Zwp_Linux_Buffer_Params_V1_Request_Add::ARGS.data, wayland_message_args + add.first_arg);
    EXPECT_EQ(Zwp_Linux_Buffer_Params_V1_Request_Add::ARGS.count, 6);
    EXPECT_EQ(text(add.type->record_name), "Zwp_Linux_Buffer_Params_V1_Request_Add");
    // Field k is argument k: the offsets in the type description follow the fields.
    EXPECT_EQ(add.type->field_offsets[0], offsetof(Zwp_Linux_Buffer_Params_V1_Request_Add, fd));
    // The sixth argument, modifier_lo, is the UINT at index 5 of the add sample's list.
    EXPECT_EQ(add.type->field_offsets[5], offsetof(Zwp_Linux_Buffer_Params_V1_Request_Add, modifier_lo));
    const Message_Info& geometry = wayland_messages[message_index_of<Wl_Output_Event_Geometry>];
    // make is geometry's first STRING argument, the sixth.
    EXPECT_EQ(geometry.type->field_offsets[5], offsetof(Wl_Output_Event_Geometry, make));
    EXPECT_EQ(geometry.type->field_offsets[7], offsetof(Wl_Output_Event_Geometry, transform));
    // Requests that create objects say which interface the new id gets.
    EXPECT_EQ(wayland_messages[message_index_of<Wl_Compositor_Request_Create_Surface>].type->created_interface,
              s32(Interface_Id::WL_SURFACE));
    // bind's new_id has no fixed interface, so created_interface is -1.
    EXPECT_EQ(wayland_messages[message_index_of<Wl_Registry_Request_Bind>].type->created_interface, -1);
    // A protocol enum types its field.
    Wl_Seat_Event_Capabilities capabilities = {.capabilities = Wl_Seat_Capability::POINTER | Wl_Seat_Capability::TOUCH};
    // Capability flags combine with | and has_flag tests one of them; KEYBOARD was not set.
    EXPECT_TRUE(has_flag(capabilities.capabilities, Wl_Seat_Capability::TOUCH));
    EXPECT_FALSE(has_flag(capabilities.capabilities, Wl_Seat_Capability::KEYBOARD));
}

// The version each message came in, from the since= of its line; 1 without one.
TEST(ProtocolTables, MessagesCarryTheVersionTheyCameIn) {
    // wayland_message_types is indexed by the same message index as wayland_messages.
    auto since = [](s32 index) { return wayland_message_types[index].since; };
    EXPECT_EQ(since(message_index_of<Wl_Surface_Request_Damage>), 1);
    EXPECT_EQ(since(message_index_of<Wl_Surface_Request_Set_Buffer_Scale>), 3);
    EXPECT_EQ(since(message_index_of<Wl_Surface_Request_Damage_Buffer>), 4);
    EXPECT_EQ(since(message_index_of<Wl_Surface_Request_Offset>), 5);
    EXPECT_EQ(since(message_index_of<Wl_Surface_Event_Preferred_Buffer_Scale>), 6);
    EXPECT_EQ(since(message_index_of<Wl_Seat_Request_Release>), 5);
    EXPECT_EQ(since(message_index_of<Wl_Pointer_Event_Frame>), 5);
    EXPECT_EQ(since(message_index_of<Wl_Pointer_Event_Axis_Value120>), 8);
    EXPECT_EQ(since(message_index_of<Wl_Pointer_Event_Axis_Relative_Direction>), 9);
    EXPECT_EQ(since(message_index_of<Wl_Keyboard_Request_Release>), 3);
    EXPECT_EQ(since(message_index_of<Wl_Keyboard_Event_Repeat_Info>), 4);
    EXPECT_EQ(since(message_index_of<Xdg_Toplevel_Event_Wm_Capabilities>), 5);
    EXPECT_EQ(since(message_index_of<Zwp_Linux_Buffer_Params_V1_Request_Create_Immed>), 2);
    EXPECT_EQ(since(message_index_of<Zwp_Linux_Dmabuf_V1_Event_Modifier>), 3);
    // since must lie between 1 and the interface's version in the table; axis_relative_direction
    // at 9 fits under wl_pointer's 11.
    for (s64 i = 0; i < WAYLAND_MESSAGE_COUNT; i += 1) {
        const Message_Type& type = wayland_message_types[i];
        EXPECT_GE(type.since, 1) << text(type.name);
        EXPECT_LE(type.since, wayland_interfaces[u32(type.interface)].version) << text(type.name);
    }
}

// WAYLAND_LARGEST_RECORD_SIZE must equal the geometry record, which holds five INTs, two strings
// and one more INT.
TEST(ProtocolTables, LargestRecordIsTheOutputGeometry) {
    EXPECT_EQ(WAYLAND_LARGEST_RECORD_SIZE, 64);
    EXPECT_EQ(sizeof(Wl_Output_Event_Geometry), 64u);
    for (s64 i = 0; i < WAYLAND_MESSAGE_COUNT; i += 1) {
        // Types are compared by pointer, which works because each type appears once, as checked
        // above.
        if (wayland_messages[i].type != wayland_messages[message_index_of<Wl_Output_Event_Geometry>].type) {
            // Strictly less, so geometry is the only 64-byte record.
            EXPECT_LT(wayland_messages[i].type->size, 64) << text(wayland_messages[i].type->name);
        }
    }
}
