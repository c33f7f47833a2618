// The text field component: focus, caret and selection, editing keys, the pointer, undo.
//
// Each frame the field lays out the text as it stood (so that the pointer and the up and down
// keys find their places among the shaped glyphs), applies the frame's input, then draws the
// text with the selection over it and the caret. Positions come from the glyphs of the shaped
// and wrapped text; the wrapping width is the field's width in the previous frame.
#include <cmath>

#include "tessary/base/clock.h"
#include "tessary/core/text_field.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/wayland/window.h"

namespace tessary {

enum class Edit_Kind : u8 { OTHER = 0, TYPING, BACKSPACE, DELETE };

// One undoable edit: `removed` bytes at `at` were replaced by `inserted` ones; both are kept
// in the history's bytes from `bytes_at`, removed first.
struct Text_Edit {
    s64 at;
    s64 removed;
    s64 inserted;
    s64 bytes_at;
    s64 caret_before;
    s64 anchor_before;
    Edit_Kind kind;
};

struct Text_Field_State {
    s64 caret;
    s64 anchor;            // the other end of the selection; equal to `caret` when none
    f32 preferred_x;       // font units: where up and down aim; NaN until they are used
    f64 last_activity;     // the caret is solid for a while after an edit or a move
    f64 last_press;
    Vector2 last_press_position;
    bool dragging;
    bool merging;          // the next edit may join the last one in the history
    s64 undo_done;         // edits before this index are applied
    u64 text_hash;         // the text as the field left it: a change from outside drops the history
    Text_Range primary;    // the selection last offered as the primary selection
};

// The laid-out text: a caret position (font units, top of its line) for every character
// boundary, NaN inside characters.
struct Text_Geometry {
    Array<Vector2> carets;
    f32 line_height;  // font units
    f32 scale;        // logical pixels per font unit
};

struct Field {
    Text_Buffer* buffer;
    Text_Field_State* s;
    Array<Text_Edit>* edits;
    Array<char>* bytes;
    bool multi_line;
    bool changed;
    Complete_Style text_style;
    f32 width;  // the text's width in the previous frame; NaN before the first
    Text_Geometry geometry;
    bool geometry_valid;
};

static String text(const Field& f) { return text_of(*f.buffer); }

static s64 next_character(String text, s64 at) {
    if (at >= text.count) return text.count;
    Utf8_Decoding decoded = decode_utf8(text, at);
    return at + (decoded.length > 0 ? decoded.length : 1);
}

// ---- Geometry ------------------------------------------------------------------------------

static Text_Geometry lay_out(const Complete_Style& style, String content, f32 width) {
    Tessary* t = current_tessary;
    Font* font = style.font;
    ASSERT(font, "a text field needs a font: none is set in the style or the base style");
    f64 scale = t->window->scale;
    u16 rounded_size = u16(std::floor(scale * f64(style.font_size) + 0.5));
    // Shaped in font units at the style's weight: a text shaped before costs no call into the
    // font, and the rasteriser sets its own size.
    Node node;
    node.style = style;
    set_glyphs(&node, shape_text(font, style.font_weight, style.text_wrapping, content));
    bool wraps = style.text_wrapping == Text_Wrapping::WORD || style.text_wrapping == Text_Wrapping::CHARACTER;
    if (wraps && width == width) {
        node.size.x = width;
        Wrapping wrapping = start_wrapping();
        wrap_node(0, &node, &wrapping);
        finish_wrapping(&wrapping);
    }
    // The record lent to the measuring node goes again: nothing else took one meanwhile.
    const Glyphs glyphs = *glyphs_of(&node);
    t->glyphs.count -= 1;
    Text_Geometry geometry = {};
    geometry.line_height = glyphs.line_height;
    geometry.scale = f32(f64(rounded_size) / f64(font_units_per_em(font)) / scale);
    Array<Vector2>& carets = geometry.carets;
    array_resize(&carets, content.count + 1);
    for (Vector2& caret : carets) caret = {NaN, NaN};

    s64 n = content.count;
    for (s64 i = 0; i < glyphs.array.count; i += 1) {
        const Glyph& glyph = glyphs.array.data[i];
        s64 start = glyph.cluster;
        if (start > n) continue;
        s64 end = i + 1 < glyphs.array.count ? glyphs.array.data[i + 1].cluster : n;
        if (end < start) end = start;
        for (s64 k = start; k < end; k += 1) {
            if (content.data[k] == '\n') {
                end = k;
                break;
            }
        }
        Vector2 pen = {glyph.position.x - glyph.offset.x, glyph.position.y - glyph.offset.y};
        // Inside a ligature the caret steps evenly through the characters it stands for.
        for (s64 at = start; at < end; at = next_character(content, at)) {
            if (carets.data[at].x != carets.data[at].x) {
                carets.data[at] = {pen.x + glyph.advance.x * f32(at - start) / f32(end - start), pen.y};
            }
        }
        if (end == n || content.data[end] == '\n') carets.data[end] = {pen.x + glyph.advance.x, pen.y};
    }
    // Boundaries without a glyph of their own: empty lines, and the start of the text.
    Vector2 last = {0, 0};
    for (s64 at = 0; at <= n; at += 1) {
        if (at < n && (u8(content.data[at]) & 0xC0) == 0x80) continue;
        Vector2& caret = carets.data[at];
        if (caret.x == caret.x) {
            last = caret;
        } else if (at > 0 && content.data[at - 1] == '\n') {
            caret = {0, last.y + glyphs.line_height};
            last = caret;
        } else {
            caret = at == 0 ? Vector2{0, 0} : last;
        }
    }
    return geometry;
}

static const Text_Geometry& geometry(Field* f) {
    if (!f->geometry_valid) {
        f->geometry = lay_out(f->text_style, text(*f), f->width);
        f->geometry_valid = true;
    }
    return f->geometry;
}

// The boundary nearest to `point` (font units from the text's top-left): on the nearest line,
// then the nearest across.
static s64 offset_at(Field* f, Vector2 point) {
    const Text_Geometry& g = geometry(f);
    String content = text(*f);
    s64 best = 0;
    f32 best_dy = INFINITY_F32, best_dx = INFINITY_F32;
    for (s64 at = 0;; at = next_grapheme(content, at)) {
        Vector2 caret = g.carets.data[at];
        f32 dy = point.y < caret.y ? caret.y - point.y : point.y > caret.y + g.line_height ? point.y - caret.y - g.line_height : 0;
        f32 dx = fabsf(point.x - caret.x);
        if (dy < best_dy - 0.5f || (dy < best_dy + 0.5f && dx < best_dx)) {
            best = at;
            best_dy = dy;
            best_dx = dx;
        }
        if (at >= content.count) break;
    }
    return best;
}

static s64 line_edge(Field* f, s64 at, bool forwards) {
    const Text_Geometry& g = geometry(f);
    String content = text(*f);
    f32 y = g.carets.data[at].y;
    for (;;) {
        s64 next = forwards ? next_grapheme(content, at) : previous_grapheme(content, at);
        if (next == at || g.carets.data[next].y != y) return at;
        at = next;
    }
}

// ---- Undo ----------------------------------------------------------------------------------

static void forget_history(Field* f) {
    f->edits->count = 0;
    f->bytes->count = 0;
    f->s->undo_done = 0;
    f->s->merging = false;
}

static void drop_oldest_edit(Field* f) {
    s64 size = f->edits->data[0].removed + f->edits->data[0].inserted;
    memmove(f->bytes->data, f->bytes->data + size, size_t(f->bytes->count - size));
    f->bytes->count -= size;
    array_remove_ordered(f->edits, 0);
    for (Text_Edit& edit : *f->edits) edit.bytes_at -= size;
    if (f->s->undo_done > 0) f->s->undo_done -= 1;
}

static void append_bytes(Array<char>* bytes, String more) {
    array_grow_for(bytes, bytes->count + more.count);
    if (more.count > 0) memcpy(bytes->data + bytes->count, more.data, size_t(more.count));
    bytes->count += more.count;
}

// Typing joins the last typing edit while the caret stays put, up to the start of a new word;
// Backspace and Delete runs join likewise.
static bool merge_edit(Field* f, s64 at, String removed, String inserted, Edit_Kind kind) {
    if (!f->s->merging || f->edits->count == 0 || f->s->undo_done != f->edits->count) return false;
    Text_Edit* last = &f->edits->data[f->edits->count - 1];
    if (last->kind != kind) return false;
    if (kind == Edit_Kind::TYPING && removed.count == 0 && last->at + last->inserted == at) {
        char previous = f->bytes->data[f->bytes->count - 1];
        if (inserted.count > 0 && (inserted.data[0] == ' ' || inserted.data[0] == '\n') && previous != ' ' &&
            previous != '\n') {
            return false;
        }
        append_bytes(f->bytes, inserted);
        last->inserted += inserted.count;
        return true;
    }
    if (inserted.count != 0 || last->inserted != 0) return false;
    if (kind == Edit_Kind::BACKSPACE && at + removed.count == last->at) {
        s64 old_count = f->bytes->count;
        array_grow_for(f->bytes, old_count + removed.count);
        char* region = f->bytes->data + last->bytes_at;
        memmove(region + removed.count, region, size_t(old_count - last->bytes_at));
        memcpy(region, removed.data, size_t(removed.count));
        f->bytes->count += removed.count;
        last->at = at;
        last->removed += removed.count;
        return true;
    }
    if (kind == Edit_Kind::DELETE && at == last->at) {
        append_bytes(f->bytes, removed);
        last->removed += removed.count;
        return true;
    }
    return false;
}

static void record_edit(Field* f, s64 at, String removed, String inserted, Edit_Kind kind, s64 caret_before,
                        s64 anchor_before) {
    Text_Field_State* s = f->s;
    if (s->undo_done < f->edits->count) {
        f->bytes->count = f->edits->data[s->undo_done].bytes_at;
        f->edits->count = s->undo_done;
    }
    if (removed.count + inserted.count > UNDO_BYTES) {
        // Larger than the whole history: what came before cannot be reached past it.
        forget_history(f);
        return;
    }
    if (merge_edit(f, at, removed, inserted, kind)) {
        s->merging = true;
        return;
    }
    while (f->edits->count > 0 &&
           (f->edits->count >= UNDO_EDITS || f->bytes->count + removed.count + inserted.count > UNDO_BYTES)) {
        drop_oldest_edit(f);
    }
    s64 bytes_at = f->bytes->count;
    append_bytes(f->bytes, removed);
    append_bytes(f->bytes, inserted);
    array_add(f->edits, {at, removed.count, inserted.count, bytes_at, caret_before, anchor_before, kind});
    s->undo_done = f->edits->count;
    s->merging = kind != Edit_Kind::OTHER;
}

// ---- Editing -------------------------------------------------------------------------------

static s64 selection_start(const Text_Field_State* s) { return s->caret < s->anchor ? s->caret : s->anchor; }
static s64 selection_end(const Text_Field_State* s) { return s->caret < s->anchor ? s->anchor : s->caret; }

static void replace(Field* f, s64 start, s64 end, String insert, Edit_Kind kind) {
    if (start == end && insert.count == 0) return;
    Text_Field_State* s = f->s;
    // The removed bytes are copied out first: replacing overwrites them.
    char* removed_bytes = static_cast<char*>(allocate(end - start + 1, current_allocator()));
    memcpy(removed_bytes, f->buffer->data + start, size_t(end - start));
    String removed = {end - start, removed_bytes};
    s64 caret_before = s->caret, anchor_before = s->anchor;
    s64 inserted = replace_text(f->buffer, start, end, insert);
    if (inserted == 0 && start == end) return;
    record_edit(f, start, removed, {inserted, f->buffer->data + start}, kind, caret_before, anchor_before);
    s->caret = s->anchor = start + inserted;
    s->preferred_x = NaN;
    f->changed = true;
    f->geometry_valid = false;
}

// Text from outside, made fit for the field: valid UTF-8, no control characters, line breaks
// only where the field has lines.
static String clean_input(String input, bool multi_line, s64 limit) {
    s64 capacity = (input.count < limit ? input.count : limit) * 3 + 4;
    char* repaired = static_cast<char*>(allocate(capacity, current_allocator()));
    s64 count = repair_utf8(input, repaired, capacity);
    char* out = static_cast<char*>(allocate(count + 1, current_allocator()));
    s64 written = 0;
    for (s64 i = 0; i < count; i += 1) {
        u8 byte = u8(repaired[i]);
        if (byte == '\r' && i + 1 < count && repaired[i + 1] == '\n') continue;
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            out[written++] = multi_line && byte != '\t' ? '\n' : ' ';
        } else if (byte >= 0x20 && byte != 0x7F) {
            out[written++] = char(byte);
        }
    }
    return {written, out};
}

static void insert_text(Field* f, String input, Edit_Kind kind) {
    String clean = clean_input(input, f->multi_line, f->buffer->capacity);
    if (clean.count == 0) return;
    replace(f, selection_start(f->s), selection_end(f->s), clean, kind);
}

static void move_caret(Field* f, s64 to, bool extend) {
    f->s->caret = to;
    if (!extend) f->s->anchor = to;
    f->s->merging = false;
    f->s->last_activity = seconds_since_start();
}

static void move_vertically(Field* f, bool down, bool extend) {
    const Text_Geometry& g = geometry(f);
    Vector2 caret = g.carets.data[f->s->caret];
    if (f->s->preferred_x != f->s->preferred_x) f->s->preferred_x = caret.x;
    f32 y = caret.y + (down ? 1.5f : -0.5f) * g.line_height;
    s64 to;
    if (!down && caret.y <= 0) {
        to = 0;
    } else {
        to = offset_at(f, {f->s->preferred_x, y});
        if (down && g.carets.data[to].y <= caret.y) to = f->buffer->count;
    }
    f32 preferred = f->s->preferred_x;
    move_caret(f, to, extend);
    f->s->preferred_x = preferred;
}

static void undo(Field* f) {
    Text_Field_State* s = f->s;
    if (s->undo_done == 0) return;
    Text_Edit edit = f->edits->data[--s->undo_done];
    replace_text(f->buffer, edit.at, edit.at + edit.inserted, {edit.removed, f->bytes->data + edit.bytes_at});
    s->caret = edit.caret_before;
    s->anchor = edit.anchor_before;
    s->merging = false;
    f->changed = true;
    f->geometry_valid = false;
}

static void redo(Field* f) {
    Text_Field_State* s = f->s;
    if (s->undo_done == f->edits->count) return;
    Text_Edit edit = f->edits->data[s->undo_done++];
    replace_text(f->buffer, edit.at, edit.at + edit.removed,
                 {edit.inserted, f->bytes->data + edit.bytes_at + edit.removed});
    s->caret = s->anchor = edit.at + edit.inserted;
    s->merging = false;
    f->changed = true;
    f->geometry_valid = false;
}

// Without a compositor (a context that only builds trees) there is no clipboard.
static void copy_out(String text, Selection which) {
    Tessary* t = current_tessary;
    if (t->backend && text.count > 0) copy_to_clipboard(&t->backend->connection, t->window, text, which);
}

static void paste_in(Selection which) {
    Tessary* t = current_tessary;
    if (t->backend) request_paste(&t->backend->connection, t->window, which);
}

static String selected_text(const Field& f) {
    return {selection_end(f.s) - selection_start(f.s), f.buffer->data + selection_start(f.s)};
}

static bool handle_key(Field* f, Key key, bool shift, bool control) {
    Text_Field_State* s = f->s;
    String content = text(*f);
    bool selected = s->caret != s->anchor;
    switch (key) {
        case Key::ARROW_LEFT:
            if (selected && !shift) {
                move_caret(f, selection_start(s), false);
            } else {
                move_caret(f, control ? previous_word_start(content, s->caret) : previous_grapheme(content, s->caret), shift);
            }
            break;
        case Key::ARROW_RIGHT:
            if (selected && !shift) {
                move_caret(f, selection_end(s), false);
            } else {
                move_caret(f, control ? next_word_end(content, s->caret) : next_grapheme(content, s->caret), shift);
            }
            break;
        case Key::HOME: move_caret(f, control ? 0 : line_edge(f, s->caret, false), shift); break;
        case Key::END: move_caret(f, control ? content.count : line_edge(f, s->caret, true), shift); break;
        case Key::ARROW_UP:
        case Key::ARROW_DOWN:
            if (f->multi_line) move_vertically(f, key == Key::ARROW_DOWN, shift);
            return true;
        case Key::BACKSPACE:
            if (selected) {
                replace(f, selection_start(s), selection_end(s), {}, Edit_Kind::OTHER);
            } else {
                s64 from = control ? previous_word_start(content, s->caret) : previous_grapheme(content, s->caret);
                replace(f, from, s->caret, {}, Edit_Kind::BACKSPACE);
            }
            break;
        case Key::DELETE:
            if (selected) {
                replace(f, selection_start(s), selection_end(s), {}, Edit_Kind::OTHER);
            } else {
                s64 to = control ? next_word_end(content, s->caret) : next_grapheme(content, s->caret);
                replace(f, s->caret, to, {}, Edit_Kind::DELETE);
            }
            break;
        case Key::ENTER:
            if (!f->multi_line) return false;
            insert_text(f, "\n", Edit_Kind::TYPING);
            break;
        case Key::A:
            if (!control) return true;
            s->anchor = 0;
            s->caret = content.count;
            break;
        case Key::Z:
            if (!control) return true;
            if (shift) {
                redo(f);
            } else {
                undo(f);
            }
            break;
        case Key::Y:
            if (control) redo(f);
            return true;
        case Key::C:
        case Key::X:
            if (!control || !selected) return true;
            copy_out(selected_text(*f), Selection::CLIPBOARD);
            if (key == Key::X) replace(f, selection_start(s), selection_end(s), {}, Edit_Kind::OTHER);
            break;
        case Key::V:
            if (control) paste_in(Selection::CLIPBOARD);
            return true;
        case Key::INSERT:
            if (shift) paste_in(Selection::CLIPBOARD);
            return true;
        default: return true;
    }
    if (key != Key::ARROW_UP && key != Key::ARROW_DOWN) s->preferred_x = NaN;
    s->last_activity = seconds_since_start();
    return true;
}

// ---- Pointer -------------------------------------------------------------------------------

static constexpr f64 DOUBLE_CLICK_SECONDS = 0.4;
static constexpr f32 DOUBLE_CLICK_DISTANCE = 4;

static void handle_pointer(Field* f, Vector2 text_origin) {
    Text_Field_State* s = f->s;
    const Mouse_State& mouse = current_tessary->window->mouse_state;
    s64 left = s64(Mouse_Button::LEFT);
    f32 scale = geometry(f).scale;
    auto local = [&](Vector2 p) { return Vector2{(p.x - text_origin.x) / scale, (p.y - text_origin.y) / scale}; };
    if (mouse.pressed[left] && is_mouse_inside()) {
        Vector2 press = mouse.press_position[left];
        s64 at = offset_at(f, local(press));
        f64 now = seconds_since_start();
        f32 dx = press.x - s->last_press_position.x, dy = press.y - s->last_press_position.y;
        bool double_click = now - s->last_press < DOUBLE_CLICK_SECONDS &&
                            dx * dx + dy * dy < DOUBLE_CLICK_DISTANCE * DOUBLE_CLICK_DISTANCE;
        if (double_click) {
            Text_Range word = word_around(text(*f), at);
            s->anchor = word.start;
            s->caret = word.end;
            s->dragging = false;
            s->last_press = 0;  // a third press starts afresh
        } else {
            move_caret(f, at, is_modifier_held(Modifier::SHIFT));
            s->dragging = true;
            s->last_press = now;
        }
        s->last_press_position = press;
        s->merging = false;
        s->preferred_x = NaN;
        s->last_activity = now;
    } else if (mouse.pressed[s64(Mouse_Button::MIDDLE)] && is_mouse_inside()) {
        move_caret(f, offset_at(f, local(mouse.press_position[s64(Mouse_Button::MIDDLE)])), false);
        paste_in(Selection::PRIMARY);
    } else if (s->dragging && mouse.held[left]) {
        s->caret = offset_at(f, local(mouse.position));
    }
    if (!mouse.held[left]) s->dragging = false;
}

// ---- Input methods -------------------------------------------------------------------------

static s64 character_start(String text, s64 at) {
    while (at > 0 && at < text.count && (u8(text.data[at]) & 0xC0) == 0x80) at -= 1;
    return at;
}

static s64 character_end(String text, s64 at) {
    while (at < text.count && (u8(text.data[at]) & 0xC0) == 0x80) at += 1;
    return at;
}

// One `done` of the input method: the text around the selection goes (lengths clamped to the
// text, widened to whole characters), then the committed text takes the selection's place.
static void apply_input_method_edit(Field* f, const Text_Input_Edit& edit, String committed) {
    Text_Field_State* s = f->s;
    String content = text(*f);
    s64 start = selection_start(s), end = selection_end(s);
    s64 to = character_end(content, end + s64(edit.delete_after) < content.count ? end + s64(edit.delete_after) : content.count);
    s64 from = character_start(content, start - s64(edit.delete_before) > 0 ? start - s64(edit.delete_before) : 0);
    bool caret_first = s->caret <= s->anchor;
    if (to > end) replace(f, end, to, {}, Edit_Kind::OTHER);
    if (from < start) replace(f, from, start, {}, Edit_Kind::OTHER);
    // The selection itself stays, where the deletion before it moved it.
    s64 length = end - start;
    s->caret = caret_first ? from : from + length;
    s->anchor = caret_first ? from + length : from;
    if (committed.count > 0) insert_text(f, committed, Edit_Kind::TYPING);
    s->last_activity = seconds_since_start();
}

// The pre-edit text made fit for showing (like typed text), with its cursor on a character's
// start inside it; `cursor_begin` is -1 when the input method hides the cursor.
struct Shown_Preedit {
    String text;
    s64 cursor_begin;
    s64 cursor_end;
};

static Shown_Preedit shown_preedit(const Preedit& preedit, bool multi_line) {
    Shown_Preedit shown = {clean_input({preedit.count, preedit.bytes}, multi_line, PREEDIT_LIMIT), -1, -1};
    if (preedit.cursor_begin >= 0 && preedit.cursor_end >= 0) {
        auto clamp = [&](s64 at) { return character_start(shown.text, at < shown.text.count ? at : shown.text.count); };
        shown.cursor_begin = clamp(preedit.cursor_begin);
        shown.cursor_end = clamp(preedit.cursor_end);
        if (shown.cursor_end < shown.cursor_begin) {
            s64 swap = shown.cursor_begin;
            shown.cursor_begin = shown.cursor_end;
            shown.cursor_end = swap;
        }
    }
    return shown;
}

static String with_preedit(String content, s64 at, String preedit) {
    char* bytes = static_cast<char*>(allocate(content.count + preedit.count + 1, current_allocator()));
    memcpy(bytes, content.data, size_t(at));
    memcpy(bytes + at, preedit.data, size_t(preedit.count));
    memcpy(bytes + at + preedit.count, content.data + at, size_t(content.count - at));
    return {content.count + preedit.count, bytes};
}

// ---- Drawing -------------------------------------------------------------------------------

static void draw_rectangle(Vector2 at, Vector2 size, Vector4 fill) {
    ELEMENT({.background = color(fill), .placement = {Placement_Kind::RELATIVE, at}, .width = fixed(size.x),
             .height = fixed(size.y)}) {}
}

// Rectangles over [start, end) of the laid-out text, one per line; a line that goes on past the
// end shows its break. `underline` draws a thin line at the bottom of each instead.
static void draw_runs(const Text_Geometry& g, String content, s64 start, s64 end, Vector2 origin, Vector4 fill,
                      bool underline) {
    f32 k = g.scale;
    s64 run = start;
    for (s64 at = start; at < end;) {
        s64 next = next_grapheme(content, at);
        bool line_ends = next >= end || g.carets.data[next].y != g.carets.data[run].y;
        if (line_ends) {
            Vector2 from = g.carets.data[run];
            f32 to = next >= end && g.carets.data[next].y == from.y ? g.carets.data[next].x
                                                                    : g.carets.data[at].x + g.line_height * 0.3f;
            f32 top = origin.y + from.y * k, height = g.line_height * k;
            if (underline) {
                top += height - 2;
                height = 1;
            }
            draw_rectangle({origin.x + from.x * k, top}, {(to - from.x) * k, height}, fill);
            run = next;
        }
        at = next;
    }
}

static Style with_defaults(Style box, bool multi_line) {
    if (box.background.kind == Background_Kind::UNSET) box.background = color(rgb(24, 26, 30));
    if (box.border_radius != box.border_radius) box.border_radius = 6;
    if (box.border_color.x != box.border_color.x) box.border_color = rgb(74, 80, 90);
    if (box.border_width.x.x != box.border_width.x.x) box.border_width = all(1);
    if (box.padding.x.x != box.padding.x.x) box.padding = in_line(block(8), 10);
    if (box.width.kind == Sizing_Kind::UNSET) box.width = grow(1);
    if (box.cursor == Cursor::UNSET) box.cursor = Cursor::TEXT;
    if (multi_line && box.direction == Direction::UNSET) box.direction = Direction::VERTICAL;
    return box;
}

static u64 hash_text(String text) { return fnv1a(text.data, text.count); }

static Text_Field_Result field(Text_Buffer* buffer, const Text_Field_Style& style) {
    Text_Field_State* s = state<Text_Field_State>({0, 0, NaN, 0, 0, {0, 0}, false, false, 0, 0, {0, 0}});
    Array<Text_Edit>* edits = state<Array<Text_Edit>>();
    Array<char>* bytes = state<Array<char>>();
    Field f = {buffer, s, edits, bytes, style.multi_line, false, {}, NaN, {}, false};
    Text_Field_Result result = {};
    bool edited_by_input_method = false;

    // The program may have changed the text itself: the history no longer applies to it.
    if (hash_text(text(f)) != s->text_hash) {
        forget_history(&f);
        String content = text(f);
        if (s->caret > content.count) s->caret = content.count;
        if (s->anchor > content.count) s->anchor = content.count;
    }

    Style text_style = style.text;
    if (text_style.text_wrapping == Text_Wrapping::UNSET) {
        text_style.text_wrapping = style.multi_line ? Text_Wrapping::WORD : Text_Wrapping::NONE;
    }
    if (style.multi_line && text_style.width.kind == Sizing_Kind::UNSET) text_style.width = grow(1);

    ELEMENT(with_defaults(style.box, style.multi_line)) {
        bool focused = focusable();
        if (style.take_focus) {
            focus();
            focused = true;
        }
        const Complete_Style& box = get_node()->style;
        Vector2 inset = {box.border_width.x.x + box.padding.x.x, box.border_width.y.x + box.padding.y.x};
        f.text_style = complete_with(text_style, current_tessary->base_style);
        Measurement_Lookup last = get_measurement();
        if (last.found) f.width = last.measurement.size.x - fitting_base(get_node(), Direction::HORIZONTAL);
        // A press elsewhere takes the focus at the end of this frame: the keys that came with it
        // belong where it went.
        const Mouse_State& mouse = current_tessary->window->mouse_state;
        Vector2 press = mouse.press_position[s64(Mouse_Button::LEFT)];
        bool pressed_elsewhere = mouse.pressed[s64(Mouse_Button::LEFT)] && mouse.inside && last.found &&
                                 !style.take_focus &&
                                 !(last.measurement.position.x <= press.x &&
                                   press.x <= last.measurement.position.x + last.measurement.size.x &&
                                   last.measurement.position.y <= press.y &&
                                   press.y <= last.measurement.position.y + last.measurement.size.y);

        if (focused && !pressed_elsewhere) {
            if (last.found) {
                Vector2 origin = {last.measurement.position.x + inset.x, last.measurement.position.y + inset.y};
                handle_pointer(&f, origin);
            }
            String pasted = current_tessary->window->clipboard.pasted;
            if (pasted.count > 0) {
                insert_text(&f, pasted, Edit_Kind::OTHER);
                s->last_activity = seconds_since_start();
            }
            // Keys and typed text in the order they came: each key's text follows it.
            String typed = get_text_input();
            s64 typed_done = 0;
            auto type_up_to = [&](s64 offset) {
                if (offset > typed.count) offset = typed.count;
                if (offset <= typed_done) return;
                insert_text(&f, {offset - typed_done, typed.data + typed_done}, Edit_Kind::TYPING);
                s->last_activity = seconds_since_start();
                typed_done = offset;
            };
            for (const Key_Event& event : current_tessary->window->keyboard_state.events) {
                if (event.kind == Key_Event::RELEASED) continue;
                type_up_to(event.text_offset);
                // What comes after Escape, or after Tab that moves focus, is not for this field.
                if (event.key == Key::ESCAPE ||
                    (event.key == Key::TAB && current_tessary->focus.tab_moves_focus)) {
                    typed_done = typed.count;
                    break;
                }
                bool shift = (event.modifiers & u32(Modifier::SHIFT)) != 0;
                bool control = (event.modifiers & u32(Modifier::CONTROL)) != 0;
                if (!handle_key(&f, event.key, shift, control) && event.kind == Key_Event::PRESSED) {
                    result.submitted = true;
                }
            }
            type_up_to(typed.count);
            // The input method's edits came after the keys: it answers what they did.
            const Text_Input* input = &current_tessary->window->text_input;
            bool ours = input->enabled && input->owner == get_node()->key;
            for (const Text_Input_Edit& edit : ours ? View<Text_Input_Edit>{input->edits.count, input->edits.data}
                                                    : View<Text_Input_Edit>{0, nullptr}) {
                apply_input_method_edit(&f, edit, {edit.commit_count, input->commit_bytes.data + edit.commit_at});
                edited_by_input_method = true;
            }
        }

        String content = text(f);
        // What the input method is composing shows at the caret, underlined, not yet part of the text.
        const Text_Input& input = current_tessary->window->text_input;
        Shown_Preedit preedit = {};
        if (focused && input.enabled && input.owner == get_node()->key && input.preedit.count > 0) preedit = shown_preedit(input.preedit, f.multi_line);
        String shown = preedit.text.count > 0 ? with_preedit(content, s->caret, preedit.text) : content;
        if (shown.count == 0 && style.placeholder.count > 0) {
            Style placeholder = text_style;
            placeholder.color = style.placeholder_color;
            ::tessary::text(style.placeholder, placeholder);
        } else {
            ::tessary::text(shown, text_style);
        }
        if (focused) {
            // A finished selection becomes the primary selection, for a middle click elsewhere;
            // one still being dragged is compared once the button is up.
            Text_Range selected = {selection_start(s), selection_end(s)};
            if (!s->dragging) {
                if (selected.start != selected.end &&
                    (selected.start != s->primary.start || selected.end != s->primary.end)) {
                    copy_out(selected_text(f), Selection::PRIMARY);
                }
                s->primary = selected;
            }
            const Text_Geometry& g = geometry(&f);
            Vector2 caret = g.carets.data[s->caret];
            bool caret_shown = true;
            if (preedit.text.count > 0) {
                Text_Geometry composed = lay_out(f.text_style, shown, f.width);
                s64 at = s->caret;
                draw_runs(composed, shown, at, at + preedit.text.count, inset, f.text_style.color, true);
                caret_shown = preedit.cursor_begin >= 0;
                if (caret_shown) {
                    caret = composed.carets.data[at + preedit.cursor_begin];
                    draw_runs(composed, shown, at + preedit.cursor_begin, at + preedit.cursor_end, inset,
                              style.selection_color, false);
                }
            } else if (s->caret != s->anchor) {
                draw_runs(g, content, selection_start(s), selection_end(s), inset, style.selection_color, false);
            }
            // Solid for half a second after any activity, then blinking once a second.
            f64 idle = seconds_since_start() - s->last_activity;
            if (caret_shown && s64(std::floor(idle * 2)) % 2 == 0) {
                draw_rectangle({inset.x + caret.x * g.scale - 1, inset.y + caret.y * g.scale},
                               {2, g.line_height * g.scale}, style.caret_color);
            }
            request_frame_after((std::floor(idle * 2) + 1) / 2 - idle);
            if (current_tessary->backend) {
                Vector2 origin = last.found ? last.measurement.position : Vector2{0, 0};
                f32 x = origin.x + inset.x + caret.x * g.scale - 1, y = origin.y + inset.y + caret.y * g.scale;
                Text_Input_State reported = {content, s->caret, s->anchor, f.multi_line,
                                             {s32(std::floor(x)), s32(std::floor(y)), 2, s32(std::ceil(g.line_height * g.scale))},
                                             edited_by_input_method, get_node()->key};
                report_text_input(&current_tessary->backend->connection, current_tessary->window, reported);
            }
        } else {
            s->dragging = false;
        }
        result.focused = focused;
    }
    s->text_hash = hash_text(text(f));
    result.changed = f.changed;
    return result;
}

Text_Field_Result text_field(Text_Buffer* buffer, const Text_Field_Style& style, String key, Call_Site site) {
    Scope_Opening scope = open_scope(node_key(key, site));
    Text_Field_Result result = field(buffer, style);
    close_scope(scope);
    return result;
}

}  // namespace tessary
