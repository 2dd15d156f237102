#pragma once
// An interaction state written as a small text, for the tools that lay out or paint a document
// under it. One directive a line ("#" starts a comment; IDs are element ids, a text position is an
// element id and a byte offset into the first text node inside it):
//
//   focus ID                     edit ID CARET ANCHOR TEXT     scroll ID X Y
//   open ID HIGHLIGHT            popup-scroll Y                current N
//   selection ID OFF ID OFF      highlight ID OFF ID OFF       edit-range ID OFF ID OFF
#include <optional>
#include <string>
#include <string_view>

#include "ulvo/document/document.hpp"
#include "ulvo/layout/state.hpp"

namespace ulvo_testing {

// Adds the directives of `text` to `state`; on the first fault a message "PATH:LINE: fault".
std::optional<std::string> read_state(const ulvo::document::Document& doc, std::string_view path, std::string_view text,
                                      ulvo::layout::ControlState& state);

}  // namespace ulvo_testing
