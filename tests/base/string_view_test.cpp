/*
 * Checks that String converts both ways with std::string_view and literals, viewing the same bytes
 * rather than copying them, works in constant expressions, and maps a default String to an empty
 * view.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "tessary/base/string.h"

using namespace tessary;

TEST(Strings, ConvertFromAndToStringViewsAndLiterals) {
    constexpr String literal = "hello";
    static_assert(literal.count == 5);
    std::string_view view = "hello, world";
    String from_view = view;
    EXPECT_EQ(from_view.count, 12);
    EXPECT_EQ(from_view.data, view.data()) << "a view of the same bytes, not a copy";
    std::string_view back = String{5, view.data()};
    EXPECT_EQ(back, "hello");
    EXPECT_TRUE(from_view == "hello, world");
    EXPECT_TRUE(String(view.substr(0, 5)) == literal);
    EXPECT_EQ(std::string_view(String()), std::string_view()) << "the empty string";
}
