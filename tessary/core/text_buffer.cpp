// Editing text in a program's buffer: character, grapheme and word boundaries, repairing
// UTF-8 from outside, and replacing a range within the buffer's capacity.
//
// Grapheme clusters follow the common cases of Unicode's extended clusters: a base with its
// marks, variation selectors and emoji modifiers, emoji joined by ZWJ, pairs of regional
// indicators, CR LF and Hangul syllables written as jamo.
#include <hb.h>

#include <cstring>

#include "tessary/core/text_field.h"

namespace tessary {

static u32 code_point_at(String text, s64 at) {
    Utf8_Decoding decoded = decode_utf8(text, at);
    return decoded.length > 0 ? decoded.code_point : 0xFFFD;
}

static s64 next_character(String text, s64 at) {
    if (at >= text.count) return text.count;
    Utf8_Decoding decoded = decode_utf8(text, at);
    return at + (decoded.length > 0 ? decoded.length : 1);
}

static s64 previous_character(String text, s64 at) {
    if (at <= 0) return 0;
    s64 back = at - 1;
    while (back > 0 && at - back < 4 && (u8(text.data[back]) & 0xC0) == 0x80) back -= 1;
    // A stray continuation byte is a character of its own.
    if (next_character(text, back) != at) return at - 1;
    return back;
}

static hb_unicode_general_category_t category(u32 c) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
}

static bool is_regional_indicator(u32 c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Characters that never start a cluster of their own.
static bool extends(u32 c) {
    hb_unicode_general_category_t g = category(c);
    if (g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
        g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK) {
        return true;
    }
    return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1160 && c <= 0x11FF);
}

static bool is_pictographic(u32 c) {
    return category(c) == HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL || (c >= 0x1F000 && c <= 0x1FAFF);
}

// True when a cluster boundary lies between `before` (with `ri_run` regional indicators ending
// at it) and `after`.
static bool breaks_between(u32 before, u32 after, s64 ri_run) {
    if (before == '\r' && after == '\n') return false;
    if (before == '\n' || before == '\r' || after == '\n' || after == '\r') return true;
    if (extends(after)) return false;
    if (before == 0x200D && is_pictographic(after)) return false;
    if (is_regional_indicator(before) && is_regional_indicator(after)) return ri_run % 2 == 0;
    if (before >= 0x1100 && before <= 0x115F && ((after >= 0x1100 && after <= 0x11FF) || (after >= 0xAC00 && after <= 0xD7A3))) {
        return false;
    }
    return true;
}

s64 next_grapheme(String text, s64 at) {
    if (at >= text.count) return text.count;
    u32 before = code_point_at(text, at);
    s64 ri_run = is_regional_indicator(before) ? 1 : 0;
    s64 next = next_character(text, at);
    while (next < text.count) {
        u32 after = code_point_at(text, next);
        if (breaks_between(before, after, ri_run)) break;
        ri_run = is_regional_indicator(after) ? ri_run + 1 : 0;
        before = after;
        next = next_character(text, next);
    }
    return next;
}

s64 previous_grapheme(String text, s64 at) {
    if (at <= 0) return 0;
    // Clusters are found going forwards from a character that surely starts one; a line break
    // always does, and a short run back is enough for every cluster that is not pathological.
    s64 start = previous_character(text, at);
    for (s64 steps = 0; start > 0 && steps < 64; steps += 1) {
        if (text.data[start - 1] == '\n') break;
        start = previous_character(text, start);
    }
    s64 last = start;
    for (s64 cursor = start; cursor < at;) {
        last = cursor;
        cursor = next_grapheme(text, cursor);
    }
    return last;
}

static bool is_word_character(u32 c) {
    if (c == '_') return true;
    switch (category(c)) {
        case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
        case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
        case HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER:
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK: return true;
        default: return false;
    }
}

static bool is_space(u32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000; }

s64 next_word_end(String text, s64 at) {
    while (at < text.count && !is_word_character(code_point_at(text, at))) at = next_grapheme(text, at);
    while (at < text.count && is_word_character(code_point_at(text, at))) at = next_grapheme(text, at);
    return at;
}

s64 previous_word_start(String text, s64 at) {
    while (at > 0 && !is_word_character(code_point_at(text, previous_character(text, at)))) {
        at = previous_grapheme(text, at);
    }
    while (at > 0 && is_word_character(code_point_at(text, previous_character(text, at)))) {
        at = previous_grapheme(text, at);
    }
    return at;
}

Text_Range word_around(String text, s64 at) {
    if (text.count == 0) return {0, 0};
    if (at >= text.count) at = previous_grapheme(text, text.count);
    u32 c = code_point_at(text, at);
    // A run of word characters, a run of spaces, or one other character.
    auto same_kind = [&](u32 other) {
        if (is_word_character(c)) return is_word_character(other);
        if (is_space(c) && c != '\n') return is_space(other) && other != '\n';
        return false;
    };
    s64 start = at, end = next_grapheme(text, at);
    while (start > 0 && same_kind(code_point_at(text, previous_character(text, start)))) {
        start = previous_grapheme(text, start);
    }
    while (end < text.count && same_kind(code_point_at(text, end))) end = next_grapheme(text, end);
    return {start, end};
}

s64 repair_utf8(String source, char* destination, s64 capacity) {
    static const char REPLACEMENT[3] = {char(0xEF), char(0xBF), char(0xBD)};
    s64 written = 0;
    for (s64 at = 0; at < source.count;) {
        Utf8_Decoding decoded = decode_utf8(source, at);
        const char* bytes = decoded.length > 0 ? source.data + at : REPLACEMENT;
        s64 length = decoded.length > 0 ? decoded.length : 3;
        if (written + length > capacity) break;
        memcpy(destination + written, bytes, size_t(length));
        written += length;
        at += decoded.length > 0 ? decoded.length : 1;
    }
    return written;
}

s64 replace_text(Text_Buffer* buffer, s64 start, s64 end, String insert) {
    ASSERT(0 <= start && start <= end && end <= buffer->count, "range % to % outside a text of %", start, end,
           buffer->count);
    s64 room = buffer->capacity - (buffer->count - (end - start));
    s64 length = insert.count;
    if (length > room) {
        // Whole characters only: never leave half a sequence behind.
        length = room;
        while (length > 0 && (u8(insert.data[length]) & 0xC0) == 0x80) length -= 1;
    }
    memmove(buffer->data + start + length, buffer->data + end, size_t(buffer->count - end));
    if (length > 0) memcpy(buffer->data + start, insert.data, size_t(length));
    buffer->count += length - (end - start);
    return length;
}

}  // namespace tessary
