// Cascades a fixed document under a fuzzed stylesheet (as a host sheet and as the text of a
// `style` element), then changes a class and a hover flag and checks that the incremental update
// equals a full cascade from scratch. Inputs are cut at 4096 bytes so that each run stays short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/style/cascade.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace cas = ulvo::style::cascade;
namespace o = ulvo::document::op;

constexpr std::string_view DOCUMENT =
    "<main id='m' class='page' data-theme='fluent'>"
    "<ul class='list'><li id='a' class='item first'>one</li><li class='item' data-x='1'/><li/></ul>"
    "<p style='color: red; --w: 3px'>text <b>bold</b></p>"
    "<dialog open=''><button class='btn' disabled=''>ok</button></dialog>"
    "<svg xmlns='http://www.w3.org/2000/svg' width='10'><rect fill='red' font-size='3'/></svg>"
    "<div hidden=''><span/></div>"
    "</main>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sheet_text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
  auto ops = ulvo_testing::xml_ops(DOCUMENT);
  if (!ops) std::abort();
  // The sheet also as the text of a style element inside the document.
  const ulvo::document::NodeId style{900};
  const ulvo::document::NodeId text{901};
  ops->push_back(o::CreateElement{style, "style"});
  ops->push_back(o::CreateText{text, std::string(sheet_text)});
  ops->push_back(o::Insert{text, style, std::nullopt});
  ops->push_back(o::Insert{style, ulvo::document::NodeId{1}, std::nullopt});
  ulvo::document::Document doc;
  if (!doc.apply(doc.revision(), *ops)) std::abort();

  std::vector<ulvo::css::StyleSheet> host = {ulvo::css::StyleSheet::parse_mode(sheet_text, 0).sheet};
  cas::CascadeInputs inputs;
  inputs.host_sheets = host;
  cas::Cascade cascade;
  cascade.update_at(doc, inputs, 1, cas::Viewport{640, 480});
  if (cascade.map().styles.empty()) std::abort();

  const std::vector<o::Op> change = {o::SetAttribute{ulvo::document::NodeId{2}, "class", "list open"}};
  if (!doc.apply(doc.revision(), change)) std::abort();
  inputs.pseudo.entry(ulvo::document::NodeId{3}).hover = true;
  cascade.update_at(doc, inputs, 1, cas::Viewport{640, 480});

  cas::Cascade fresh;
  fresh.update_at(doc, inputs, 1, cas::Viewport{640, 480});
  if (cascade.map().styles.size() != fresh.map().styles.size()) std::abort();
  for (const auto& [id, style] : fresh.map().styles) {
    const auto* mine = cascade.map().get(id);
    if (!mine || !(*mine == *style)) std::abort();
  }
  if (cascade.map().diagnostics != fresh.map().diagnostics) std::abort();
  return 0;
}
