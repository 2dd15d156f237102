#pragma once
// A document written as a small XML text, turned into the ops that build it.
//
// The form: elements with attributes (double or single quotes), text, comments, the entities
// &lt; &gt; &amp; &quot; &apos; and numeric character references. Namespace declarations
// (`xmlns`, `xmlns:prefix`) are not kept as attributes: an element whose default namespace is the
// SVG namespace is created in it, and so are its descendants until one names another namespace;
// a prefixed element name is created in its prefix's namespace under its local name; a prefixed
// attribute keeps its qualified name. A prefix nobody declared is refused. Every text node is
// kept, also one of whitespace alone. Nesting is bounded only by memory. Node ids are given in
// document order from `first_id` on. No doctype, processing instructions or CDATA.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"

namespace ulvo_testing {

struct XmlError {
  std::size_t offset = 0;
  std::string message;

  std::string display() const;  // "at byte 12: message"
};

// The ops that create every node and insert the outermost element as the root.
platform::Result<std::vector<ulvo::document::op::Op>, XmlError> xml_ops(std::string_view xml,
                                                                        std::uint64_t first_id = 1);

// An empty document built from the text in one patch.
platform::Result<ulvo::document::Document, std::string> xml_document(std::string_view xml);

// The first element in document order whose `id` attribute is `id`.
std::optional<ulvo::document::NodeId> by_id(const ulvo::document::Document& document, std::string_view id);

}  // namespace ulvo_testing
