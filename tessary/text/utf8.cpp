/*
 * Encodes a code point to UTF-8 and decodes one sequence at a byte offset. Both reject surrogates
 * and values above U+10FFFF, and decoding also rejects overlong, truncated or malformed sequences.
 * Each reports failure with a zero length.
 */
#include "tessary/text/text.h"

namespace tessary {

// Scalar values run from U+0000 to U+10FFFF, minus the surrogates U+D800 to U+DFFF.
static bool is_scalar_value(u32 code_point) {
    return code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

Utf8_Encoding encode_utf8(u32 code_point) {
    Utf8_Encoding result = {};
    if (!is_scalar_value(code_point)) return result;
    if (code_point < 0x80) {
        result.encoded[0] = u8(code_point);
        result.encoded_length = 1;
    } else if (code_point < 0x800) {
        // For example, U+00E9 gives a lead of 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        result.encoded[0] = u8(0xC0 | (code_point >> 6));
        result.encoded[1] = u8(0x80 | (code_point & 0x3F));
        result.encoded_length = 2;
    } else if (code_point < 0x10000) {
        result.encoded[0] = u8(0xE0 | (code_point >> 12));
        result.encoded[1] = u8(0x80 | ((code_point >> 6) & 0x3F));
        result.encoded[2] = u8(0x80 | (code_point & 0x3F));
        result.encoded_length = 3;
    } else {
        result.encoded[0] = u8(0xF0 | (code_point >> 18));
        result.encoded[1] = u8(0x80 | ((code_point >> 12) & 0x3F));
        result.encoded[2] = u8(0x80 | ((code_point >> 6) & 0x3F));
        result.encoded[3] = u8(0x80 | (code_point & 0x3F));
        result.encoded_length = 4;
    }
    result.valid = 1;
    return result;
}

Utf8_Decoding decode_utf8(String text, s64 offset) {
    // An offset outside the text returns length 0, like an invalid sequence.
    if (offset < 0 || offset >= text.count) return {0, 0};
    const u8* bytes = reinterpret_cast<const u8*>(text.data) + offset;
    s64 available = text.count - offset;
    u8 lead = bytes[0];
    if (lead < 0x80) return {lead, 1};

    s32 length;
    u32 code_point;
    u32 smallest;  // anything below it is an overlong form
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) and 0xF8 and above start no sequence.
        return {0, 0};
    }
    // A sequence cut off by the end of the text is rejected before reading past it.
    if (available < length) return {0, 0};
    for (s32 i = 1; i < length; i += 1) {
        if ((bytes[i] & 0xC0) != 0x80) return {0, 0};
        code_point = (code_point << 6) | (bytes[i] & 0x3F);
    }
    // For example, 0xC0 0x80 builds 0, below 0x80, so this overlong form is rejected.
    if (code_point < smallest || !is_scalar_value(code_point)) return {0, 0};
    return {code_point, length};
}

}  // namespace tessary
