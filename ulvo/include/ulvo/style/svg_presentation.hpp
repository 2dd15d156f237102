#pragma once
// Where computed styles meet the SVG presentation style.
//
// Every computed style carries the SVG presentation properties of its element (fill, stroke,
// markers, ...). Their record and their value parser belong to the SVG module, which comes after
// this one; this header is the narrow interface this module owns and the SVG module fills:
//
// - `SvgSubStyle`: the record, behind an interface. A computed style holds one in an `SvgSlot`;
//   an empty slot stands for the initial record, so styles that never meet an SVG property
//   allocate nothing.
// - `SvgPresentation`: the value parser and the CSS-wide keyword rule. The SVG module installs
//   one instance for the process (`install_svg_presentation`) before the first style is computed.
//
// Beside the record the slot keeps the element's cascaded declarations (for elements in the SVG
// namespace), so that the SVG scene can style instantiated content again under another parent.
//
// Until one is installed, declarations of SVG presentation properties are refused with "SVG
// presentation properties are not supported yet", except the CSS-wide keywords (which the SVG
// step accepts without writing) and `direction`, whose SVG half is only the ltr | rtl check.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/style/declaration.hpp"

namespace ulvo::style {

class SvgSubStyle {
 public:
  virtual ~SvgSubStyle() = default;

  virtual std::unique_ptr<SvgSubStyle> clone() const = 0;
  // Field-by-field equality with another record of the same implementation.
  virtual bool equals(const SvgSubStyle& other) const = 0;
  // Equal to the initial record.
  virtual bool is_initial() const = 0;
  // The start of a child's record: a copy with the non-inherited properties reset and the list
  // of kept declarations emptied.
  virtual std::unique_ptr<SvgSubStyle> inherited() const = 0;
  // Turns the em and ex lengths of the stroke width, dash offset and dash array into px at the
  // element's final font size (ex is half of it).
  virtual void resolve_font_units(float font_size) = 0;
};

// A deep-copying holder of one `SvgSubStyle` (empty means the initial record) and of the kept
// declarations.
class SvgSlot {
 public:
  SvgSlot() = default;
  explicit SvgSlot(std::unique_ptr<SvgSubStyle> record) noexcept : record_(std::move(record)) {}
  SvgSlot(const SvgSlot& other)
      : declarations(other.declarations), record_(other.record_ ? other.record_->clone() : nullptr) {}
  SvgSlot(SvgSlot&&) noexcept = default;
  SvgSlot& operator=(const SvgSlot& other) {
    if (this != &other) {
      record_ = other.record_ ? other.record_->clone() : nullptr;
      declarations = other.declarations;
    }
    return *this;
  }
  SvgSlot& operator=(SvgSlot&&) noexcept = default;
  ~SvgSlot() = default;

  const SvgSubStyle* get() const noexcept { return record_.get(); }
  SvgSubStyle* get() noexcept { return record_.get(); }
  void reset(std::unique_ptr<SvgSubStyle> record) noexcept { record_ = std::move(record); }

  // The element's cascaded declarations, not built-in and not custom, references substituted;
  // empty for elements outside the SVG namespace and at the start of every child's style.
  std::vector<parse::Declaration> declarations;

  friend bool operator==(const SvgSlot& a, const SvgSlot& b) {
    if (a.declarations != b.declarations) return false;
    if (a.record_ && b.record_) return a.record_->equals(*b.record_);
    if (a.record_) return a.record_->is_initial();
    if (b.record_) return b.record_->is_initial();
    return true;
  }

 private:
  std::unique_ptr<SvgSubStyle> record_;
};

class SvgPresentation {
 public:
  virtual ~SvgPresentation() = default;

  // Applies one declaration whose name passes `svg::style::is_property` and whose value is not
  // exactly inherit, initial or unset. An empty slot is first given the initial record. On a
  // refusal the message comes back and the record keeps its previous values.
  virtual std::optional<std::string> apply(SvgSlot& slot, std::string_view name,
                                           std::string_view value) const = 0;
  // Copies the one property `name` (which passes `svg::style::is_property`) into the slot's
  // record for the CSS-wide keyword `keyword` (exactly inherit, initial or unset): from the
  // initial record for initial and for unset of a non-inherited property, else from the parent's
  // record, or the initial one when there is no parent.
  virtual void global(SvgSlot& slot, const SvgSlot* parent, std::string_view name, std::string_view keyword) const = 0;
};

// Installs the parser for the process (or removes it, with null). Not owned; it must outlive
// every later style computation.
void install_svg_presentation(const SvgPresentation* presentation) noexcept;
const SvgPresentation* svg_presentation() noexcept;

}  // namespace ulvo::style

namespace ulvo::svg::style {

// The CSS property names of the SVG presentation style, compared byte for byte: fill,
// fill-opacity, fill-rule, stroke, stroke-width, stroke-opacity, stroke-linecap, stroke-linejoin,
// stroke-miterlimit, stroke-dasharray, stroke-dashoffset, clip-path, clip-rule, mask, mask-type,
// marker-start, marker-mid, marker-end, paint-order, pointer-events, vector-effect, stop-color,
// stop-opacity, color-interpolation, text-anchor, direction, unicode-bidi, dominant-baseline and
// baseline-shift.
bool is_property(std::string_view name) noexcept;

// The attribute names of SVG elements that join the cascade: those of `is_property` and color,
// opacity, display, overflow, visibility, font-family, font-size, font-style, font-weight,
// white-space and letter-spacing. Exact comparison.
bool is_presentation(std::string_view name) noexcept;

// A CSS-wide keyword on an SVG presentation property: false unless `name` passes `is_property`
// and `value` is exactly inherit, initial or unset; otherwise the keyword is applied to the
// slot's record (through the installed presentation; without one every record is the initial
// one, so there is nothing to copy) and the answer is true.
bool global(::ulvo::style::SvgSlot& slot, const ::ulvo::style::SvgSlot* parent, std::string_view name,
            std::string_view value);

}  // namespace ulvo::svg::style
