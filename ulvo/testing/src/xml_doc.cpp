#include "ulvo_testing/xml_doc.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ulvo_testing {

namespace d = ulvo::document;
namespace o = ulvo::document::op;

std::string XmlError::display() const { return fmt::format("at byte {}: {}", offset, message); }

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Reader {
 public:
  Reader(std::string_view xml, std::uint64_t first_id) : xml_(xml), next_(first_id) {}

  platform::Result<std::vector<o::Op>, XmlError> run() {
    // At most four ops for each `<` (an element created and inserted, and the text before it)
    // and one for each `=` (an attribute), reserved at once (room is only touched as it is
    // used), but no more than one op for 8 bytes of text: past that the list grows as it needs.
    if (xml_.size() > 65536) {
      const auto lt = static_cast<std::size_t>(std::count(xml_.begin(), xml_.end(), '<'));
      const auto eq = static_cast<std::size_t>(std::count(xml_.begin(), xml_.end(), '='));
      ops_.reserve(std::min(4 * lt + eq, xml_.size() / 8));
    }
    skip_misc();
    if (at_end() || xml_[i_] != '<') return fail("expected the root element");
    auto root = element();
    if (!root) return platform::unexpected(root.error());
    skip_misc();
    if (!at_end()) return fail("text after the root element");
    ops_.push_back(o::Insert{*root, std::nullopt, std::nullopt});
    return std::move(ops_);
  }

 private:
  bool at_end() const { return i_ >= xml_.size(); }
  platform::unexpected<XmlError> fail(std::string message) const {
    return platform::unexpected(XmlError{i_, std::move(message)});
  }

  void skip_space() {
    while (!at_end() && is_space(xml_[i_])) ++i_;
  }

  // Whitespace and comments.
  void skip_misc() {
    for (;;) {
      skip_space();
      if (xml_.substr(i_).starts_with("<!--")) {
        const std::size_t end = xml_.find("-->", i_ + 4);
        i_ = end == std::string_view::npos ? xml_.size() : end + 3;
        continue;
      }
      return;
    }
  }

  std::string name() {
    const std::size_t start = i_;
    while (!at_end() && is_name_char(xml_[i_])) ++i_;
    return std::string(xml_.substr(start, i_ - start));
  }

  // Text up to `stop` with its references replaced.
  platform::Result<std::string, XmlError> decoded(char stop) {
    std::string out;
    while (!at_end() && xml_[i_] != stop) {
      if (xml_[i_] != '&') {
        // The run up to the next reference or the end, in one piece.
        std::size_t end = i_ + 1;
        while (end < xml_.size() && xml_[end] != stop && xml_[end] != '&') ++end;
        out.append(xml_.substr(i_, end - i_));
        i_ = end;
        continue;
      }
      const std::size_t semi = xml_.find(';', i_);
      if (semi == std::string_view::npos) return fail("unterminated reference");
      const std::string_view ref = xml_.substr(i_ + 1, semi - i_ - 1);
      if (ref == "lt") {
        out += '<';
      } else if (ref == "gt") {
        out += '>';
      } else if (ref == "amp") {
        out += '&';
      } else if (ref == "quot") {
        out += '"';
      } else if (ref == "apos") {
        out += '\'';
      } else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string digits(ref.substr(hex ? 2 : 1));
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (digits.empty() || *end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          return fail("invalid character reference");
        }
        append_utf8(out, static_cast<std::uint32_t>(cp));
      } else {
        return fail(fmt::format("unknown entity `&{};`", ref));
      }
      i_ = semi + 1;
    }
    return out;
  }

  // A namespace prefix bound by an `xmlns:prefix` declaration, for as long as its element is open.
  struct Binding {
    std::string prefix;
    std::string uri;
  };
  // An element whose content is being read.
  struct Open {
    std::string tag;
    d::NodeId id;
    bool svg = false;            // unprefixed names inside it are SVG elements
    std::size_t bindings = 0;    // bindings_ in force before its start tag
  };

  std::optional<std::string_view> bound(std::string_view prefix) const {
    if (prefix == "xml") return XML_NAMESPACE;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return std::string_view(it->uri);
    }
    return std::nullopt;
  }

  // A start tag at `<`: the element is created with its attributes; for an element that is not
  // empty, its content is read next (the element stays open).
  platform::Result<d::NodeId, XmlError> start_tag(bool svg, std::vector<Open>& open) {
    const std::size_t tag_at = i_;
    ++i_;  // "<"
    const std::string tag = name();
    if (tag.empty()) return fail("expected an element name");
    struct Attr {
      std::string name;
      std::string value;
    };
    std::vector<Attr> attributes;
    const std::size_t outer_bindings = bindings_.size();
    std::optional<std::string> default_ns;
    for (;;) {
      skip_space();
      if (at_end()) return fail("unterminated start tag");
      if (xml_[i_] == '>' || xml_.substr(i_).starts_with("/>")) break;
      std::string attr = name();
      if (attr.empty()) return fail("expected an attribute name");
      skip_space();
      if (at_end() || xml_[i_] != '=') return fail("expected `=` after the attribute name");
      ++i_;
      skip_space();
      if (at_end() || (xml_[i_] != '"' && xml_[i_] != '\'')) return fail("expected a quoted attribute value");
      const char quote = xml_[i_++];
      auto value = decoded(quote);
      if (!value) return platform::unexpected(value.error());
      if (at_end()) return fail("unterminated attribute value");
      ++i_;
      for (const Attr& a : attributes) {
        if (a.name == attr) return fail(fmt::format("repeated attribute `{}`", attr));
      }
      // Namespace declarations are not attributes: they bind the default namespace or a prefix.
      if (attr == "xmlns") {
        default_ns = std::move(*value);
      } else if (attr.starts_with("xmlns:")) {
        std::string prefix = attr.substr(6);
        if (prefix.empty() || prefix.find(':') != std::string::npos) {
          return fail(fmt::format("invalid namespace declaration `{}`", attr));
        }
        if (value->empty()) return fail(fmt::format("namespace prefix `{}` bound to no namespace", prefix));
        if (prefix == "xmlns" || (prefix == "xml") != (*value == XML_NAMESPACE)) {
          return fail(fmt::format("namespace prefix `{}` cannot be bound to `{}`", prefix, *value));
        }
        bindings_.push_back(Binding{std::move(prefix), std::move(*value)});
      }
      attributes.push_back(Attr{std::move(attr), std::move(*value)});
    }
    if (default_ns) svg = *default_ns == d::SVG_NAMESPACE;  // any other namespace leaves SVG
    // Prefixes are looked up once all the tag's declarations are in force.
    for (const Attr& a : attributes) {
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
      if (const std::size_t colon = a.name.find(':'); colon != std::string::npos && !bound(a.name.substr(0, colon))) {
        return platform::unexpected(
            XmlError{tag_at, fmt::format("attribute `{}` has an undeclared namespace prefix", a.name)});
      }
    }
    std::string local = tag;
    bool in_svg = svg;
    if (const std::size_t colon = tag.find(':'); colon != std::string::npos) {
      const auto uri = bound(std::string_view(tag).substr(0, colon));
      if (!uri) return platform::unexpected(XmlError{tag_at, fmt::format("element `{}` has an undeclared namespace prefix", tag)});
      local = tag.substr(colon + 1);
      in_svg = *uri == d::SVG_NAMESPACE;
    }
    const d::NodeId id{next_++};
    if (in_svg) {
      ops_.push_back(o::CreateElementNs{id, local, std::string(d::SVG_NAMESPACE)});
    } else {
      ops_.push_back(o::CreateElement{id, local});
    }
    for (Attr& a : attributes) {
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
      ops_.push_back(o::SetAttribute{id, std::move(a.name), std::move(a.value)});
    }
    if (xml_[i_] == '/') {
      i_ += 2;
      bindings_.resize(outer_bindings);
      return id;
    }
    ++i_;  // ">"
    open.push_back(Open{tag, id, svg, outer_bindings});
    return id;
  }

  // The root element and everything inside it, read with a stack of open elements rather than
  // by recursion, so that nesting is bounded only by memory.
  platform::Result<d::NodeId, XmlError> element() {
    std::vector<Open> open;
    auto root = start_tag(false, open);
    if (!root || open.empty()) return root;
    while (!open.empty()) {
      if (at_end()) return fail(fmt::format("element `{}` is not closed", open.back().tag));
      if (xml_.substr(i_).starts_with("<!--")) {
        const std::size_t end = xml_.find("-->", i_ + 4);
        i_ = end == std::string_view::npos ? xml_.size() : end + 3;
        continue;
      }
      if (xml_.substr(i_).starts_with("</")) {
        i_ += 2;
        const std::string closing = name();
        const Open& current = open.back();
        if (closing != current.tag) return fail(fmt::format("`</{}>` closes `<{}>`", closing, current.tag));
        skip_space();
        if (at_end() || xml_[i_] != '>') return fail("expected `>`");
        ++i_;
        const d::NodeId done = current.id;
        bindings_.resize(current.bindings);
        open.pop_back();
        if (!open.empty()) ops_.push_back(o::Insert{done, open.back().id, std::nullopt});
        continue;
      }
      if (xml_[i_] == '<') {
        const std::size_t depth = open.size();
        const d::NodeId parent = open.back().id;
        auto child = start_tag(open.back().svg, open);
        if (!child) return child;
        // An empty element is complete at once; an open one is inserted when it closes.
        if (open.size() == depth) ops_.push_back(o::Insert{*child, parent, std::nullopt});
        continue;
      }
      // Every text node is kept, whitespace alone included: what it shows is the document's
      // white-space processing to decide.
      auto text = decoded('<');
      if (!text) return platform::unexpected(text.error());
      const d::NodeId t{next_++};
      ops_.push_back(o::CreateText{t, std::move(*text)});
      ops_.push_back(o::Insert{t, open.back().id, std::nullopt});
    }
    return root;
  }

  static constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";

  std::vector<Binding> bindings_;
  std::string_view xml_;
  std::size_t i_ = 0;
  std::uint64_t next_;
  std::vector<o::Op> ops_;
};

}  // namespace

platform::Result<std::vector<o::Op>, XmlError> xml_ops(std::string_view xml, std::uint64_t first_id) {
  return Reader(xml, first_id).run();
}

platform::Result<d::Document, std::string> xml_document(std::string_view xml) {
  auto ops = xml_ops(xml);
  if (!ops) return platform::unexpected(ops.error().display());
  d::Document doc;
  auto applied = doc.apply_taking(doc.revision(), std::move(*ops));
  if (!applied) return platform::unexpected(applied.error().display());
  return doc;
}

std::optional<d::NodeId> by_id(const d::Document& document, std::string_view id) {
  if (!document.root()) return std::nullopt;
  for (d::Walk walk = document.walk_from(*document.root()); auto n = walk.next();) {
    if (document.attribute(*n, "id") == id) return *n;
  }
  return std::nullopt;
}

}  // namespace ulvo_testing
