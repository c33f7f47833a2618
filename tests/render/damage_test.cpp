// The damage finder on hand-made draw lists: which rectangles a buffer redraws for each kind of
// change between frames, and how the two buffers in rotation catch up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessary/render/damage.h"
#include "tessary/render/draw_list.h"

using namespace tessary;

namespace {

constexpr s32 WIDTH = 256, HEIGHT = 128;  // 32 × 16 tiles of 8
constexpr s32 TILE = DAMAGE_TILE_SIDE;
static_assert(TILE == 8, "the expected rectangles are whole tiles of 8");

// Builds a plain NODE instance; position and size are in logical pixels, and the colour is packed
// the way the draw list stores it, so cases that change a colour compare packed fields.
Draw_Instance box(f32 x, f32 y, f32 width, f32 height, Vector4 color) {
    Draw_Instance instance = {};
    instance.position = {x, y};
    instance.size = {width, height};
    instance.color = pack_color(color);
    instance.kind = Draw_Instance_Kind::NODE;
    return instance;
}

// An 8 × 10 white glyph whose texel rectangle, in the 64-texel atlas that find sets, is the place
// an upload has to overlap to damage it: the cases refill at 20, 20, inside it, and at 40, 40,
// outside it.
Draw_Instance glyph(f32 x, f32 y) {
    Draw_Instance instance = box(x, y, 8, 10, {1, 1, 1, 1});
    instance.kind = Draw_Instance_Kind::GLYPH;
    const u16 texels[4] = {16, 16, 24, 26};  // of a 64-texel atlas
    memcpy(instance.texels, texels, sizeof texels);
    return instance;
}

// A box well inside one tile: with the pixel of care it stays in that tile.
Draw_Instance dot(int column, int row) { return box(f32(column * TILE + 2), f32(row * TILE + 2), TILE - 4, TILE - 4, {1, 1, 1, 1}); }

// A page: a background, a card cut by a clip, an invisible row box and a glyph.
struct Scene {
    std::vector<Draw_Instance> instances;
    std::vector<Draw_Clip> clips;
    std::vector<Atlas_Upload> uploads;
    // Clear colour handed to find_damage; changing it redraws the whole buffer.
    Vector4 clearing = {0, 0, 0, 1};
    // Device pixels per logical pixel: find passes width × scale and height × scale, truncated, as
    // the buffer size, so scale 2 turns the 256 × 128 page into 512 × 256.
    f64 scale = 1;
    s32 width = WIDTH, height = HEIGHT;  // logical pixels
};

// The background covers the page, so every change lands over something drawn. Card clip 1 refers
// to the first entry of clips: the case that inserts a clip in front moves the card to 2 and
// expects no damage.
Scene page() {
    Scene scene;
    scene.instances.push_back(box(0, 0, WIDTH, HEIGHT, {0.1f, 0.1f, 0.1f, 1}));
    Draw_Instance card = box(40, 40, 30, 20, {0.8f, 0.2f, 0.2f, 1});
    card.clip = 1;
    scene.instances.push_back(card);
    // Alpha 0: moving it damages nothing until it gets a fill.
    scene.instances.push_back(box(200, 10, 40, 100, {0, 0, 0, 0}));
    scene.instances.push_back(glyph(100, 70));
    scene.clips.push_back(Draw_Clip{{30, 30, 80, 70}, 4, 0, 1, 0});
    return scene;
}

struct Found {
    std::vector<Damage_Rectangle> rectangles;
};

// Wraps the scene in a Draw_List: the instances view borrows the scene's vector, while clips and
// uploads are copied into arrays that are released before returning. fresh tells find_damage the
// buffer has just been created, which damages all of it.
Found find(Damage_Tracker* damage, const Scene& scene, s64 buffer, bool fresh = false) {
    Draw_List list = {};
    list.instances = {s64(scene.instances.size()), const_cast<Draw_Instance*>(scene.instances.data())};
    for (const Draw_Clip& clip : scene.clips) array_add(&list.clips, clip);
    for (const Atlas_Upload& upload : scene.uploads) array_add(&list.uploads, upload);
    list.atlas_side = 64;
    find_damage(damage, list, s32(scene.width * scene.scale), s32(scene.height * scene.scale), scene.scale,
                scene.clearing, buffer, fresh);
    release(list.clips.data, list.clips.allocator);
    release(list.uploads.data, list.uploads.allocator);
    // Copies the tracker's rectangles out into a vector the caller keeps.
    return {{damage->rectangles, damage->rectangles + damage->rectangle_count}};
}

std::string describe(const std::vector<Damage_Rectangle>& rectangles) {
    std::string text;
    for (const Damage_Rectangle& r : rectangles) {
        text += "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
                std::to_string(r.height) + ") ";
    }
    // An empty result reads "nothing", so a failed EXPECT_EQ prints both sides readably.
    return text.empty() ? "nothing" : text;
}

// A tracker whose two buffers both show `scene`.
std::unique_ptr<Damage_Tracker> settled(const Scene& scene) {
    // Drawing both buffers fresh with the same scene leaves neither behind, so the next find
    // reports only what differs from scene.
    auto damage = std::make_unique<Damage_Tracker>();
    find(damage.get(), scene, 0, true);
    find(damage.get(), scene, 1, true);
    return damage;
}

}  // namespace

TEST(Damage, EachKindOfChangeRedrawsTheTilesItTouches) {
    struct Case {
        const char* change;
        void (*apply)(Scene*);
        std::vector<Damage_Rectangle> expected;
    };
    // The card spans 40..70 × 40..60; widened by one pixel to 39..71 × 39..61 it touches tile
    // columns 4 to 8 and rows 4 to 7, that is x 32..72 and y 32..64.
    const std::vector<Damage_Rectangle> card = {{32, 32, 40, 32}};  // 39..71 × 39..61 with the pixel of care
    // The glyph at 100, 70, 8 × 10, widened to 99..109 × 69..81, takes tile columns 12 and 13 and
    // rows 8 to 10.
    const std::vector<Damage_Rectangle> glyph_tiles = {{96, 64, 16, 24}};
    const std::vector<Damage_Rectangle> whole = {{0, 0, WIDTH, HEIGHT}};
    // Moved to x 90 the card takes x 88..128, two tiles past the old 72, and one rectangle 32..128
    // is kept; at x 140 it takes 136..176 and the eight-tile gap splits it. At 226, 100 the
    // widened box reaches 257 and is cut at the page's edge, giving 224..256 × 96..128. The filled
    // box, 199..241 × 9..111, takes x 192..248 and y 8..112; the new glyph at 8, 8 takes tiles 0
    // to 2 both ways.
    const Case cases[] = {
        {"nothing", [](Scene*) {}, {}},
        {"the card's colour", [](Scene* s) { s->instances[1].color.g = pack_unit(0.3f); }, card},
        {"the card's border", [](Scene* s) { for (u16& w : s->instances[1].border_width) w = pack_half(1); s->instances[1].border_color = pack_color({1, 1, 1, 1}); }, card},
        {"the card moved right: its old and new tiles, merged as the gap costs less than a draw",
         [](Scene* s) { s->instances[1].position.x = 90; }, {{32, 32, 96, 32}}},
        {"the card moved further right: two rectangles, the gap costs more",
         [](Scene* s) { s->instances[1].position.x = 140; }, {{32, 32, 40, 32}, {136, 32, 40, 32}}},
        {"the card moved far down-right: two rectangles",
         [](Scene* s) { s->instances[1].position = {226, 100}; }, {{32, 32, 40, 32}, {224, 96, 32, 32}}},
        {"an invisible box moved", [](Scene* s) { s->instances[2].position.x = 20; }, {}},
        {"an invisible box got a fill", [](Scene* s) { s->instances[2].color.a = 65535; }, {{192, 8, 56, 104}}},
        {"the clip around the card", [](Scene* s) { s->clips[0].radius = 6; }, card},
        {"the clip's index only", [](Scene* s) { s->clips.insert(s->clips.begin(), Draw_Clip{{0, 0, 5, 5}, 0, 0, 1, 0}); s->instances[1].clip = 2; }, {}},
        {"the glyph's atlas place refilled", [](Scene* s) { s->uploads.push_back({20, 20, 3, 3, 3, nullptr}); }, glyph_tiles},
        {"another place of the atlas refilled", [](Scene* s) { s->uploads.push_back({40, 40, 3, 3, 3, nullptr}); }, {}},
        {"the card drawn under the background", [](Scene* s) { std::swap(s->instances[0], s->instances[1]); }, card},
        {"a new glyph", [](Scene* s) { s->instances.push_back(glyph(8, 8)); }, {{0, 0, 24, 24}}},
        {"a glyph removed", [](Scene* s) { s->instances.pop_back(); }, glyph_tiles},
        {"the clearing colour", [](Scene* s) { s->clearing.x = 1; }, whole},
        {"many uploads at once", [](Scene* s) { s->uploads.assign(DAMAGE_MAX_UPLOADS + 1, {60, 60, 1, 1, 1, nullptr}); }, whole},
    };
    // Each case starts from a tracker settled on the page, so no case sees another's change, and
    // only buffer 0 is asked.
    for (const Case& c : cases) {
        Scene before = page();
        std::unique_ptr<Damage_Tracker> damage = settled(before);
        Scene after = before;
        c.apply(&after);
        std::vector<Damage_Rectangle> found = find(damage.get(), after, 0).rectangles;
        EXPECT_EQ(describe(found), describe(c.expected)) << c.change;
    }
}

// Buffer numbers alternate from call to call; each call damages whatever changed since that buffer
// was last drawn, not since the previous call.
TEST(Damage, ABufferCatchesUpOnEveryChangeSinceItWasLastDrawn) {
    Scene scene = page();
    auto damage = std::make_unique<Damage_Tracker>();
    const std::string whole = "(0, 0, 256, 128) ";
    EXPECT_EQ(describe(find(damage.get(), scene, 0, true).rectangles), whole) << "a new buffer";
    EXPECT_EQ(describe(find(damage.get(), scene, 1, true).rectangles), whole) << "the second new buffer";
    scene.instances[1].color.r = 0;  // frame 3 into buffer 0
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), "(32, 32, 40, 32) ");
    scene.instances.push_back(glyph(228, 100));  // frame 4 into buffer 1: it lacks frame 3's change too
    // The glyph at 228, 100, widened to 227..237 × 99..111, takes x 224..240 and y 96..112.
    EXPECT_EQ(describe(find(damage.get(), scene, 1).rectangles), "(32, 32, 40, 32) (224, 96, 16, 16) ");
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), "(224, 96, 16, 16) ") << "frame 4's change only";
    EXPECT_EQ(describe(find(damage.get(), scene, 1).rectangles), "nothing");
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), "nothing");
    // A fresh buffer gets the whole page, while the other buffer's record is left as it was.
    EXPECT_EQ(describe(find(damage.get(), scene, 1, true).rectangles), whole) << "a buffer created again";
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), "nothing") << "the other one is still up to date";
    scene.uploads.push_back({20, 20, 3, 3, 3, nullptr});  // the two glyphs' atlas place refilled
    const std::string glyphs = "(96, 64, 16, 24) (224, 96, 16, 16) ";
    // Both glyphs use the same texels, so one upload damages both.
    EXPECT_EQ(describe(find(damage.get(), scene, 1).rectangles), glyphs);
    scene.uploads.clear();
    // Buffer 0 was last drawn before the upload, so it still redraws the glyphs though this frame
    // has no upload.
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), glyphs) << "it showed the old texels";
    EXPECT_EQ(describe(find(damage.get(), scene, 1).rectangles), "nothing");

    // A scale change redraws each buffer in full once: 256 × 128 at scale 2 is 512 × 256.
    scene.scale = 2;
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), "(0, 0, 512, 256) ") << "a new scale";
    EXPECT_EQ(describe(find(damage.get(), scene, 1).rectangles), "(0, 0, 512, 256) ");
    EXPECT_EQ(describe(find(damage.get(), scene, 0).rectangles), "nothing");

    // FULL mode reports the whole buffer even with nothing changed.
    damage->mode = Damage_Mode::FULL;
    EXPECT_EQ(describe(find(damage.get(), scene, 1).rectangles), "(0, 0, 512, 256) ") << "TESSARY_DAMAGE=full";
}

// Checks only that each listed tile lies wholly inside some rectangle and that there are at most
// DAMAGE_RECTANGLES of them; the rectangles may cover more than the tiles.
void expect_covered(const std::vector<Damage_Rectangle>& found, const std::vector<std::pair<int, int>>& tiles) {
    ASSERT_GE(found.size(), 1u);
    EXPECT_LE(s64(found.size()), DAMAGE_RECTANGLES);
    for (auto [column, row] : tiles) {
        bool covered = false;
        for (const Damage_Rectangle& r : found) {
            covered |= r.x <= column * TILE && (column + 1) * TILE <= r.x + r.width && r.y <= row * TILE &&
                       (row + 1) * TILE <= r.y + r.height;
        }
        EXPECT_TRUE(covered) << "tile " << column << ", " << row << " in " << describe(found);
    }
}

TEST(Damage, ScatteredChangesBecomeAFewRectanglesCoveringThemAll) {
    Scene scene = page();
    std::unique_ptr<Damage_Tracker> damage = settled(scene);
    // A dot in every black tile of a checkerboard: far more runs than rectangles.
    std::vector<std::pair<int, int>> tiles;
    // 32 × 16 tiles, every other one on each row, shifted by one on the next: 256 dots, none side
    // by side.
    for (int row = 0; row < HEIGHT / TILE; row += 1) {
        for (int column = row % 2; column < WIDTH / TILE; column += 2) {
            scene.instances.push_back(dot(column, row));
            tiles.push_back({column, row});
        }
    }
    expect_covered(find(damage.get(), scene, 0).rectangles, tiles);

    // On a wider page, more runs than boxes are gathered: a checkerboard of two rows fills the
    // boxes, and a bar across the page below joins one of them, which then lies over all others.
    Scene large = page();
    large.width = 1024;
    damage = settled(large);
    tiles.clear();
    for (int row = 0; row < 2; row += 1) {
        for (int column = row % 2; column < 1024 / TILE; column += 2) {
            large.instances.push_back(dot(column, row));
            tiles.push_back({column, row});
        }
    }
    // Spans y 27..29, widened to 26..30, which lies in tile row 3 only, across all 128 columns.
    large.instances.push_back(box(0, 3 * TILE + 3, 1024, 2, {1, 1, 1, 1}));
    for (int column = 0; column < 1024 / TILE; column += 1) tiles.push_back({column, 3});
    expect_covered(find(damage.get(), large, 0).rectangles, tiles);
}

// Unset gives TRACKED; an unknown value ends the process with status 255, which EXPECT_EXIT checks
// in a child process.
TEST(Damage, TheModeComesFromTheEnvironment) {
    struct Case {
        const char* value;
        Damage_Mode mode;
    };
    for (Case c : {Case{nullptr, Damage_Mode::TRACKED}, Case{"tracked", Damage_Mode::TRACKED},
                   Case{"full", Damage_Mode::FULL}, Case{"check", Damage_Mode::CHECK}}) {
        if (c.value) setenv("TESSARY_DAMAGE", c.value, 1);
        else unsetenv("TESSARY_DAMAGE");
        EXPECT_EQ(damage_mode_from_environment(), c.mode) << (c.value ? c.value : "unset");
    }
    setenv("TESSARY_DAMAGE", "some", 1);
    EXPECT_EXIT(damage_mode_from_environment(), ::testing::ExitedWithCode(255), "unknown damage mode TESSARY_DAMAGE=some");
    // Unset again so later tests see the default.
    unsetenv("TESSARY_DAMAGE");
}
