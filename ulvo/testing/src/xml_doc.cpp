#include "ulvo_testing/xml_doc.hpp"

#include <fmt/format.h>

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
    skip_misc();
    if (at_end() || xml_[i_] != '<') return fail("expected the root element");
    auto root = element(false);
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
      const char c = xml_[i_];
      if (c != '&') {
        out += c;
        ++i_;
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

  platform::Result<d::NodeId, XmlError> element(bool svg) {
    ++i_;  // "<"
    const std::string tag = name();
    if (tag.empty()) return fail("expected an element name");
    struct Attr {
      std::string name;
      std::string value;
    };
    std::vector<Attr> attributes;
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
      attributes.push_back(Attr{std::move(attr), std::move(*value)});
    }
    const d::NodeId id{next_++};
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
      if (it->name == "xmlns") {
        if (it->value == d::SVG_NAMESPACE) svg = true;
        attributes.erase(it);
        break;
      }
    }
    if (svg) {
      ops_.push_back(o::CreateElementNs{id, tag, std::string(d::SVG_NAMESPACE)});
    } else {
      ops_.push_back(o::CreateElement{id, tag});
    }
    for (Attr& a : attributes) ops_.push_back(o::SetAttribute{id, std::move(a.name), std::move(a.value)});
    if (xml_[i_] == '/') {
      i_ += 2;
      return id;
    }
    ++i_;  // ">"
    for (;;) {
      if (at_end()) return fail(fmt::format("element `{}` is not closed", tag));
      if (xml_.substr(i_).starts_with("<!--")) {
        skip_misc();
        continue;
      }
      if (xml_.substr(i_).starts_with("</")) {
        i_ += 2;
        const std::string closing = name();
        if (closing != tag) return fail(fmt::format("`</{}>` closes `<{}>`", closing, tag));
        skip_space();
        if (at_end() || xml_[i_] != '>') return fail("expected `>`");
        ++i_;
        return id;
      }
      if (xml_[i_] == '<') {
        auto child = element(svg);
        if (!child) return child;
        ops_.push_back(o::Insert{*child, id, std::nullopt});
        continue;
      }
      auto text = decoded('<');
      if (!text) return platform::unexpected(text.error());
      bool blank = true;
      for (char c : *text) blank = blank && is_space(c);
      if (blank) continue;
      const d::NodeId t{next_++};
      ops_.push_back(o::CreateText{t, std::move(*text)});
      ops_.push_back(o::Insert{t, id, std::nullopt});
    }
  }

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
  auto applied = doc.apply(doc.revision(), *ops);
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
