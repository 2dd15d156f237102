/*
 * Checks how font files become database faces, how faces are ranked for a request, and how ranked
 * faces turn into font instances and a fallback order. Data runs from load_font_data to face ids,
 * through get_font_matches to a shared list of keys, and on through get_font_for_size or
 * FontFallbackIter. The FontSystem keeps match lists and instances in separate caches with
 * different clearing rules. Loading through db_mut drops the lists, so fonts are loaded before
 * matches are fetched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fonts.hpp"
#include "lumbra_text/font/system.hpp"

namespace lumbra_text::font {
namespace {

using namespace lumbra_text::testing;
using system::FontMatchKey;

// Style is 0 for upright, 1 for italic and 2 for oblique; stretch counts the nine widths from 0,
// so normal is 4 and condensed 2. A face without names still loads, with no families and an empty
// PostScript name.
TEST(Database, ReadsTheFieldsOfEachFace) {
  const struct {
    std::string path;
    std::vector<std::string> families;
    std::string post_script;
    std::uint16_t weight;
    std::uint8_t style, stretch;
    bool mono;
  } cases[] = {
      {NOTO_REGULAR, {"Noto Sans"}, "NotoSans-Regular", 400, 0, 4, false},
      {NOTO_BOLD_ITALIC, {"Noto Sans"}, "NotoSans-BoldItalic", 700, 1, 4, false},
      {DEJAVU_MONO, {"DejaVu Sans Mono"}, "DejaVuSansMono", 400, 0, 4, true},
      {NOTO_EMOJI, {"Noto Color Emoji"}, "NotoColorEmoji", 400, 0, 4, true},
      {CANTARELL, {"Cantarell"}, "Cantarell-Regular", 400, 0, 4, false},
      {data_font("widths-condensed.ttf"), {"Test Widths"}, "TestWidths-Condensed", 400, 0, 2, false},
      {data_font("widths-normal-oblique.ttf"), {"Test Widths"}, "TestWidths-NormalOblique", 400, 2, 4, false},
      {data_font("nonames.ttf"), {}, "", 400, 0, 4, false},
  };
  for (const auto& c : cases) {
    Database db;
    auto ids = db.load_font_data(read_font(c.path));
    ASSERT_EQ(ids.size(), 1u) << c.path;
    const FaceInfo* f = db.face(ids[0]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->families, c.families) << c.path;
    EXPECT_EQ(f->post_script_name, c.post_script) << c.path;
    EXPECT_EQ(f->weight, c.weight) << c.path;
    EXPECT_EQ(f->style, c.style) << c.path;
    EXPECT_EQ(f->stretch, c.stretch) << c.path;
    EXPECT_EQ(f->monospaced, c.mono) << c.path;
    EXPECT_EQ(f->index, 0u);
  }
}

TEST(Database, TypographicFamilyNamesComeFirst) {
  // DejaVu Sans Mono has only name ID 1; the generated widths family only ID 1 as well, so take
  // the typographic name from a face that carries both with different texts: none of the core
  // fonts does, hence the check on DejaVu Sans, whose two names agree.
  Database db;
  auto ids = db.load_font_data(read_font(DEJAVU));
  ASSERT_EQ(ids.size(), 1u);
  // The list has one entry although the face carries two family name records: equal names are
  // stored once.
  EXPECT_EQ(db.face(ids[0])->families, std::vector<std::string>{"DejaVu Sans"});
}

TEST(Database, RefusesWhatIsNoUsableFace) {
  const struct {
    const char* name;
    SharedBytes data;
  } cases[] = {
      {"three bytes", bytes_of("abc")},
      {"empty", bytes_of("")},
      {"a collection header and nothing else", bytes_of(std::string("ttcf\0\1\0\0\0\0\0\2", 12))},
      {"units per em of 0", read_font(data_font("upem0.ttf"))},
  };
  // A refusal is an empty id list and leaves the database empty. The collection row passes its
  // length because the literal holds zero bytes; its header announces two fonts, but no offsets
  // follow.
  for (const auto& c : cases) {
    Database db;
    EXPECT_TRUE(db.load_font_data(c.data).empty()) << c.name;
    EXPECT_EQ(db.len(), 0u) << c.name;
  }
}

TEST(Database, IdsAreNeverReused) {
  Database db;
  FaceId first = db.load_font_data(read_font(NOTO_REGULAR)).at(0);
  db.remove_face(first);
  EXPECT_EQ(db.face(first), nullptr);
  // Loading the same bytes again still gives a new, larger id, so a holder of the removed id gets
  // null and not a different face.
  FaceId second = db.load_font_data(read_font(NOTO_REGULAR)).at(0);
  EXPECT_GT(second, first);
  FaceId third = db.load_font_data(read_font(NOTO_BOLD)).at(0);
  EXPECT_GT(third, second);
  ASSERT_EQ(db.faces().size(), 2u);
  EXPECT_EQ(db.faces()[0].id, second);
}

// The family's faces are narrowed step by step, and a later step can't bring back what an earlier
// one dropped. For weight 400, upright, stretch 4, the width step keeps normal-bold,
// normal-oblique and normal-light, the style step drops the oblique, and the weight step goes down
// to the light face. For stretch 3 the width step leaves condensed alone.
TEST(Database, QueryMatchesWidthThenStyleThenWeight) {
  Database db;
  std::map<FaceId, std::string> names;
  for (const char* n : {"condensed", "normal-bold", "ultraexpanded", "normal-oblique", "normal-light"}) {
    auto id = db.load_font_data(read_font(data_font(std::string("widths-") + n + ".ttf"))).at(0);
    names[id] = n;
  }
  const struct {
    std::uint16_t weight;
    std::uint8_t style, stretch;
    const char* expected;
  } cases[] = {
      {400, attrs::style::NORMAL, 4, "normal-light"},   // no 400 upright: lighter first
      {450, attrs::style::NORMAL, 4, "normal-light"},
      {600, attrs::style::NORMAL, 4, "normal-bold"},    // above 500: heavier first
      {400, attrs::style::ITALIC, 4, "normal-oblique"},  // italic falls back to oblique
      {700, attrs::style::OBLIQUE, 4, "normal-oblique"},
      {400, attrs::style::NORMAL, 3, "condensed"},      // narrower first at or below normal
      {400, attrs::style::NORMAL, 5, "ultraexpanded"},  // wider first above normal
      {400, attrs::style::NORMAL, 0, "condensed"},      // nothing narrower: the nearest wider
      {400, attrs::style::NORMAL, 8, "ultraexpanded"},
  };
  for (const auto& c : cases) {
    attrs::Family families[] = {attrs::Family::Name("Test Widths")};
    auto id = db.query(Query{families, c.weight, c.stretch, c.style});
    ASSERT_TRUE(id) << c.expected;
    EXPECT_EQ(names[*id], c.expected) << c.weight << " " << int(c.style) << " " << int(c.stretch);
  }
  attrs::Family unknown[] = {attrs::Family::Name("test widths"), attrs::Family::SansSerif()};
  EXPECT_FALSE(db.query(Query{unknown})) << "exact bytes; sans-serif stands for Arial";
  attrs::Family second[] = {attrs::Family::Name("Nope"), attrs::Family::Name("Test Widths")};
  EXPECT_TRUE(db.query(Query{second})) << "the first family that names a face";
}

TEST(Matching, StyleDistances) {
  const std::uint8_t N = attrs::style::NORMAL, I = attrs::style::ITALIC, O = attrs::style::OBLIQUE;
  // Rows are the requested style and columns the face's, indexed by the style values themselves,
  // which therefore have to be 0, 1 and 2 in this order. The slanted styles are 1 apart and either
  // is 2 from upright.
  const std::uint8_t table[3][3] = {{0, 2, 2}, {2, 0, 1}, {2, 1, 0}};
  for (std::uint8_t r : {N, I, O})
    for (std::uint8_t f : {N, I, O}) EXPECT_EQ(system::style_distance(r, f), table[r][f]) << int(r) << int(f);
}

std::vector<FaceId> ids_of(const std::vector<FontMatchKey>& keys) {
  std::vector<FaceId> ids;
  for (const auto& k : keys) ids.push_back(k.id);
  return ids;
}

TEST(Matching, RanksEveryFace) {
  auto fs = empty_system();
  // The load order differs from the ranking, so a list that merely followed the ids would fail.
  auto ids = load(fs, {NOTO_BOLD, NOTO_ITALIC, NOTO_REGULAR, NOTO_BOLD_ITALIC, DEJAVU});
  const FaceId bold = ids[0], italic = ids[1], regular = ids[2], bold_italic = ids[3], dejavu = ids[4];

  // No family carries the name: the ranking alone. 400 Normal: the 400 faces first (the upright
  // before the italic), then the 700 ones; DejaVu ties with Noto Regular and follows by id.
  auto keys = fs.get_font_matches(family_attrs("Nothing"));
  EXPECT_EQ(ids_of(*keys), (std::vector<FaceId>{regular, dejavu, italic, bold, bold_italic}));

  // Italic asked: the italic faces first.
  keys = fs.get_font_matches(family_attrs("Nothing", 700, attrs::style::ITALIC));
  // Weight distance is compared before style distance. Bold is upright but 0 away from 700, so it
  // precedes italic, which has the asked style but is 300 away; style then decides between faces
  // of equal weight.
  EXPECT_EQ(ids_of(*keys), (std::vector<FaceId>{bold_italic, bold, italic, regular, dejavu}));

  // The database's best match leads the list.
  keys = fs.get_font_matches(family_attrs("DejaVu Sans", 700));
  // DejaVu Sans is 300 away from the asked weight, so bold would lead by ranking alone. The face
  // found by family is put in front, and the ranking resumes behind it.
  EXPECT_EQ(keys->front().id, dejavu);
  EXPECT_EQ(keys->at(1).id, bold);
}

TEST(Matching, EmojiFacesRankFirst) {
  auto fs = empty_system();
  auto ids = load(fs, {NOTO_REGULAR, data_font("emojiname.ttf"), NOTO_EMOJI});
  auto keys = fs.get_font_matches(family_attrs("Noto Sans"));
  // The best match first; then every face whose PostScript name holds "Emoji", by id.
  EXPECT_EQ(ids_of(*keys), (std::vector<FaceId>{ids[0], ids[1], ids[2]}));
  auto none = fs.get_font_matches(family_attrs("Nothing"));
  // Without a family match no face is moved to the front, so both emoji faces outrank the regular
  // one despite its lower id.
  EXPECT_EQ(ids_of(*none), (std::vector<FaceId>{ids[1], ids[2], ids[0]}));
  EXPECT_FALSE(none->front().name_has_no_emoji);
}

TEST(Matching, KeyFields) {
  auto fs = empty_system();
  auto ids = load(fs, {data_font("widths-ultraexpanded.ttf"), data_font("variable.ttf"), NOTO_BOLD});
  const Database& db = fs.db();
  // The asked weight 500 is 100 from the face's. The key counts widths from 1, so the face is 9
  // and normal is 5, 4 apart, whereas the queries above count normal as 4.
  auto key = FontMatchKey::make(family_attrs("x", 500), *db.face(ids[0]), db);
  EXPECT_EQ(key.stretch_distance, 4);
  EXPECT_EQ(key.face_stretch, 9);
  EXPECT_EQ(key.weight_distance, 100);
  EXPECT_FALSE(key.weight_axis_covers);

  // A wght axis of 100..900 on a face of weight 400.
  const FaceInfo& var = *db.face(ids[1]);
  // The flag says that a variable face can reach the asked weight although its nominal weight
  // differs. 650 lies inside the axis, 900 is its inclusive end and 950 is beyond it. At 400 there
  // is no distance to bridge, and the static bold face has no axis.
  EXPECT_TRUE(FontMatchKey::make(family_attrs("x", 650), var, db).weight_axis_covers);
  EXPECT_TRUE(FontMatchKey::make(family_attrs("x", 900), var, db).weight_axis_covers);
  EXPECT_FALSE(FontMatchKey::make(family_attrs("x", 950), var, db).weight_axis_covers);
  EXPECT_FALSE(FontMatchKey::make(family_attrs("x", 400), var, db).weight_axis_covers) << "distance 0";
  EXPECT_FALSE(FontMatchKey::make(family_attrs("x", 650), *db.face(ids[2]), db).weight_axis_covers);
}

TEST(Matching, CacheIsEmptiedAtItsBound) {
  auto fs = empty_system();
  load(fs, {NOTO_REGULAR});
  for (std::uint16_t w = 1; w <= 256; ++w) fs.get_font_matches(family_attrs("Noto Sans", w));
  EXPECT_EQ(fs.font_match_cache_len(), 256u);
  // The next lookup, even of a key that is there, empties the cache before it looks.
  auto again = fs.get_font_matches(family_attrs("Noto Sans", 1));
  // The bound is tested before the lookup, unlike in the instance cache, where a hit leaves a full
  // cache alone. The list for weight 1 is rebuilt and is the one entry left.
  EXPECT_EQ(fs.font_match_cache_len(), 1u);
  EXPECT_EQ(again->size(), 1u);
  fs.get_font_matches(family_attrs("Noto Sans", 999));
  EXPECT_EQ(fs.font_match_cache_len(), 2u);
  // Taking the mutable reference is what clears the lists, whether or not a face is then added;
  // code that just reads can use db() and keep them.
  fs.db_mut();
  EXPECT_EQ(fs.font_match_cache_len(), 0u) << "changing the database drops the lists";
}

TEST(Matching, ListsAreSharedUntilTheDatabaseChanges) {
  auto fs = empty_system();
  load(fs, {NOTO_REGULAR});
  auto a = fs.get_font_matches(family_attrs("Noto Sans"));
  auto b = fs.get_font_matches(family_attrs("Noto Sans"));
  EXPECT_EQ(a.get(), b.get());
  // load goes through db_mut, so the next request ranks both faces. A list held from before stays
  // unchanged and may name faces that are gone by then.
  load(fs, {NOTO_BOLD});
  auto c = fs.get_font_matches(family_attrs("Noto Sans"));
  EXPECT_EQ(a->size(), 1u) << "holders keep the old list";
  EXPECT_EQ(c->size(), 2u);
}

TEST(Instances, InvalidSizesAreNoSize) {
  auto fs = empty_system();
  FaceId id = load(fs, {NOTO_REGULAR}).at(0);
  auto none = fs.get_font(id, 400);
  ASSERT_TRUE(none);
  // These sizes are treated as no size before the cache is consulted, so they return the same
  // pointer and add no entry. With raw bits in the key, 0.0 and -0.0 alone would make two.
  for (float bad : {0.0f, -0.0f, -3.0f, INFINITY, -INFINITY, NAN})
    EXPECT_EQ(fs.get_font_for_size(id, 400, bad).get(), none.get()) << bad;
  EXPECT_EQ(fs.font_cache_len(), 1u);
  auto sized = fs.get_font_for_size(id, 400, 16.0f);
  EXPECT_NE(sized.get(), none.get());
  // This face has no optical size axis, yet the size still separates the instance keys and the
  // scaler keys, so data kept under one key is not shared between sizes.
  EXPECT_NE(sized->instance_key(), none->instance_key());
  EXPECT_NE(sized->as_scaler_font().key, none->as_scaler_font().key);
  EXPECT_EQ(fs.get_font_for_size(id, 400, std::numeric_limits<float>::denorm_min()).get() == none.get(), false)
      << "a subnormal size is a size";
}

TEST(Instances, FaceWithoutAxesHasNoCoordinatesButOneEntryPerKey) {
  auto fs = empty_system();
  FaceId id = load(fs, {NOTO_REGULAR}).at(0);
  auto a = fs.get_font_for_size(id, 400, 12.0f);
  auto b = fs.get_font_for_size(id, 700, 30.0f);
  EXPECT_TRUE(a->instance_coords().empty());
  EXPECT_TRUE(b->instance_coords().empty());
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(fs.font_cache_len(), 2u);
  EXPECT_FALSE(a->italic());
  EXPECT_EQ(a->id(), id);
  EXPECT_EQ(a->face_index(), 0u);
  EXPECT_EQ(a->as_scaler_font().offset, 0u);
  EXPECT_FALSE(a->monospace_fallback());
}

TEST(Instances, VariationCoordinates) {
  auto fs = empty_system();
  FaceId id = load(fs, {data_font("variable.ttf")}).at(0);
  // wght 100..400..900 with avar mapping 0.5 → 0.25; opsz 8..14..72.
  const struct {
    std::uint16_t weight;
    std::optional<float> size;
    std::int16_t wght, opsz;
  } cases[] = {
      {400, std::nullopt, 0, 0},   {900, std::nullopt, 16384, 0}, {950, std::nullopt, 16384, 0},
      {100, std::nullopt, -16384, 0}, {50, std::nullopt, -16384, 0}, {650, std::nullopt, 4096, 0},
      {400, 72.0f, 0, 16384},      {400, 43.0f, 0, 8192},         {400, 11.0f, 0, -8192},
      {400, 500.0f, 0, 16384},     {400, 0.0f, 0, 0},
  };
  for (const auto& c : cases) {
    auto f = fs.get_font_for_size(id, c.weight, c.size);
    ASSERT_TRUE(f);
    // An axis at its default still takes a slot; the order here is wght, then opsz.
    ASSERT_EQ(f->instance_coords().size(), 2u);
    EXPECT_EQ(f->instance_coords()[0], c.wght) << c.weight;
    EXPECT_EQ(f->instance_coords()[1], c.opsz) << (c.size ? *c.size : -1);
  }
  // The shaper sees the coordinates: "0" is wider at 900 than at 400, and the default advance
  // ignores them.
  auto regular = fs.get_font(id, 400), heavy = fs.get_font(id, 900);
  std::uint16_t zero = regular->glyph_for(U'0').value();
  EXPECT_EQ(regular->advance(zero), 600);
  EXPECT_EQ(heavy->advance(zero), 800);
  EXPECT_EQ(heavy->default_advance(zero), 600);
}

TEST(Instances, CacheIsEmptiedAtItsBound) {
  auto fs = empty_system();
  FaceId id = load(fs, {data_font("nozero.ttf")}).at(0);
  for (int i = 1; i <= 256; ++i) fs.get_font_for_size(id, 400, float(i));
  EXPECT_EQ(fs.font_cache_len(), 256u);
  // A hit is served from the full cache without clearing it. The new size 1000 then empties the
  // whole cache, not just the oldest entry, and is stored alone.
  fs.get_font_for_size(id, 400, 1.0f);
  EXPECT_EQ(fs.font_cache_len(), 256u);
  fs.get_font_for_size(id, 400, 1000.0f);
  EXPECT_EQ(fs.font_cache_len(), 1u);
}

TEST(Instances, NoneWhenTheShaperCannotReadTheFace) {
  auto fs = empty_system();
  FaceId id = load(fs, {data_font("badmaxp.ttf")}).at(0);  // the database takes it
  // An id from the database is no promise that get_font gives a font, so callers have to test the
  // result.
  EXPECT_FALSE(fs.get_font(id, 400));
  EXPECT_EQ(fs.font_cache_len(), 1u) << "the miss is cached";
}

TEST(Instances, MissingFacesGiveNoneAndTheMissIsCached) {
  auto fs = empty_system();
  FaceId id = load(fs, {NOTO_REGULAR}).at(0);
  // The face is removed before its first use, so no cached instance can answer for it. A removed
  // id and one that was not issued end alike, and both misses take a cache entry.
  fs.db_mut().remove_face(id);
  EXPECT_FALSE(fs.get_font(id, 400));
  EXPECT_FALSE(fs.get_font(FaceId{12345}, 400));
  EXPECT_EQ(fs.font_cache_len(), 2u);
}

TEST(Instances, MetricsComeFromTheFontTables) {
  auto fs = empty_system();
  auto ids = load(fs, {DEJAVU, data_font("typo.ttf"), NOTO_REGULAR});
  // Metrics are in font units with y pointing up, so descent and an underline below the baseline
  // are negative. Scaling is size / units_per_em: DejaVu's ascent at 16 px is 1901 * 16 / 2048,
  // about 14.85 px.
  const struct {
    FaceId id;
    std::uint16_t upem;
    float ascent, descent, gap, underline, thickness;
  } cases[] = {
      // DejaVu's hhea and typo values differ; without USE_TYPO_METRICS hhea counts.
      {ids[0], 2048, 1901, -483, 0, -40, 90},
      // USE_TYPO_METRICS set: the typo values; the underline is post's raw position.
      {ids[1], 1000, 700, -300, 100, -150, 60},
      {ids[2], 1000, 1069, -293, 0, -100, 50},
  };
  for (const auto& c : cases) {
    auto m = fs.get_font(c.id, 400)->metrics();
    EXPECT_EQ(m.units_per_em, c.upem);
    EXPECT_EQ(m.ascent, c.ascent);
    EXPECT_EQ(m.descent, c.descent);
    EXPECT_EQ(m.line_gap, c.gap);
    EXPECT_EQ(m.underline_offset, c.underline);
    EXPECT_EQ(m.underline_size, c.thickness);
  }
}

TEST(Instances, CharacterMaps) {
  auto fs = empty_system();
  auto ids = load(fs, {DEJAVU, data_font("nozero.ttf")});
  auto dejavu = fs.get_font(ids[0], 400);
  EXPECT_TRUE(dejavu->glyph_for(U'\u05D0')) << "Hebrew alef";
  EXPECT_TRUE(dejavu->glyph_for(U'\u0627')) << "Arabic alef";
  // A character the font lacks gives an empty optional, not glyph 0, so callers can tell a gap in
  // coverage from a placeholder glyph.
  EXPECT_FALSE(dejavu->glyph_for(U'\u4E00'));
  EXPECT_FALSE(fs.get_font(ids[1], 400)->glyph_for(U'0'));
}

TEST(Fallback, YieldsTheRequestedFamilyThenEveryCandidate) {
  auto fs = empty_system();
  auto ids = load(fs, {NOTO_REGULAR, NOTO_BOLD, DEJAVU});
  auto run = [&](const attrs::Attrs& a, std::optional<float> size = std::nullopt) {
    auto keys = fs.get_font_matches(a);
    fallback::FontFallbackIter it(fs, keys, {attrs::FamilyOwned::from(a.family)}, {}, "abc", a.weight);
    it.set_font_size(size);
    std::vector<FaceId> seen;
    while (auto f = it.next()) seen.push_back(f->id());
    EXPECT_FALSE(it.next()) << "the end stays the end";
    return seen;
  };
  // Bold comes twice: the family stage yields it as the exact 700 match, and the last stage walks
  // the complete ranking without leaving out what was yielded before. At 500 the nearest Noto face
  // is 100 off, so the family stage yields nothing and regular comes once.
  EXPECT_EQ(run(family_attrs("Noto Sans", 700)), (std::vector<FaceId>{ids[1], ids[1], ids[0], ids[2]}));
  // No face carries the family: the candidates alone.
  EXPECT_EQ(run(family_attrs("Nope", 400)), (std::vector<FaceId>{ids[0], ids[2], ids[1]}));
  // A weight no face has: the family stage skips faces that do not qualify.
  EXPECT_EQ(run(family_attrs("Noto Sans", 500)), (std::vector<FaceId>{ids[0], ids[2], ids[1]}));
  // The size chooses the instance the iterator yields.
  {
    auto a = family_attrs("Noto Sans");
    fallback::FontFallbackIter it(fs, fs.get_font_matches(a), {attrs::FamilyOwned::from(a.family)}, {}, "a", 400);
    it.set_font_size(20.0f);
    // The pointers are equal because the iterator's instance and the direct call share one cache
    // entry for this face, weight and size.
    EXPECT_EQ(it.next().get(), fs.get_font_for_size(ids[0], 400, 20.0f).get());
  }
}

TEST(Fallback, OneFaceOfAnotherFamily) {
  auto fs = empty_system();
  FaceId a = load(fs, {NOTO_REGULAR}).at(0);
  auto attrs = family_attrs("Family B");
  fallback::FontFallbackIter it(fs, fs.get_font_matches(attrs), {attrs::FamilyOwned::from(attrs.family)}, {}, "x", 400);
  auto first = it.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id(), a);
  EXPECT_FALSE(it.next());
}

class ListFallback : public fallback::Fallback {
 public:
  std::vector<std::string> common_fallback() const override { return {"DejaVu Sans"}; }
  std::vector<std::string> forbidden_fallback() const override { return {"Noto Sans"}; }
  std::vector<std::string> script_fallback(fallback::Script s, std::string_view) const override {
    // Scripts are told apart by their lower-case four-letter short name; the others get an empty
    // list.
    if (fallback::script_short_name(s) == "hebr") return {"DejaVu Sans Mono"};
    return {};
  }
};

TEST(Fallback, ProviderListsComeBeforeTheLastStage) {
  auto fs = system::FontSystem::new_with_locale_and_db_and_fallback("en-US", Database(), std::make_unique<ListFallback>());
  auto ids = load(fs, {NOTO_REGULAR, DEJAVU, DEJAVU_MONO});
  auto attrs = family_attrs("Nope");
  const fallback::Script hebrew = 19;  // USCRIPT_HEBREW
  EXPECT_EQ(fallback::script_short_name(hebrew), "hebr");
  fallback::FontFallbackIter it(fs, fs.get_font_matches(attrs), {attrs::FamilyOwned::from(attrs.family)}, {hebrew},
                                "\u05D0", 400);
  // No face carries "Nope", so the family stage yields nothing. DejaVu Sans Mono comes from the
  // Hebrew list and DejaVu Sans from the common one; the last stage then repeats both in ranked
  // order, where equal weight and style leave the id to decide.
  std::vector<FaceId> seen;
  while (auto f = it.next()) seen.push_back(f->id());
  // The script list, the common list, then every candidate but Noto Sans.
  EXPECT_EQ(seen, (std::vector<FaceId>{ids[2], ids[1], ids[1], ids[2]}));
}

TEST(FontSystem, MonospaceIdsAtCreation) {
  Database db;
  auto mono = db.load_font_data(read_font(DEJAVU_MONO)).at(0);
  db.load_font_data(read_font(NOTO_EMOJI));  // monospaced, but an Emoji face
  db.load_font_data(read_font(NOTO_REGULAR));
  // The monospaced faces are gathered in this call, so the fonts are loaded before the system is
  // built. Ids given out earlier stay valid after the move.
  auto fs = system::FontSystem::new_with_locale_and_db_and_fallback("en-US", std::move(db), std::make_unique<EmptyFallback>());
  EXPECT_EQ(fs.monospace_ids(), std::vector<FaceId>{mono});
  EXPECT_EQ(fs.locale(), "en-US");
  const fallback::Script latin = 25;  // USCRIPT_LATIN
  EXPECT_TRUE(fs.get_monospace_ids_for_scripts(std::vector<fallback::Script>{latin}).empty());
}

TEST(FontSystem, CodepointSupportListsStayBounded) {
  auto fs = empty_system();
  FaceId id = load(fs, {NOTO_REGULAR}).at(0);
  // Nothing fills the code points of a face here, so every character is recorded unsupported.
  EXPECT_EQ(fs.get_font_supported_codepoints_in_word(id, "abca"), 0u);
  const auto* info = fs.codepoint_support(id);
  // The word has four characters but three distinct ones: the second 'a' is not recorded again,
  // and the list stays sorted.
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->unsupported, (std::vector<std::uint32_t>{'a', 'b', 'c'}));

  std::vector<std::uint32_t> list;
  // With room for three, 100, 110 and 120 fill the list, and 130 and 140 would land behind the
  // last place. Later 105 goes in before 110 and pushes 120 out; recording it again changes
  // nothing. A full list thus keeps the smallest values, not the latest.
  for (std::uint32_t cp = 10; cp < 15; ++cp) system::FontCachedCodepointSupportInfo::record(list, 3, cp * 10);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{100, 110, 120})) << "values after the last place of a full list are dropped";
  system::FontCachedCodepointSupportInfo::record(list, 3, 105);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{100, 105, 110})) << "inserting drops the largest";
  system::FontCachedCodepointSupportInfo::record(list, 3, 105);
  EXPECT_EQ(list.size(), 3u);
  auto fresh = system::FontCachedCodepointSupportInfo::make();
  EXPECT_GE(fresh.supported.capacity(), 512u);
  EXPECT_GE(fresh.unsupported.capacity(), 1024u);
}

}  // namespace
}  // namespace lumbra_text::font
