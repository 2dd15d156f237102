// The fixtures drawn as documents: each a 360 × 240 CSS-pixel page of styled elements that goes
// through the cascade, text, both layout passes and the frame painter like any document.
#include <string_view>

#include "fixtures.hpp"

namespace ulvo_shot {
namespace {

// Holds four complete pages as string constants and hands one out by name through fixture_page, so
// a new page needs both a constant and a branch there. The markup is XML, not HTML: empty divs
// close themselves and flags such as checked carry an empty value. The delimiter "page" in the raw
// strings is needed because styles like rgba(192, 48, 48, 0.5) are followed directly by a quote,
// which would end a plain raw string. Each root element sets its own 360 by 240 size inline.
constexpr std::string_view kBoxes = R"page(<div style="width: 360px; height: 240px; background-color: #f4f4f4; display: flex; flex-wrap: wrap; gap: 10px; padding: 10px">
  <div style="width: 74px; height: 60px; background-color: #3060c0"/>
  <div style="width: 74px; height: 60px; background-color: #ffffff; border: 4px solid #c03030"/>
  <div style="width: 74px; height: 60px; background-color: #ffffff; border-width: 2px 6px 10px 4px; border-style: solid; border-color: #c03030 #30a050 #3060c0 #e0a020"/>
  <div style="width: 74px; height: 60px; background-color: #30a050; border-radius: 16px"/>
  <div style="width: 74px; height: 60px; background-color: #ffffff; border: 3px solid #303030; border-radius: 30px"/>
  <div style="width: 74px; height: 60px; background-color: #e0a020; outline: 3px solid #3060c0; outline-offset: 3px"/>
  <div style="width: 74px; height: 60px; background-color: #3060c0; opacity: 0.5"><div style="margin: 10px; height: 40px; background-color: #c03030; opacity: 0.5"/></div>
  <div style="width: 74px; height: 60px; overflow: hidden; border-radius: 12px; background-color: #ffffff"><div style="width: 120px; height: 30px; margin-left: -20px; background-color: #c03030"/></div>
  <div style="width: 74px; height: 60px; background-color: #ffffff; border: 0.5px solid #000000"/>
  <div style="width: 74px; height: 60px; background-color: rgba(48, 96, 192, 0.35); border: 6px solid rgba(192, 48, 48, 0.5)"/>
  <div style="width: 74px; height: 60px; visibility: hidden; background-color: #000000"><div style="visibility: visible; margin: 15px; height: 30px; background-color: #30a050"/></div>
  <div style="width: 74px; height: 60px; background-color: #ffffff; border: 2px solid #303030; border-radius: 8px"/>
</div>)page";

// Pairs states side by side: checkbox and radio with and without checked, a select with and
// without the chevrons indicator, an input with a value and one with only a placeholder. The
// slider at 7 in a range of 0 to 10 stands 70% along its track. The textarea's line break is part
// of its text, so indenting its second line to match the markup would put spaces into the drawn
// content. The last box holds 200 px of content in 44 px of height, so overflow: auto has
// something to scroll.
constexpr std::string_view kControls = R"page(<div style="width: 360px; height: 240px; background-color: #ffffff; padding: 10px; font-family: 'Noto Sans'; font-size: 13px; color: #202020">
  <div style="display: flex; gap: 10px; align-items: center; height: 24px">
    <input type="checkbox" checked="" style="width: 14px; height: 14px; border-color: #606060; color: #3060c0"/>
    <input type="checkbox" style="width: 14px; height: 14px; border-color: #606060"/>
    <input type="radio" checked="" style="width: 14px; height: 14px; border-color: #606060; color: #3060c0"/>
    <input type="radio" style="width: 14px; height: 14px; border-color: #606060"/>
    <input type="range" min="0" max="10" value="7" style="width: 120px; height: 20px; color: #3060c0"/>
  </div>
  <div style="display: flex; gap: 10px; margin-top: 8px">
    <select style="width: 120px; height: 26px; border: 1px solid #808080"><option>Triangle</option></select>
    <select style="width: 120px; height: 26px; border: 1px solid #808080; -ulvo-select-indicator: chevrons"><option>Chevrons</option></select>
  </div>
  <div style="display: flex; gap: 10px; margin-top: 8px">
    <select size="4" multiple="" style="width: 120px; height: 72px; border: 1px solid #808080">
      <option>Apple</option><option selected="">Banana</option><option>Cherry</option><option selected="">Durian</option><option>Elder</option>
    </select>
    <div style="width: 150px">
      <input value="A value" style="display: block; width: 150px; height: 24px; border: 1px solid #808080; padding: 0 4px"/>
      <input placeholder="A placeholder" style="display: block; width: 150px; height: 24px; border: 1px solid #808080; padding: 0 4px; margin-top: 4px"/>
      <details open="" style="margin-top: 4px"><summary>Open details</summary></details>
    </div>
  </div>
  <div style="display: flex; gap: 10px; margin-top: 8px">
    <textarea style="width: 120px; height: 44px; border: 1px solid #808080">Two lines of
text in an area</textarea>
    <div style="width: 150px; height: 44px; overflow: auto; border: 1px solid #808080"><div style="height: 200px; background-color: #eef2f8"/></div>
  </div>
</div>)page";

// Gap and padding are in row, column order: 24 px between rows, 16 px between columns. Four 70 px
// boxes with three 16 px gaps take 328 px, exactly 360 less the two side paddings, so wider boxes
// or gaps can change the wrapping. In the sixth box the spread of -6px shrinks the 70 by 60 shadow
// to 58 by 48; moved down 10 px it ends at 64, so before blur only 4 px show below the box. Where
// several shadows are listed, the first is painted on top.
constexpr std::string_view kShadows = R"page(<div style="width: 360px; height: 240px; background-color: #f4f4f4; display: flex; flex-wrap: wrap; gap: 24px 16px; padding: 24px 16px">
  <div style="width: 70px; height: 60px; background-color: #ffffff; box-shadow: 4px 4px 0px #303030"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; box-shadow: 0px 4px 12px rgba(0, 0, 0, 0.5)"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; border-radius: 12px; box-shadow: 0px 0px 8px 4px rgba(48, 96, 192, 0.6)"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; box-shadow: inset 0px 0px 10px rgba(192, 48, 48, 0.8)"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; box-shadow: inset 6px 6px 0px #30a050"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; box-shadow: 0px 10px 6px -6px rgba(0, 0, 0, 0.7)"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; border-radius: 30px; box-shadow: 3px 3px 0px #c03030, -3px -3px 0px #3060c0, 0px 0px 14px rgba(0, 0, 0, 0.4)"/>
  <div style="width: 70px; height: 60px; background-color: #ffffff; opacity: 0.6; box-shadow: 0px 6px 10px #000000"/>
</div>)page";

// The nested span at opacity 0.5 lies inside an underlined span, so one underline has to continue
// across a part that is drawn as its own group. The lists drop their margin but keep 24 px of left
// padding, which leaves room for the markers outside the text. The paragraph is held to 300 px so
// that it wraps. The accented letters are raw characters of this source file, so saving it in
// another encoding would change the text.
constexpr std::string_view kText = R"page(<div style="width: 360px; height: 240px; background-color: #ffffff; padding: 10px; font-family: 'Noto Sans'; font-size: 14px; color: #202020">
  <div>Plain, <b style="font-weight: 700">bold</b> and <span style="color: #c03030">coloured</span> words.</div>
  <div style="font-size: 22px; margin-top: 4px">Larger text</div>
  <div style="margin-top: 4px"><span style="text-decoration: underline">Underlined</span> and <span style="text-decoration: underline; color: #3060c0">under<span style="opacity: 0.5">lined in</span> a group</span>.</div>
  <div style="margin-top: 4px; opacity: 0.5">Half-transparent text.</div>
  <div style="display: flex; margin-top: 4px">
    <ul style="margin: 0px; padding-left: 24px; list-style-type: disc; width: 110px"><li>disc</li><li>marker</li></ul>
    <ul style="margin: 0px; padding-left: 24px; list-style-type: circle; width: 110px"><li>circle</li><li>marker</li></ul>
    <ol style="margin: 0px; padding-left: 24px; list-style-type: decimal; width: 110px"><li>decimal</li><li>marker</li></ol>
  </div>
  <div style="margin-top: 4px; width: 300px; background-color: #eef2f8; padding: 4px">A paragraph long enough to wrap onto a second line inside its box.</div>
  <div style="margin-top: 2px">Accents: é ñ ü</div>
</div>)page";

}  // namespace

// The match is exact and case-sensitive; any other name, the empty one included, gives nullopt,
// which lets a caller tell a page from a fixture drawn by code, such as "shapes". The returned
// view points at a constant with static lifetime, so it can be kept without copying.
std::optional<std::string_view> fixture_page(std::string_view name) {
  if (name == "boxes") return kBoxes;
  if (name == "controls") return kControls;
  if (name == "shadows") return kShadows;
  if (name == "text") return kText;
  return std::nullopt;
}

}  // namespace ulvo_shot
