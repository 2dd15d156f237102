#pragma once
// The font database: faces loaded from in-memory font files, each with its names, weight, style
// and width, and the CSS query that picks the best face of a family. Ids are never reused.
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumbra_text/hash.hpp"

namespace lumbra_text::attrs {
struct Family;
}

namespace lumbra_text::font {

// The bytes of a font file, shared by the faces and fonts made from it: either owned (a file
// read into memory) or a view of bytes that outlive every font (compiled into the program), which
// are then never copied.
using SharedBytes = std::shared_ptr<const std::span<const std::uint8_t>>;
SharedBytes owned_bytes(std::vector<std::uint8_t> bytes);
SharedBytes static_bytes(std::span<const std::uint8_t> bytes);

// The database's id of one face: ids only grow, so they order faces by registration.
struct FaceId {
  std::uint64_t value = 0;
  friend auto operator<=>(const FaceId&, const FaceId&) = default;
};
inline void hash_append(hash::Hasher& h, const FaceId& id) { h.write(id.value); }

struct FaceInfo {
  FaceId id;
  // Typographic family names (name ID 16), else family names (name ID 1): the US English one
  // first, then the others in table order.
  std::vector<std::string> families;
  std::string post_script_name;
  std::uint8_t style = 0;      // attrs::style: Normal 0, Italic 1, Oblique 2
  std::uint16_t weight = 400;  // OS/2 weight class
  std::uint8_t stretch = 4;    // attrs::stretch: OS/2 width class − 1
  bool monospaced = false;     // post isFixedPitch
  std::uint32_t index = 0;     // the face's index within its file
  SharedBytes data;            // the font file
};

struct Query {
  std::span<const attrs::Family> families;
  std::uint16_t weight = 400;
  std::uint8_t stretch = 4;
  std::uint8_t style = 0;
};

class Database {
 public:
  Database();
  ~Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;

  // Parses a font file and adds one face per usable face it holds; returns the new ids (none
  // for data that is no font).
  std::vector<FaceId> load_font_data(SharedBytes data);
  void remove_face(FaceId id);

  const FaceInfo* face(FaceId id) const;
  // Every face, in id order.
  std::span<const FaceInfo> faces() const { return faces_; }
  std::size_t len() const { return faces_.size(); }

  // The best face for the first family that names any face, by the CSS matching rules: width
  // first, then style, then weight.
  std::optional<FaceId> query(const Query& query) const;

  // The names generic families stand for.
  void set_serif_family(std::string name) { serif_ = std::move(name); }
  void set_sans_serif_family(std::string name) { sans_serif_ = std::move(name); }
  void set_cursive_family(std::string name) { cursive_ = std::move(name); }
  void set_fantasy_family(std::string name) { fantasy_ = std::move(name); }
  void set_monospace_family(std::string name) { monospace_ = std::move(name); }
  // The name a family stands for: its own name, or the generic family's name.
  std::string_view family_name(const attrs::Family& family) const;

  struct Library;  // the parser's state
  Library& library() const { return *library_; }

 private:
  std::unique_ptr<Library> library_;
  std::vector<FaceInfo> faces_;
  std::uint64_t next_id_ = 1;
  std::string serif_ = "Times New Roman";
  std::string sans_serif_ = "Arial";
  std::string cursive_ = "Comic Sans MS";
  std::string fantasy_ = "Papyrus";
  std::string monospace_ = "Courier New";
};

// Whether the face's family names include `name` (exact bytes).
bool has_family(const FaceInfo& face, std::string_view name);

}  // namespace lumbra_text::font
