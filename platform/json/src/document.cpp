/*
 * Stores a JSON tree as one flat array of nodes in document order, with the text of keys and
 * literals in a shared string buffer. A value or member is a document plus a node index, so
 * reading it is a lookup and the document must outlive it. Each finished node holds the index just
 * past its subtree, which lets iteration step over nested content without visiting it. Lines and
 * columns are not stored but worked out on demand from byte offsets and the recorded line feeds.
 */
#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace platform::json {

std::string JsonError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

Document::Document() { nodes_.push_back(Node{0, 0, 0, 0, 1, Kind::Null}); }

Position Document::position_of(std::uint64_t offset) const {
  auto feeds = static_cast<std::size_t>(std::lower_bound(line_feeds_.begin(), line_feeds_.end(), offset) - line_feeds_.begin());
  std::uint64_t line_start = feeds == 0 ? first_line_start_ : line_feeds_[feeds - 1] + 1;
  return Position{first_line_ + feeds, offset - line_start + 1, offset};
}

Document Document::copy_of(Value value) {
  const Document& from = *value.doc_;
  std::size_t first = value.index_;
  std::size_t last = from.nodes_[first].end;
  Document doc;
  doc.nodes_.clear();
  doc.nodes_.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    Node node = from.nodes_[i];
    // Subtree ends are indices, so they shift with the nodes; offsets stay as they are and still
    // refer to the source text.
    node.end -= first;
    node.str = doc.strings_.size();
    doc.strings_.append(from.text_of(from.nodes_[i]));
    doc.nodes_.push_back(node);
  }
  std::uint64_t start = from.nodes_[first].offset;
  Position at = from.position_of(start);
  doc.first_line_ = at.line;
  // Column 1 lies column - 1 bytes before the value, so later lookups on the first line give the
  // same column as in the source document.
  doc.first_line_start_ = start - (at.column - 1);
  auto lo = std::lower_bound(from.line_feeds_.begin(), from.line_feeds_.end(), start);
  // Line feeds after the last node's offset can't affect the position of any copied node.
  auto hi = std::lower_bound(lo, from.line_feeds_.end(), from.nodes_[last - 1].offset);
  doc.line_feeds_.assign(lo, hi);
  return doc;
}

std::size_t Value::next(const Document* doc, std::size_t index) { return doc->nodes_[index].end; }

// A key node is directly followed by its value node, so the next member starts where that value's
// subtree ends.
std::size_t Member::next(const Document* doc, std::size_t key_index) { return doc->nodes_[key_index + 1].end; }

Kind Value::kind() const { return doc_->nodes_[index_].kind; }

Position Value::position() const { return doc_->position_of(doc_->nodes_[index_].offset); }

bool Value::as_bool() const {
  PEL_ASSERT(kind() == Kind::Bool);
  return doc_->nodes_[index_].payload != 0;
}

std::uint64_t Value::as_unsigned() const {
  PEL_ASSERT(kind() == Kind::Unsigned);
  return doc_->nodes_[index_].payload;
}

std::int64_t Value::as_signed() const {
  PEL_ASSERT(kind() == Kind::Signed);
  return static_cast<std::int64_t>(doc_->nodes_[index_].payload);
}

double Value::as_float() const {
  PEL_ASSERT(kind() == Kind::Float);
  return std::bit_cast<double>(doc_->nodes_[index_].payload);
}

std::string_view Value::literal() const {
  Kind k = kind();
  PEL_ASSERT(k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float);
  return doc_->text_of(doc_->nodes_[index_]);
}

std::string_view Value::as_string() const {
  PEL_ASSERT(kind() == Kind::String);
  return doc_->text_of(doc_->nodes_[index_]);
}

std::size_t Value::size() const {
  PEL_ASSERT(kind() == Kind::Array || kind() == Kind::Object);
  // For containers the payload holds the number of elements or members, not of nodes.
  return static_cast<std::size_t>(doc_->nodes_[index_].payload);
}

Children<Value> Value::elements() const {
  PEL_ASSERT(kind() == Kind::Array);
  return Children<Value>(doc_, index_ + 1, doc_->nodes_[index_].end);
}

Children<Member> Value::members() const {
  PEL_ASSERT(kind() == Kind::Object);
  return Children<Member>(doc_, index_ + 1, doc_->nodes_[index_].end);
}

std::string_view Member::key() const { return doc_->text_of(doc_->nodes_[key_index_]); }

Position Member::key_position() const { return doc_->position_of(doc_->nodes_[key_index_].offset); }

}  // namespace platform::json
