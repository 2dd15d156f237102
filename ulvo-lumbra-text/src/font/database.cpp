/*
 * Keeps a list of font faces and picks the one that best fits a requested family, width, style and
 * weight. Loading reads each face through both FreeType and HarfBuzz, turns its names and traits
 * into a FaceInfo and appends it under a fresh, growing id. The list therefore stays sorted by id,
 * which lookup and removal need for their binary searches. A query tries the requested families in
 * order, gathers the faces that carry the name and narrows that set one trait at a time.
 */
#include "lumbra_text/font/database.hpp"

#include <hb-ot.h>
#include <hb.h>

#include "font/freetype.hpp"
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>

#include "lumbra_text/attrs.hpp"
#include "platform/support/result.hpp"

namespace lumbra_text::font {

FtLibrary::FtLibrary() { PEL_ASSERT(FT_Init_FreeType(&lib_) == 0); }
FtLibrary::~FtLibrary() { FT_Done_FreeType(lib_); }

SharedBytes owned_bytes(std::vector<std::uint8_t> bytes) {
  struct Owned {
    std::vector<std::uint8_t> bytes;
    std::span<const std::uint8_t> view;
  };
  // The result points at the view but shares ownership of the whole Owned object, so the vector
  // lives as long as some copy of the pointer does. The view must be set after the move, because
  // it refers to the buffer the vector ends up with.
  auto owned = std::make_shared<Owned>();
  owned->bytes = std::move(bytes);
  owned->view = owned->bytes;
  return SharedBytes(owned, &owned->view);
}

SharedBytes static_bytes(std::span<const std::uint8_t> bytes) {
  return std::make_shared<const std::span<const std::uint8_t>>(bytes);
}

FtFacePtr open_face(FT_Library lib, std::span<const std::uint8_t> data, long index) {
  // FreeType takes the length as a signed long, so a larger size would turn negative in the cast.
  if (data.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), index, &face) != 0)
    return nullptr;
  return FtFacePtr(face);
}

namespace {

struct HbBlob {
  hb_blob_t* blob;
  // Borrows the bytes without copying or owning them, so they must outlive the blob and every face
  // made from it. HarfBuzz lengths are unsigned int, hence the cap.
  explicit HbBlob(std::span<const std::uint8_t> data)
      : blob(hb_blob_create_or_fail(reinterpret_cast<const char*>(data.data()),
                                    static_cast<unsigned>(std::min<std::size_t>(data.size(), UINT_MAX)),
                                    HB_MEMORY_MODE_READONLY, nullptr, nullptr)) {}
  ~HbBlob() { hb_blob_destroy(blob); }
};

std::string name_text(hb_face_t* face, hb_ot_name_id_t id, hb_language_t language) {
  // The first call only measures and returns the length without the terminator. A five-letter name
  // gives a buffer of 6, and the second call writes the text and sets size back to 5.
  unsigned int size = hb_ot_name_get_utf8(face, id, language, nullptr, nullptr) + 1;
  std::vector<char> buf(size);
  hb_ot_name_get_utf8(face, id, language, &size, buf.data());
  return std::string(buf.data(), size);
}

// Typographic family names, else family names; US English first.
std::vector<std::string> family_names(hb_face_t* face) {
  unsigned int count = 0;
  const hb_ot_name_entry_t* entries = hb_ot_name_list_names(face, &count);
  const hb_language_t en_us = hb_language_from_string("en-US", -1);
  for (hb_ot_name_id_t id : {hb_ot_name_id_t(HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY), hb_ot_name_id_t(HB_OT_NAME_ID_FONT_FAMILY)}) {
    std::vector<std::string> names;
    bool has_en_us = false;
    for (unsigned int i = 0; i < count; ++i)
      if (entries[i].name_id == id && entries[i].language == en_us) has_en_us = true;
    if (has_en_us) names.push_back(name_text(face, id, en_us));
    for (unsigned int i = 0; i < count; ++i) {
      if (entries[i].name_id != id) continue;
      // The US English name turns up here a second time, as do names repeated across languages;
      // the search keeps one copy of each.
      std::string name = name_text(face, id, entries[i].language);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    // One typographic name is enough to leave the plain family names out altogether.
    if (!names.empty()) return names;
  }
  return {};
}

FaceInfo describe(FT_Face ft, hb_face_t* hb, std::uint32_t index) {
  FaceInfo info;
  info.families = family_names(hb);
  if (const char* ps = FT_Get_Postscript_Name(ft)) info.post_script_name = ps;
  info.index = index;
  info.monospaced = FT_IS_FIXED_WIDTH(ft);
  // FreeType marks a missing OS/2 table with version 0xFFFF; the coarser style flags then stand in
  // for it.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    info.weight = os2->usWeightClass;
    // Width classes 1 to 9 are stored as 0 to 8, so class 5 becomes 4. A class out of range leaves
    // the default.
    if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) info.stretch = static_cast<std::uint8_t>(os2->usWidthClass - 1);
    // Bit 9 marks oblique and bit 0 italic; a face with both set counts as oblique.
    if (os2->fsSelection & (1u << 9)) info.style = attrs::style::OBLIQUE;
    else if (os2->fsSelection & 1u) info.style = attrs::style::ITALIC;
  } else {
    if (ft->style_flags & FT_STYLE_FLAG_ITALIC) info.style = attrs::style::ITALIC;
    if (ft->style_flags & FT_STYLE_FLAG_BOLD) info.weight = 700;
  }
  return info;
}

}  // namespace

// The constructor, destructor and moves are defined here because Library is complete only where
// font/freetype.hpp is included.
Database::Database() : library_(std::make_unique<Library>()) {}
Database::~Database() = default;
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;

std::vector<FaceId> Database::load_font_data(SharedBytes data) {
  std::vector<FaceId> ids;
  if (!data) return ids;
  long count = 0;
  // Index -1 asks FreeType only for the number of faces. Bytes it cannot read leave the count at
  // 0, and the result is empty.
  if (auto probe = open_face(library_->ft.get(), *data, -1)) count = probe->num_faces;
  HbBlob blob(*data);
  for (long i = 0; i < count && i <= UINT32_MAX; ++i) {
    auto ft = open_face(library_->ft.get(), *data, i);
    // A face that fails to open uses up no id, so the returned list can be shorter than the face
    // count.
    if (!ft) continue;
    hb_face_t* hb = hb_face_create(blob.blob, static_cast<unsigned>(i));
    FaceInfo info = describe(ft.get(), hb, static_cast<std::uint32_t>(i));
    hb_face_destroy(hb);
    info.id = FaceId{next_id_++};
    info.data = data;
    ids.push_back(info.id);
    faces_.push_back(std::move(info));
  }
  return ids;
}

void Database::remove_face(FaceId id) {
  // Finds the first id not below the wanted one; the equality test afterwards makes an unknown id
  // a no-op.
  auto it = std::lower_bound(faces_.begin(), faces_.end(), id,
                             [](const FaceInfo& f, FaceId i) { return f.id < i; });
  if (it != faces_.end() && it->id == id) faces_.erase(it);
}

// The pointer refers to an entry of faces_, so do not hold it while faces are loaded or removed.
const FaceInfo* Database::face(FaceId id) const {
  auto it = std::lower_bound(faces_.begin(), faces_.end(), id,
                             [](const FaceInfo& f, FaceId i) { return f.id < i; });
  return it != faces_.end() && it->id == id ? &*it : nullptr;
}

std::string_view Database::family_name(const attrs::Family& family) const {
  if (!family.generic) return family.name;
  switch (*family.generic) {
    case attrs::GenericFamily::Serif: return serif_;
    case attrs::GenericFamily::SansSerif: return sans_serif_;
    case attrs::GenericFamily::Cursive: return cursive_;
    case attrs::GenericFamily::Fantasy: return fantasy_;
    case attrs::GenericFamily::Monospace: return monospace_;
  }
  // Reached only by a value outside the enumerators.
  return {};
}

bool has_family(const FaceInfo& face, std::string_view name) {
  // The comparison is exact, so letter case matters.
  return std::any_of(face.families.begin(), face.families.end(), [&](const std::string& f) { return f == name; });
}

namespace {

// CSS font matching among the faces of one family: width, then style, then weight.
const FaceInfo* best_match(std::vector<const FaceInfo*> set, const Query& q) {
  if (set.empty()) return nullptr;
  auto keep = [&](auto pred) {
    set.erase(std::remove_if(set.begin(), set.end(), [&](const FaceInfo* f) { return !pred(f); }), set.end());
  };
  auto any = [&](auto pred) { return std::any_of(set.begin(), set.end(), pred); };
  // Nearest value on one side first (towards `first_below` when true), else nearest on the other.
  auto nearest = [&](auto value, int wanted, bool below_first) {
    // INT_MIN stands for nothing found yet and lets the second pass run. With 300 wanted, values
    // 100 and 400 and the lower side first, the answer is 100, although 400 is nearer. Values
    // equal to the wanted one are skipped on both sides, so callers test for those beforehand.
    int best = INT_MIN, best_d = INT_MAX;
    for (int pass = 0; pass < 2 && best == INT_MIN; ++pass) {
      bool below = below_first == (pass == 0);
      for (const FaceInfo* f : set) {
        int v = value(f);
        if (below ? v >= wanted : v <= wanted) continue;
        int d = below ? wanted - v : v - wanted;
        if (d < best_d) best_d = d, best = v;
      }
    }
    return best;
  };

  // Width.
  int stretch = q.stretch;
  auto face_stretch = [](const FaceInfo* f) { return int(f->stretch); };
  if (!any([&](const FaceInfo* f) { return f->stretch == q.stretch; }))
    stretch = nearest(face_stretch, q.stretch, q.stretch <= attrs::stretch::NORMAL);
  keep([&](const FaceInfo* f) { return f->stretch == stretch; });

  // Style.
  static constexpr std::uint8_t order[3][3] = {
      {attrs::style::NORMAL, attrs::style::OBLIQUE, attrs::style::ITALIC},
      {attrs::style::ITALIC, attrs::style::OBLIQUE, attrs::style::NORMAL},
      {attrs::style::OBLIQUE, attrs::style::ITALIC, attrs::style::NORMAL},
  };
  // The style number is the row index, so the rows must follow the numeric order of the styles. A
  // number of 3 or more uses the first row.
  const auto& prefs = order[q.style < 3 ? q.style : 0];
  for (std::uint8_t s : prefs) {
    if (any([&](const FaceInfo* f) { return f->style == s; })) {
      keep([&](const FaceInfo* f) { return f->style == s; });
      break;
    }
  }
  if (set.empty()) return nullptr;  // only faces with a style outside the three

  // Weight.
  int w = q.weight;
  auto face_weight = [](const FaceInfo* f) { return int(f->weight); };
  auto has_weight = [&](int v) { return any([&](const FaceInfo* f) { return f->weight == v; }); };
  // An exact weight wins. Otherwise 400 to 449 tries 500 first and 450 to 500 tries 400 first: a
  // request for 400 with faces at 300 and 500 gets 500. Other requests look lighter first up to
  // 500 and heavier first above it.
  int weight;
  if (has_weight(w)) weight = w;
  else if (w >= 400 && w < 450 && has_weight(500)) weight = 500;
  else if (w >= 450 && w <= 500 && has_weight(400)) weight = 400;
  else weight = nearest(face_weight, w, w <= 500);
  keep([&](const FaceInfo* f) { return f->weight == weight; });
  // Narrowing keeps the order of the set, so among equal faces the one loaded first wins.
  return set.empty() ? nullptr : set.front();
}

}  // namespace

std::optional<FaceId> Database::query(const Query& q) const {
  for (const attrs::Family& family : q.families) {
    std::string_view name = family_name(family);
    std::vector<const FaceInfo*> set;
    for (const FaceInfo& f : faces_)
      if (has_family(f, name)) set.push_back(&f);
    // A family no face carries passes the turn to the next requested one.
    if (set.empty()) continue;
    if (const FaceInfo* best = best_match(std::move(set), q)) return best->id;
  }
  return std::nullopt;
}

}  // namespace lumbra_text::font
