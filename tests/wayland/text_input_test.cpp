// The input method's side of the window: what is sent for the focused field's state, and what
// its events become at `done`, with the serial rules and the limits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/wayland/test_peer.h"
#include "tessary/wayland/window.h"
#include "wayland/keyboard_fixture.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

constexpr u32 SEAT = 3, MANAGER = 4, SURFACE = 5, TEXT_INPUT = 6;

struct TextInput : Socket_Pair_Test {
    std::unique_ptr<Wayland_EGL_Window> window = std::make_unique<Wayland_EGL_Window>();

    void SetUp() override {
        Socket_Pair_Test::SetUp();
        register_objects({Interface_Id::WL_DISPLAY, Interface_Id::WL_REGISTRY, Interface_Id::WL_SEAT,
                          Interface_Id::ZWP_TEXT_INPUT_MANAGER_V3, Interface_Id::WL_SURFACE});
        connection.wl_seat_id = SEAT;
        connection.zwp_text_input_manager_id = MANAGER;
        window->wl_surface_id = SURFACE;
    }

    void TearDown() override {
        Text_Input& input = window->text_input;
        for (Array<char>* bytes : {&input.pending_commit, &input.commit_bytes, &input.sent_text}) {
            release(bytes->data, bytes->allocator);
        }
        release(input.edits.data, input.edits.allocator);
        Socket_Pair_Test::TearDown();
    }

    template <typename T>
    void deliver(T record, u32 object_id = TEXT_INPUT) {
        update_text_input(&connection, window.get(), make_event(object_id, &record));
    }

    void done(u32 serial) { deliver(Zwp_Text_Input_V3_Event_Done{.serial = serial}); }

    // The names of the requests sent since the last call, "enable commit" and so on.
    std::string sent() {
        std::string names;
        for (Received_Request& request : read_requests(peer)) {
            const Message_Info* info = wayland_request_info(
                request.header.object_id == TEXT_INPUT ? Interface_Id::ZWP_TEXT_INPUT_V3 : Interface_Id::ZWP_TEXT_INPUT_MANAGER_V3,
                request.header.opcode);
            std::string name = info ? text(info->type->name) : "?";
            names += (names.empty() ? "" : " ") + name.substr(name.find('.') + 1);
        }
        return names;
    }

    std::string committed(s64 index) const {
        const Text_Input& input = window->text_input;
        const Text_Input_Edit& edit = input.edits.data[index];
        return std::string(input.commit_bytes.data + edit.commit_at, size_t(edit.commit_count));
    }

    Text_Input_State state(String text, s64 cursor, s32 x = 10) {
        return {text, cursor, cursor, false, {x, 20, 2, 18}, false, 77};
    }
};

TEST_F(TextInput, FocusStateAndTheSerialOfDone) {
    Text_Input& input = window->text_input;
    deliver(Zwp_Text_Input_V3_Event_Enter{.surface = SURFACE});
    EXPECT_EQ(sent(), "get_text_input");
    EXPECT_EQ(input.id, TEXT_INPUT);

    // Enabling sends the whole state; afterwards only what changed, always with a commit.
    report_text_input(&connection, window.get(), state("ab", 2));
    EXPECT_EQ(sent(), "enable set_content_type set_text_change_cause set_surrounding_text set_cursor_rectangle commit");
    report_text_input(&connection, window.get(), state("ab", 2));
    EXPECT_EQ(sent(), "");
    report_text_input(&connection, window.get(), state("ab", 2, 14));
    EXPECT_EQ(sent(), "set_cursor_rectangle commit");
    EXPECT_EQ(input.commits, 2u);

    // Deletion, commit and pre-edit wait for done, which applies them together.
    deliver(Zwp_Text_Input_V3_Event_Delete_Surrounding_Text{.before_length = 1, .after_length = 0});
    deliver(Zwp_Text_Input_V3_Event_Commit_String{.text = "x"});
    deliver(Zwp_Text_Input_V3_Event_Preedit_String{.text = "ka", .cursor_begin = 1, .cursor_end = 2});
    EXPECT_EQ(input.edits.count, 0);
    done(2);
    ASSERT_EQ(input.edits.count, 1);
    EXPECT_EQ(input.edits.data[0].delete_before, 1u);
    EXPECT_EQ(committed(0), "x");
    EXPECT_EQ(std::string(input.preedit.bytes, size_t(input.preedit.count)), "ka");
    EXPECT_EQ(input.preedit.cursor_begin, 1);
    report_text_input(&connection, window.get(), state("ax", 2, 14));
    EXPECT_EQ(sent(), "set_text_change_cause set_surrounding_text commit");

    // A done for an older commit: its edits apply, but our state waits for our own input.
    deliver(Zwp_Text_Input_V3_Event_Commit_String{.text = "y"});
    done(2);
    EXPECT_EQ(input.edits.count, 2);
    EXPECT_EQ(committed(1), "y");
    EXPECT_EQ(input.preedit.count, 0) << "a done without a pre-edit ends it";
    report_text_input(&connection, window.get(), state("axy", 3, 14));
    EXPECT_EQ(sent(), "");
    Wl_Keyboard_Event_Key key = {.serial = 9, .time = 0, .key = 30, .state = Wl_Keyboard_Key_State::PRESSED};
    update_text_input(&connection, window.get(), make_event(50, &key));
    report_text_input(&connection, window.get(), state("axy", 3, 14));
    EXPECT_EQ(sent(), "set_text_change_cause set_surrounding_text commit");

    // Another field takes over: the input method starts afresh for it.
    Text_Input_State other = state("note", 4);
    other.owner = 78;
    other.multi_line = true;
    report_text_input(&connection, window.get(), other);
    EXPECT_EQ(sent(), "disable commit enable set_content_type set_text_change_cause set_surrounding_text set_cursor_rectangle commit");

    // The edits are for one frame only; a frame in which no field reports disables it.
    end_text_input_frame(&connection, window.get());
    EXPECT_EQ(input.edits.count, 0);
    EXPECT_EQ(sent(), "");
    end_text_input_frame(&connection, window.get());
    EXPECT_EQ(sent(), "disable commit");
    EXPECT_FALSE(input.enabled);

    // After leave nothing is sent, and a done that comes anyway is void.
    report_text_input(&connection, window.get(), other);
    (void)sent();
    deliver(Zwp_Text_Input_V3_Event_Leave{.surface = SURFACE});
    report_text_input(&connection, window.get(), state("z", 1));
    EXPECT_EQ(sent(), "");
    deliver(Zwp_Text_Input_V3_Event_Commit_String{.text = "lost"});
    done(input.commits);
    EXPECT_EQ(input.edits.count, 0);
    EXPECT_FALSE(input.enabled);
}

TEST_F(TextInput, WhatTheInputMethodSendsIsBounded) {
    Text_Input& input = window->text_input;
    deliver(Zwp_Text_Input_V3_Event_Enter{.surface = SURFACE});
    report_text_input(&connection, window.get(), state("", 0));

    // A pre-edit is cut before a character that would cross the limit; a cursor below zero hides it.
    std::string long_preedit;
    while (long_preedit.size() < size_t(PREEDIT_LIMIT) + 10) long_preedit += "\xc3\xa9";
    long_preedit = "x" + long_preedit;
    deliver(Zwp_Text_Input_V3_Event_Preedit_String{.text = String(s64(long_preedit.size()), long_preedit.data()),
                                                   .cursor_begin = -1, .cursor_end = 5});
    done(input.commits);
    EXPECT_EQ(input.preedit.count, PREEDIT_LIMIT - 1);
    EXPECT_EQ(input.preedit.cursor_begin, -1);

    // More dones than a frame takes: the rest is dropped with one error, nothing grows past the limit.
    testing::internal::CaptureStderr();
    for (s64 i = 0; i < TEXT_INPUT_BATCHES + 40; i += 1) {
        deliver(Zwp_Text_Input_V3_Event_Commit_String{.text = "ab"});
        done(input.commits);
    }
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(input.edits.count, TEXT_INPUT_BATCHES);
    EXPECT_NE(errors.find("more than a frame can take"), std::string::npos);
    EXPECT_EQ(errors.find("more than a frame can take"), errors.rfind("more than a frame can take"));

    // The surrounding text is a window of whole characters around the caret.
    end_text_input_frame(&connection, window.get());
    (void)sent();
    std::string long_text;
    while (long_text.size() < 10000) long_text += "\xe2\x82\xac";
    s64 caret = 6000;
    report_text_input(&connection, window.get(), state(String(s64(long_text.size()), long_text.data()), caret));
    std::vector<Received_Request> requests = read_requests(peer);
    bool found = false;
    for (Received_Request& request : requests) {
        if (request.header.object_id != TEXT_INPUT || request.header.opcode != Zwp_Text_Input_V3_Request_Set_Surrounding_Text::OPCODE) continue;
        auto surrounding = decode_request<Zwp_Text_Input_V3_Request_Set_Surrounding_Text>(request);
        EXPECT_LE(surrounding.text.count, SURROUNDING_LIMIT);
        EXPECT_EQ(surrounding.text.count % 3, 0) << "whole characters";
        EXPECT_EQ(u8(surrounding.text.data[0]), 0xe2);
        ASSERT_GE(surrounding.cursor, 0);
        ASSERT_LE(surrounding.cursor, surrounding.text.count);
        EXPECT_EQ(u8(surrounding.text.data[surrounding.cursor]), 0xe2) << "the caret's place in it";
        found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
