/*
 * Tests the base layer's random generator, formatting, logging with terminal escaping, fatal
 * exits, assertion messages, flat pool, growable array, string helpers and clock override. Each
 * test builds its own state; the pool-based tests push a flat pool allocator so that formatted
 * strings and array storage land in that pool.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tessary/base/base.h"

using namespace tessary;

// The state starts from its default. Each expected draw is the high 64 bits of the 128-bit
// multiplier raised to the draw count, with multiplication wrapping modulo 2^128.
TEST(Random, FirstDrawsFollowTheMultiplier) {
    Random_State state;
    EXPECT_EQ(random_next(&state), 0x0FC94E3BF4E9AB32ull);
    // State after one draw is the multiplier itself; the second draw squares it.
    using u128 = unsigned __int128;
    u128 m = (u128(0x0FC94E3BF4E9AB32ull) << 64) | 0x866458CD56F5E605ull;
    EXPECT_EQ(random_next(&state), u64((m * m) >> 64));
    EXPECT_EQ(random_next(&state), u64((m * m * m) >> 64));
}

TEST(Format, FillsPlaceholdersInOrder) {
    Flat_Pool pool;
    Push_Allocator scope(flat_pool_allocator(&pool));
    struct Case {
        String result;
        std::string expected;
    };
    enum class Small : u8 { SEVEN = 7 };
    // Short results are written once on the stack; these straddle where that stops.
    std::string fits(254, 'a'), longer(300, 'b');
    // A placeholder with no argument left stays a literal %, and an enum prints its underlying
    // number.
    Case cases[] = {
        {format("<%>", String(fits)), "<" + fits + ">"},
        {format("<%>", String(longer)), "<" + longer + ">"},
        {format(""), ""},
        {format("% of % done", 1, 4), "1 of 4 done"},
        {format("switch-%", s64(63)), "switch-63"},
        {format("%", -5), "-5"},
        {format("% ms", 16.7), "16.7 ms"},
        {format("%|%", true, false), "true|false"},
        {format("[%]", String("abc")), "[abc]"},
        {format("% and %", 1), "1 and %"},
        {format("%", Small::SEVEN), "7"},
        {format("%", 0xFFFFFFFFFFFFFFFFull), "18446744073709551615"},
        {format("no placeholders"), "no placeholders"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.result.data, size_t(c.result.count)), c.expected);
}

TEST(Log, ErrorsGoToStandardErrorWithALineFeed) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A line feed is appended only when the text lacks one, so the second message is not doubled;
    // log_info writes to standard output instead.
    log_error("could not open %: %", "/dev/x", 2);
    log_error("already ends\n");
    log_info("to standard output");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not open /dev/x: 2\nalready ends\n");
}

TEST(Log, LongMessagesAreWrittenWhole) {
    std::string long_text(5000, 'x');
    testing::internal::CaptureStderr();
    // The expected output is all 5000 characters between the brackets plus a line feed, so no part
    // may be dropped or cut.
    log_error("[%]", String(s64(long_text.size()), long_text.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[" + long_text + "]\n");
}

TEST(Log, TextFromOutsideIsEscapedForTheTerminalAndCut) {
    struct Case {
        std::string text;
        s64 size;
        std::string escaped;
    };
    // Valid multi-byte UTF-8 passes unchanged. Control bytes, DEL, NUL, backslash and malformed
    // sequences become \xNN escapes. A cut keeps only whole characters or escapes and ends in
    // three dots within the size: nine letters at size 8 give five letters and "...", and an
    // escape that would not fit is dropped entirely, which leaves "ab...".
    const Case cases[] = {
        {"plain text, caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 64, "plain text, caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {std::string("\x1b[2J\x07\r\n\t\x7f", 9) + '\0' + "\\", 64, "\\x1b[2J\\x07\\x0d\\x0a\\x09\\x7f\\x00\\x5c"},
        // C1 controls, bytes that start no character, overlong and surrogate forms, a cut sequence
        {"\xc2\x9b\xc2\xa0\xff\x80\xc0\xaf\xed\xa0\x80\xe2\x82", 128,
         "\\xc2\\x9b\xc2\xa0\\xff\\x80\\xc0\\xaf\\xed\\xa0\\x80\\xe2\\x82"},
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdefghi", 8, "abcde..."},
        {"ab\x1b" "cdefgh", 8, "ab..."},
        {"abc\xe2\x82\xac", 6, "abc\xe2\x82\xac"},
        {"abc\xe2\x82\xac!", 6, "abc..."},
    };
    for (const Case& c : cases) {
        char buffer[128];
        // The result may live in `buffer`, whose 128 bytes cover the largest size used here.
        String escaped = escape_for_terminal(String(s64(c.text.size()), c.text.data()), buffer, c.size);
        EXPECT_EQ(std::string(escaped.data, size_t(escaped.count)), c.escaped) << c.text;
        EXPECT_LE(escaped.count, c.size);
    }
}

// The anchored pattern requires the message and a single line feed, and nothing else, on standard
// error.
TEST(FatalDeathTest, LogsAndExitsWith255) {
    EXPECT_EXIT(fatal("compositor closed the connection"), testing::ExitedWithCode(255),
                "^compositor closed the connection\n$");
}

TEST(AssertionDeathTest, FormatNamesLocationAndMessage) {
    // A failed assertion prints the file and line, then aborts with SIGABRT. A formatted message
    // follows the colon; without one, the text ends in an exclamation mark.
    EXPECT_EXIT(ASSERT(1 + 1 == 3, "sum is %", 2), testing::KilledBySignal(SIGABRT),
                "base_test.cpp:[0-9]+: Assertion failed: sum is 2\n");
    EXPECT_EXIT(ASSERT(false), testing::KilledBySignal(SIGABRT), "base_test.cpp:[0-9]+: Assertion failed!\n");
}

TEST(FlatPool, BumpsAlignedAndResetsKeepingTheRange) {
    Flat_Pool pool;
    ASSERT_TRUE(flat_pool_reserve(&pool, 1 << 20));
    u8* base = pool.memory_base;
    // Allocations are aligned to 8, so 3 bytes at the base push the next allocation to base + 8.
    u8* a = static_cast<u8*>(flat_pool_allocate(&pool, 3));
    u8* b = static_cast<u8*>(flat_pool_allocate(&pool, 5));
    EXPECT_EQ(a, base);
    EXPECT_EQ(b, base + 8);
    memset(b, 0xAB, 5);
    // After a reset with true, the reserved address range stays the same and the next allocation
    // starts at the base again, while the 0xAB bytes come back as zero.
    flat_pool_reset(&pool, true);
    EXPECT_EQ(pool.current_point, base);
    EXPECT_EQ(pool.memory_base, base);
    u8* c = static_cast<u8*>(flat_pool_allocate(&pool, 16));
    EXPECT_EQ(c, base);
    EXPECT_EQ(c[8], 0) << "released pages come back zeroed";
}

TEST(FlatPoolDeathTest, RunningOutIsFatalNotAnOverflow) {
    Flat_Pool pool;
    ASSERT_TRUE(flat_pool_reserve(&pool, 4096));
    // 4000 of the 4096 reserved bytes are now used, so 200 more cannot fit and the pool exits with
    // code 255.
    flat_pool_allocate(&pool, 4000);
    EXPECT_EXIT(flat_pool_allocate(&pool, 200), testing::ExitedWithCode(255), "flat pool is full");
}

TEST(Array, GrowsByDoublingFromEightAndKeepsItemsInItsAllocator) {
    Flat_Pool pool;
    Array<s64> array = {};
    {
        Push_Allocator scope(flat_pool_allocator(&pool));
        // The array keeps the allocator that was active when it first grew, so adds after the
        // scope ends still use the pool. Capacity starts at 8 and doubles to 16 on the ninth item.
        array_add(&array, s64(1));
    }
    EXPECT_EQ(array.allocated, 8);
    EXPECT_EQ(array.allocator.data, &pool);
    for (s64 i = 2; i <= 9; i += 1) array_add(&array, i);
    EXPECT_EQ(array.allocated, 16);
    EXPECT_EQ(array.count, 9);
    for (s64 i = 0; i < 9; i += 1) EXPECT_EQ(array[i], i + 1);
    // Ordered removal shifts the rest down, so the first item becomes 2 and the last, now at index
    // 7, is 9.
    array_remove_ordered(&array, 0);
    EXPECT_EQ(array[0], 2);
    EXPECT_EQ(array[7], 9);
}

TEST(Strings, TrimAndCompare) {
    EXPECT_EQ(trim(String(" \t wayland-1\r\n")), String("wayland-1"));
    EXPECT_EQ(trim(String(" \n ")).count, 0);
    EXPECT_TRUE(starts_with(String("wayland-0"), String("wayland")));
    EXPECT_NE(String("ab"), String("abc"));
}

TEST(Clock, OverrideDrivesTime) {
    f64 real = seconds_since_start();
    EXPECT_GE(real, 0.0);
    // A set override is returned as the time; NaN turns it off, and the real clock resumes at no
    // less than the first reading.
    context.clock_override = 12.5;
    EXPECT_EQ(seconds_since_start(), 12.5);
    context.clock_override = NaN;
    EXPECT_GE(seconds_since_start(), real);
}
