#pragma once
// Form controls read straight from the document: the control kind of an element, the rows and
// options of a select, the disabled rules, the value a control shows before the user edits it,
// and whether its text is secret. Pure functions of the document, so that layout (which builds
// the fields) and input (which routes to them) always agree; this header needs nothing but the
// document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/document/document.hpp"

namespace ulvo::input::snapshot {

class Control {
 public:
  enum Kind : std::uint8_t { None = 0, Range = 1, Text = 2, TextArea = 3, Checkbox = 4, Radio = 5, Select = 6, File = 7 };

  constexpr Control(Kind kind = None) noexcept : kind_(kind) {}  // NOLINT: a kind is a control
  constexpr operator Kind() const noexcept { return kind_; }     // NOLINT: compares and switches as a kind

  // The kind of an element from its local name and its raw type attribute (trimmed and
  // ASCII-lowercased here): input, select and textarea name controls; other tags are None.
  static Control of(std::string_view tag, std::optional<std::string_view> type) noexcept;

 private:
  Kind kind_;
};

// The kind of a document node: None for text nodes and ids the document does not hold.
Control control_of(const document::Document& document, document::NodeId node) noexcept;

struct OptionInfo {
  std::optional<document::NodeId> group;  // the optgroup child of the select that holds the option
  std::string value;                      // the value attribute, else the collapsed text
  std::string label;                      // the label attribute, else the collapsed text
  document::NodeId node;
  bool disabled = false;
  bool selected = false;  // carries a selected attribute

  friend bool operator==(const OptionInfo&, const OptionInfo&) = default;
};

// Visible rows of a select: a size of +digits above 0 (capped at 1000), else 4 with multiple, else 1.
std::uint32_t select_size(const document::Document& document, document::NodeId select);
// The select is shown as a list box: two or more rows, or multiple.
bool select_list(const document::Document& document, document::NodeId select);
// The options that are children of the select or of an optgroup child of it, in document order.
std::vector<OptionInfo> select_options(const document::Document& document, document::NodeId select);
// A disabled option, or one in a disabled optgroup.
bool option_disabled(const document::Document& document, document::NodeId option);
// A disabled attribute; or an input, textarea, fieldset, button or select inside a disabled
// fieldset, outside that fieldset's first legend.
bool control_disabled(const document::Document& document, document::NodeId node);
// What the document gives as the text of a field: the value attribute of a Text control, the
// concatenated text of a TextArea; empty for every other kind.
platform::WipingString document_value(const document::Document& document, document::NodeId node, Control kind);
// An input whose trimmed type is "password" in any ASCII case.
bool is_secret(std::string_view tag, std::optional<std::string_view> type) noexcept;

}  // namespace ulvo::input::snapshot
