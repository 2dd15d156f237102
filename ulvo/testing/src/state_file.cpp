// The interaction state files of the tools.
#include "ulvo_testing/state_file.hpp"

#include <fmt/format.h>

#include <sstream>

#include "ulvo_testing/xml_doc.hpp"

namespace ulvo_testing {
namespace {

// Reads an interaction state file; a message naming the line on the first fault.
class StateReader {
 public:
  // The document is held by reference and must outlive the reader. The path is used only as the
  // prefix of messages.
  StateReader(const ulvo::document::Document& doc, std::string path) : doc_(doc), path_(std::move(path)) {}

  std::optional<std::string> read(std::string_view text, ulvo::layout::ControlState& state) {
    std::size_t number = 0;
    // Ends once no text is left, so a last line without a newline is still read and a closing
    // newline adds no extra line.
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string line(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Stops at the first fault. What earlier lines put into state stays there, so a caller that
      // gets a message holds a partly filled state.
      if (auto fault = directive(line, state)) return fmt::format("{}:{}: {}", path_, number, *fault);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> directive(const std::string& line, ulvo::layout::ControlState& state) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') return std::nullopt;
    std::optional<std::string> fault;
    // The helpers below share fault: once it is set they read nothing more and return false, so
    // the first message survives and a chain joined by && stops there.
    auto node = [&](ulvo::document::NodeId& out) {
      std::string id;
      if (fault) return false;
      if (!(in >> id)) fault = fmt::format("{} needs an element id", word);
      else if (auto found = by_id(doc_, id)) out = *found;
      else fault = fmt::format("no element with id {}", id);
      return !fault;
    };
    auto number = [&](auto& out) {
      if (!fault && !(in >> out)) fault = fmt::format("{} needs a number", word);
      return !fault;
    };
    auto position = [&](ulvo::document::NodeId& at, std::size_t& offset) {
      ulvo::document::NodeId element;
      if (!node(element) || !number(offset)) return false;
      // The file names an element, but a range end needs a text node, so the walk from that
      // element takes the first node that has text. The offset is stored as read.
      for (auto walk = doc_.walk_from(element); auto n = walk.next();)
        if (doc_.node(*n)->text()) {
          at = *n;
          return true;
        }
      fault = "the element has no text";
      return false;
    };
    // Takes four words, the anchor's id and offset and then the focus's.
    auto range = [&](ulvo::range::TextRange& r) {
      return position(r.anchor_node, r.anchor_offset) && position(r.focus_node, r.focus_offset);
    };
    ulvo::document::NodeId id;
    if (word == "focus") {
      if (node(id)) state.focus = id;
    } else if (word == "edit") {
      ulvo::layout::TextEdit edit;
      if (node(id) && number(edit.caret) && number(edit.anchor)) {
        // The text is the rest of the line, spaces included, less the one separator after the
        // anchor: "edit a 3 3  hi" gives " hi". With nothing after the anchor rest is empty, and
        // substr(1) on it would throw, hence the test.
        std::string rest;
        std::getline(in, rest);
        edit.text.assign(rest.empty() ? std::string_view() : std::string_view(rest).substr(1));
        state.edits[id] = std::move(edit);
      }
    } else if (word == "scroll") {
      std::pair<float, float> offset;
      if (node(id) && number(offset.first) && number(offset.second)) state.scroll[id] = offset;
    } else if (word == "open") {
      std::uint64_t highlight = 0;
      if (node(id) && number(highlight)) state.open_select = ulvo::layout::OpenSelect{id, highlight};
    } else if (word == "popup-scroll") {
      float y = 0;
      if (number(y)) state.popup_scroll = y;
    } else if (word == "current") {
      std::size_t n = 0;
      if (number(n)) state.marks.current = n;
    } else if (word == "selection" || word == "highlight" || word == "edit-range") {
      ulvo::range::TextRange r;
      if (range(r)) {
        // A later selection replaces the earlier one, while highlights and edit ranges add up in
        // file order.
        if (word == "selection") state.marks.selection = r;
        else if (word == "highlight") state.marks.highlights.push_back(r);
        else state.marks.edit_ranges.push_back(r);
      }
    } else {
      fault = fmt::format("unknown directive {}", word);
    }
    std::string extra;
    // Words left over are a fault, so "focus a b" reports "unexpected b". An edit is exempt
    // because the rest of its line is its text.
    if (!fault && word != "edit" && in >> extra) fault = fmt::format("unexpected {}", extra);
    return fault;
  }

  const ulvo::document::Document& doc_;
  std::string path_;
};

}  // namespace

std::optional<std::string> read_state(const ulvo::document::Document& doc, std::string_view path, std::string_view text,
                                      ulvo::layout::ControlState& state) {
  return StateReader(doc, std::string(path)).read(text, state);
}

}  // namespace ulvo_testing
