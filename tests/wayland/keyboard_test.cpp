/*
 * Checks the keysym-to-Key table and then the keyboard handling, with real xkb keymaps driven
 * through Keyboard_Fixture. Each test feeds enter, key, modifier, leave and repeat events in
 * order. It then reads back the key events, the typed text, the held table or the repeat state.
 * Compose sequences and their buffer limits are checked along with the exact stderr messages. It
 * also covers focus on other surfaces, modifiers remapping keys already held, repeats sent by the
 * compositor, a missing key state and key codes or states out of range.
 */
#include <gtest/gtest.h>

#include "wayland/keyboard_fixture.h"

using namespace tessary;
using namespace tessary::testing_support;

static constexpr Key_Event::Kind P = Key_Event::PRESSED;
static constexpr Key_Event::Kind R = Key_Event::RELEASED;
static constexpr Key_Event::Kind REP = Key_Event::REPEATED;

TEST(KeyFromKeysym, NamedSymbolsThenLowerCasedCharacters) {
    struct Case {
        u32 symbol;
        u32 key;
    };
    Case cases[] = {
        {XKB_KEY_BackSpace, u32(Key::BACKSPACE)},  {XKB_KEY_Tab, u32(Key::TAB)},
        {XKB_KEY_ISO_Left_Tab, u32(Key::TAB)},     {XKB_KEY_Return, u32(Key::ENTER)},
        {XKB_KEY_KP_Enter, u32(Key::ENTER)},       {XKB_KEY_Escape, u32(Key::ESCAPE)},
        {XKB_KEY_Home, u32(Key::HOME)},            {XKB_KEY_Left, u32(Key::ARROW_LEFT)},
        {XKB_KEY_Up, u32(Key::ARROW_UP)},          {XKB_KEY_Right, u32(Key::ARROW_RIGHT)},
        {XKB_KEY_Down, u32(Key::ARROW_DOWN)},      {XKB_KEY_Page_Up, u32(Key::PAGE_UP)},
        {XKB_KEY_Page_Down, u32(Key::PAGE_DOWN)},  {XKB_KEY_End, u32(Key::END)},
        {XKB_KEY_Insert, u32(Key::INSERT)},        {XKB_KEY_Delete, u32(Key::DELETE)},
        {XKB_KEY_F1, u32(Key::F1)},                {XKB_KEY_F7, u32(Key::F7)},
        {XKB_KEY_F12, u32(Key::F12)},              {XKB_KEY_Shift_L, u32(Key::SHIFT_LEFT)},
        {XKB_KEY_Shift_R, u32(Key::SHIFT_RIGHT)},  {XKB_KEY_Control_L, u32(Key::CONTROL_LEFT)},
        {XKB_KEY_Control_R, u32(Key::CONTROL_RIGHT)}, {XKB_KEY_Caps_Lock, u32(Key::CAPS_LOCK)},
        {XKB_KEY_Alt_L, u32(Key::ALT_LEFT)},       {XKB_KEY_Alt_R, u32(Key::ALT_RIGHT)},
        {XKB_KEY_Super_L, u32(Key::SUPER_LEFT)},   {XKB_KEY_Super_R, u32(Key::SUPER_RIGHT)},
        {XKB_KEY_a, u32(Key::A)},                  {XKB_KEY_A, u32(Key::A)},
        {XKB_KEY_exclam, u32(Key::EXCLAMATION)},   {XKB_KEY_KP_1, u32(Key::DIGIT_1)},
        {XKB_KEY_KP_Add, u32(Key::PLUS)},          {XKB_KEY_Eacute, 0xE9},
        {XKB_KEY_Meta_L, 0},                       {XKB_KEY_ISO_Level3_Shift, 0},
        {XKB_KEY_Print, 0},                        {XKB_KEY_KP_Home, 0},
        {XKB_KEY_F13, 0},                          {XKB_KEY_NoSymbol, 0},
    };
    // Named keysyms map to their keys, and upper- and lower-case letters both give the same key.
    // Keypad digits and plus map like the main keys. Keysyms without a key give 0. std::hex prints
    // a failing keysym in hex.
    for (const Case& c : cases) EXPECT_EQ(u32(key_from_keysym(c.symbol)), c.key) << std::hex << c.symbol;
}

TEST(Keyboard, TypingWithTheUsLayout) {
    struct Step {
        u32 code;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Typed_Event> events;
        std::string text;
    };
    Case cases[] = {
        {"Shift+A types a capital A, the key stays A",
         {{KEY_LEFTSHIFT, true}, {KEY_A, true}, {KEY_A, false}, {KEY_LEFTSHIFT, false}},
         {{P, Key::SHIFT_LEFT}, {P, Key::A}, {R, Key::A}, {R, Key::SHIFT_LEFT}},
         "A"},
        {"Shift+1", {{KEY_LEFTSHIFT, true}, {KEY_1, true}}, {{P, Key::SHIFT_LEFT}, {P, Key::EXCLAMATION}}, "!"},
        {"plain keys", {{KEY_A, true}, {KEY_SPACE, true}}, {{P, Key::A}, {P, Key::SPACE}}, "a "},
        {"keypad 1 is End without Num Lock: no key, no text", {{KEY_KP1, true}}, {}, ""},
        {"keypad 1 with Num Lock", {{KEY_NUMLOCK, true}, {KEY_NUMLOCK, false}, {KEY_KP1, true}}, {{P, Key::DIGIT_1}},
         "1"},
        {"Ctrl+A", {{KEY_LEFTCTRL, true}, {KEY_A, true}}, {{P, Key::CONTROL_LEFT}, {P, Key::A}}, ""},
        {"Alt+A", {{KEY_LEFTALT, true}, {KEY_A, true}}, {{P, Key::ALT_LEFT}, {P, Key::A}}, ""},
        {"Super+A", {{KEY_LEFTMETA, true}, {KEY_A, true}}, {{P, Key::SUPER_LEFT}, {P, Key::A}}, ""},
        // Tab last: keys after it wait for the next frame.
        {"Enter, Backspace, Escape, Tab",
         {{KEY_ENTER, true}, {KEY_BACKSPACE, true}, {KEY_ESC, true}, {KEY_TAB, true}},
         {{P, Key::ENTER}, {P, Key::BACKSPACE}, {P, Key::ESCAPE}, {P, Key::TAB}},
         ""},
        {"a release of a key that is not held says nothing", {{KEY_B, false}}, {}, ""},
    };
    // A fresh fixture for every case, so held keys and modifiers do not carry from one case to the
    // next.
    for (const Case& c : cases) {
        Keyboard_Fixture k;
        k.enter();
        // A ternary chooses between press and release for each step.
        for (const Step& s : c.steps) s.down ? k.press(s.code) : k.release(s.code);
        EXPECT_EQ(k.events(), c.events) << c.name;
        EXPECT_EQ(k.text(), c.text) << c.name;
    }
}

TEST(Keyboard, DeadAcuteThenETypesOneComposedLetter) {
    // Needs the us intl layout and the en_US.UTF-8 compose table installed. The ASSERT stops the
    // test if compose could not be set up.
    Keyboard_Fixture k({.layout = "us", .variant = "intl", .compose_locale = "en_US.UTF-8"});
    ASSERT_NE(k.connection->compose_state, nullptr);
    k.enter();
    k.tap(KEY_APOSTROPHE);  // dead_acute on us(intl)
    EXPECT_EQ(k.text(), "") << "the dead key types nothing";
    EXPECT_TRUE(k.events().empty()) << "a dead key has no character of its own";
    k.tap(KEY_E);
    EXPECT_EQ(k.text(), "\xc3\xa9");
    // The dead key gives no events, so only E's press and release appear.
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::E}, {R, Key::E}}));

    k.next_frame();
    k.tap(KEY_APOSTROPHE);
    k.tap(KEY_B);  // no sequence: the compose is cancelled and types nothing
    k.tap(KEY_E);
    EXPECT_EQ(k.text(), "e");
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::B}, {R, Key::B}, {P, Key::E}, {R, Key::E}}));

    k.next_frame();
    k.tap(KEY_APOSTROPHE);
    k.leave();  // a sequence does not survive losing focus
    k.enter();
    k.tap(KEY_E);
    EXPECT_EQ(k.text(), "e");
}

TEST(Keyboard, ComposedTextMustFitSixtyFourBytes) {
    // No compose locale is given, so the table built below is the only one. The fixture's
    // destructor frees it.
    Keyboard_Fixture k({.layout = "us", .variant = "intl"});
    // The compose buffer holds 64 bytes including the NUL: 63 characters fit and 64 do not.
    std::string fits(63, 'x'), too_long(64, 'y');
    std::string table = "<dead_acute> <e> : \"" + fits + "\"\n<dead_acute> <a> : \"" + too_long + "\"\n";
    Wayland_Connection& c = *k.connection;
    c.compose_table = xkb_compose_table_new_from_buffer(c.xkb, table.data(), table.size(), "C",
                                                        XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    ASSERT_NE(c.compose_table, nullptr);
    c.compose_state = xkb_compose_state_new(c.compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
    k.enter();
    k.tap(KEY_APOSTROPHE);
    k.tap(KEY_E);
    EXPECT_EQ(k.text(), fits);

    k.next_frame();
    testing::internal::CaptureStderr();
    k.tap(KEY_APOSTROPHE);
    k.tap(KEY_A);
    // 38 is the xkb keycode of A, evdev 30 plus 8.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "we separated a 64 sized utf8 buffer for the composed text of the key 38, but it required length 64. "
              "dropping it entirely.\n");
    EXPECT_EQ(k.text(), "");
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::A}, {R, Key::A}})) << "the key itself still counts";
    // After the dropped result the compose state was reset, so a plain A types its letter.
    k.tap(KEY_A);
    EXPECT_EQ(k.text(), "a") << "the compose state was reset";
}

TEST(Keyboard, KeyTextThatDoesNotFitItsBufferIsDroppedWithTheMessage) {
    Keyboard_Fixture k;
    char small[1];
    testing::internal::CaptureStderr();
    // The letter needs one byte plus a NUL, which a 1-byte buffer cannot hold, so the text is
    // dropped with a message.
    String text = key_text(k.connection->key_state, KEY_A + 8, small, sizeof small);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "we separated a 1 sized utf8 buffer for the key 38, but it required length 1. dropping it entirely.\n");
    EXPECT_EQ(text.count, 0);
    char room[64];
    EXPECT_EQ(key_text(k.connection->key_state, KEY_A + 8, room, sizeof room), String("a"));
}

TEST(Keyboard, FocusHoldsKeysSilentlyAndLosingItClearsThem) {
    Keyboard_Fixture k;
    u32 far_beyond_the_table = 1000;
    // Code 1000 lies beyond the held table and must be skipped without writing out of range.
    k.enter({KEY_A, KEY_LEFTSHIFT, far_beyond_the_table});
    EXPECT_TRUE(k.window->keyboard_state.inside);
    EXPECT_TRUE(k.events().empty()) << "entering produces no key events";
    EXPECT_EQ(k.held(KEY_A), Key::A);
    EXPECT_EQ(k.held(KEY_LEFTSHIFT), Key::SHIFT_LEFT);
    k.release(KEY_A);
    // A key already held when focus arrived still gives a release event.
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{R, Key::A}})) << "a key held before focus is released";
    EXPECT_EQ(k.held(KEY_A), Key::NO_KEY);

    k.next_frame();
    k.repeat_info(25, 600);
    k.press(KEY_B);
    ASSERT_NE(k.window->keyboard_state.repeating_key_code, 0u);
    k.leave();
    EXPECT_FALSE(k.window->keyboard_state.inside);
    EXPECT_EQ(k.window->keyboard_state.repeating_key_code, 0u) << "the repeat stops";
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::B}})) << "no releases on leave";
    // Leaving clears every held entry and stops the repeat, without giving release events.
    for (Key held : k.window->keyboard_state.held) ASSERT_EQ(held, Key::NO_KEY);
    k.release(KEY_B);
    // After leave, B is no longer held, so its release adds nothing to the single press.
    EXPECT_EQ(k.events().size(), 1u) << "the key was forgotten with the focus";
}

TEST(Keyboard, EventsForAnotherSurfaceAreIgnored) {
    Keyboard_Fixture k;
    // Surface 99 is not the window's surface, so this enter is ignored.
    k.deliver(Wl_Keyboard_Event_Enter{.serial = 7, .surface = 99, .keys = {}});
    EXPECT_FALSE(k.window->keyboard_state.inside);
    k.enter({KEY_A});
    k.deliver(Wl_Keyboard_Event_Leave{.serial = 8, .surface = 99});
    EXPECT_TRUE(k.window->keyboard_state.inside);
    EXPECT_EQ(k.held(KEY_A), Key::A);
}

TEST(Keyboard, ModifiersRemapHeldCharacterKeys) {
    Keyboard_Fixture k;
    k.enter();
    k.repeat_info(25, 600);
    k.press(KEY_1);
    k.press(KEY_ENTER);
    k.press(KEY_1 + 1);  // digit 2, the key that repeats now
    k.press(KEY_LEFTSHIFT);
    // Pressing shift looks up the held character keys again, with a release of each old key. No
    // press follows for the new one. Enter is a named key and keeps its entry.
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::DIGIT_1},
                                                    {P, Key::ENTER},
                                                    {P, Key::DIGIT_2},
                                                    {P, Key::SHIFT_LEFT},
                                                    {R, Key::DIGIT_1},
                                                    {R, Key::DIGIT_2}}));
    EXPECT_EQ(k.held(KEY_1), Key::EXCLAMATION);
    EXPECT_EQ(k.held(KEY_ENTER), Key::ENTER) << "named keys are left alone";
    EXPECT_EQ(k.window->keyboard_state.repeating_key, Key::AT) << "the repeat follows its key";
    k.next_frame();
    k.release(KEY_LEFTSHIFT);  // back to digits: the shifted keys are released in turn
    k.release(KEY_1);
    // Releasing shift maps the keys back to digits and releases the shifted keys. The later
    // release of key 1 then reports DIGIT_1, which the held entry has become.
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{R, Key::SHIFT_LEFT},
                                                    {R, Key::EXCLAMATION},
                                                    {R, Key::AT},
                                                    {R, Key::DIGIT_1}}));
}

TEST(Keyboard, RepeatsFromTheCompositorTypeAgainWithoutCompose) {
    Keyboard_Fixture k({.layout = "us", .variant = "intl", .compose_locale = "en_US.UTF-8"});
    k.enter();
    k.press(KEY_A);
    // A compositor repeat of a held key gives REPEATED and types the letter again.
    k.key(KEY_A, Wl_Keyboard_Key_State::REPEATED);
    k.key(KEY_B, Wl_Keyboard_Key_State::REPEATED);  // not held: nothing
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::A}, {REP, Key::A}}));
    EXPECT_EQ(k.text(), "aa");
}

TEST(Keyboard, WithoutAKeyStateKeyEventsAreIgnored) {
    Keyboard_Fixture k;
    Wayland_Connection& c = *k.connection;
    xkb_state_unref(c.key_state);
    xkb_keymap_unref(c.keymap);
    // Nulling both fields after unref stops the fixture's destructor from freeing them a second
    // time.
    c.key_state = nullptr;
    c.keymap = nullptr;
    k.enter({KEY_A});
    EXPECT_TRUE(k.window->keyboard_state.inside);
    EXPECT_EQ(k.held(KEY_A), Key::NO_KEY);
    k.repeat_info(25, 600);
    k.press(KEY_A);
    k.key(KEY_A, Wl_Keyboard_Key_State::REPEATED);
    k.release(KEY_A);
    k.deliver(Wl_Keyboard_Event_Modifiers{.serial = 1, .mods_depressed = 1, .mods_latched = 0, .mods_locked = 0,
                                          .group = 0});
    EXPECT_TRUE(k.events().empty());
    EXPECT_EQ(k.text(), "");
    EXPECT_EQ(k.window->keyboard_state.repeating_key_code, 0u);
}

TEST(Keyboard, KeyCodesBeyondTheHeldTableAndUnknownStatesAreIgnored) {
    Keyboard_Fixture k;
    k.enter();
    // Plus 8 this is HELD_KEY_CODES, one past the end of the held table.
    k.press(u32(HELD_KEY_CODES - 8));
    // In u32, 0xFFFFFFFF plus 8 wraps to 7, which would fall inside the table.
    k.press(0xFFFFFFFF);  // + 8 must not wrap into the table
    // State 7 matches none of the key states, so the event must be ignored.
    k.deliver(Wl_Keyboard_Event_Key{.serial = 1, .time = 0, .key = KEY_A, .state = Wl_Keyboard_Key_State(7)});
    EXPECT_TRUE(k.events().empty());
    EXPECT_EQ(k.held(KEY_A), Key::NO_KEY);
}
