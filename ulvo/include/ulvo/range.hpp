#pragma once
// A range of document text: from an anchor position to a focus position, each a text node and a
// byte offset into its UTF-8 text. The focus moves while a selection is dragged.
#include <cstddef>

#include "ulvo/document/ids.hpp"

namespace ulvo::range {

struct TextRange {
  document::NodeId anchor_node;
  std::size_t anchor_offset = 0;
  document::NodeId focus_node;
  std::size_t focus_offset = 0;

  bool collapsed() const noexcept { return anchor_node == focus_node && anchor_offset == focus_offset; }

  friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace ulvo::range
