// libFuzzer target for the JSON reader. Beyond not crashing, it checks that the tree reader and
// the pull reader agree on every input, that every position in a tree is where the value stands in
// the text, and that a tree without fractions survives the writer and the reader unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace {

using platform::json::Document;
using platform::json::Kind;
using platform::json::Value;

// Aborting ends the process, which libFuzzer reports as a crash together with the input that
// caused it.
void check(bool ok) {
  if (!ok) std::abort();
}

// Works out lines and columns from the raw text alone, as a second opinion on the positions the
// parser reports. The feeds are collected in ascending order, which the binary search needs.
struct Lines {
  std::vector<std::uint64_t> feeds;
  explicit Lines(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') feeds.push_back(i);
    }
  }
  void check_position(platform::json::Position at) const {
    auto before = static_cast<std::uint64_t>(std::lower_bound(feeds.begin(), feeds.end(), at.offset) - feeds.begin());
    std::uint64_t start = before == 0 ? 0 : feeds[before - 1] + 1;
    check(at.line == before + 1 && at.column == at.offset - start + 1);
  }
};

// Guards write, which aborts on a Float. Integers beyond 64 bits and "-0" count as Float too, so
// trees holding them also skip the round trip.
bool has_float(Value v) {
  switch (v.kind()) {
    case Kind::Float: return true;
    case Kind::Array:
      for (Value e : v.elements()) {
        if (has_float(e)) return true;
      }
      return false;
    case Kind::Object:
      for (auto m : v.members()) {
        if (has_float(m.value())) return true;
      }
      return false;
    default: return false;
  }
}

void check_tree(Value v, std::string_view text, const Lines& lines) {
  auto at = v.position();
  // Must come first, as the checks below index the text at this offset.
  check(at.offset < text.size());
  lines.check_position(at);
  switch (v.kind()) {
    case Kind::Null: check(text[at.offset] == 'n'); break;
    case Kind::Bool: check(text[at.offset] == (v.as_bool() ? 't' : 'f')); break;
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: check(text.substr(at.offset, v.literal().size()) == v.literal()); break;
    // Only the opening quote is compared, since the decoded string can differ from its escaped
    // source.
    case Kind::String: check(text[at.offset] == '"'); break;
    case Kind::Array: {
      check(text[at.offset] == '[');
      std::size_t count = 0;
      // Counting by iteration checks that stepping over subtrees agrees with the stored size.
      for (Value e : v.elements()) check_tree(e, text, lines), ++count;
      check(count == v.size());
      break;
    }
    case Kind::Object: {
      check(text[at.offset] == '{');
      std::size_t count = 0;
      for (auto m : v.members()) {
        lines.check_position(m.key_position());
        check(text[m.key_position().offset] == '"');
        check_tree(m.value(), text, lines);
        ++count;
      }
      check(count == v.size());
      break;
    }
  }
}

void write(Value v, platform::json::Writer& w) {
  switch (v.kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.as_bool()); break;
    case Kind::Unsigned: w.unsigned_number(v.as_unsigned()); break;
    case Kind::Signed: w.signed_number(v.as_signed()); break;
    case Kind::Float: std::abort();
    case Kind::String: w.string(v.as_string()); break;
    case Kind::Array:
      w.begin_array();
      for (Value e : v.elements()) write(e, w);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (auto m : v.members()) {
        w.key(m.key());
        write(m.value(), w);
      }
      w.end_object();
      break;
  }
}

// Compares kind, content and member order but not positions, which may change when a tree is
// written out again. Floats compare by literal, so "1.0" and "1.00" differ.
bool same(Value a, Value b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case Kind::Signed: return a.as_signed() == b.as_signed();
    case Kind::Float: return a.literal() == b.literal();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: {
      // Equal sizes are required before walking, so b's iterator, advanced in step with a's,
      // cannot run past its end.
      if (a.size() != b.size()) return false;
      auto eb = b.elements().begin();
      for (Value ea : a.elements()) {
        if (!same(ea, *eb++)) return false;
      }
      return true;
    }
    case Kind::Object: {
      if (a.size() != b.size()) return false;
      auto mb = b.members().begin();
      for (auto ma : a.members()) {
        auto other = *mb++;
        if (ma.key() != other.key() || !same(ma.value(), other.value())) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = platform::json::parse(text);

  platform::json::Reader reader(text);
  auto pulled = reader.skip();
  // finish runs only after a successful skip, so pulled keeps the first error for the comparison
  // with the tree reader's.
  if (pulled) pulled = reader.finish();
  check(doc.has_value() == pulled.has_value());
  if (!doc) {
    check(doc.error().display() == pulled.error().display());
    check(doc.error().line >= 1);
    return 0;
  }

  Lines lines(text);
  check_tree(doc->root(), text, lines);
  Document copy = Document::copy_of(doc->root());
  check(same(copy.root(), doc->root()));

  if (!has_float(doc->root())) {
    platform::json::Writer writer;
    write(doc->root(), writer);
    auto written = writer.finish();
    check(written.has_value());
    auto again = platform::json::parse(*written);
    // Because kinds must match as well, an integer has to come back as Unsigned or Signed just as
    // it went in.
    check(again.has_value() && same(again->root(), doc->root()));
  }
  return 0;
}
