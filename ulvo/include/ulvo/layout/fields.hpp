#pragma once
// Form-control fields of the second pass: the text of every text-like control (its value or
// placeholder, masked when secret, with caret and selection), the rows of selects, the checked
// and open states and the position of a range control.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ulvo/layout/state.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/text/control.hpp"

namespace ulvo::document {
class Document;
}
namespace ulvo::style {
struct StyleMap;
}

namespace ulvo::layout {

// The text of one control.
struct Field {
  std::optional<std::size_t> caret;                           // focused, not read-only
  std::optional<std::pair<std::size_t, std::size_t>> selection;  // focused, not empty; start <= end
  text::TextItem item;
  bool secret = false;  // the item shows a masked value
};

struct PopupRows {
  struct Option {
    document::NodeId node;
    bool disabled = false;
    bool in_group = false;
    text::TextItem item;
  };
  struct Group {
    std::size_t first = 0;  // options before the group
    document::NodeId node;
    bool disabled = false;
    text::TextItem item;
  };
  std::vector<std::size_t> selected;
  std::vector<Option> options;
  std::vector<Group> groups;
  std::optional<float> scroll;
  BoxIndex box_index = 0;
  std::optional<std::size_t> highlight;
  float line_height = 0;
  bool multiple = false;
};

// The value's place between minimum and maximum in billionths (input::slider::RangeSpec); 0
// without a spec or range.
std::uint32_t range_position(const document::Document& doc, const ControlState& state, document::NodeId node);

bool is_checked(const document::Document& doc, const ControlState& state, document::NodeId node);
bool details_open(const document::Document& doc, const ControlState& state, document::NodeId node);

// The fields and rows of one pass.
struct Fields {
  const document::Document& doc;
  const ControlState& state;
  text::TextSystem* text;

  std::vector<Field> fields;
  std::vector<PopupRows> lists;     // selects drawn as lists
  std::optional<PopupRows> open;    // the open drop-down

  // Kinds 1, 2, 3, 6, 7; `underline` is the inherited underline flag.
  void add_field(document::NodeId node, BoxIndex box, const style::ComputedStyle& style, std::uint8_t kind,
                 bool underline);

 private:
  void add_text(document::NodeId node, BoxIndex box, const style::ComputedStyle& style, std::uint8_t kind,
                bool underline);
  void add_select(document::NodeId node, BoxIndex box, const style::ComputedStyle& style, bool underline);
};

}  // namespace ulvo::layout
