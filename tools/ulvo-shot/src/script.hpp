#pragma once
// A sequence of frames through one renderer: the document's first frame, then one frame after
// each line of a script of document changes and input events.
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "document.hpp"

namespace ulvo_shot {

// One line a frame; empty lines and lines starting with # are skipped. Elements are named by
// their id; positions are the element's centre on the last frame; lengths in CSS pixels.
//   hover ID | leave | click ID | key NAME [shift] [control] [alt] [meta] | type TEXT
//   wheel ID DX DY | wait MS | frame | scale S
//   set ID NAME VALUE | unset ID NAME | append ID XML | remove ID
inline constexpr std::string_view kScriptCommands =
    "hover ID | leave | click ID | key NAME [shift] [control] [alt] [meta] | type TEXT | wheel ID DX DY | "
    "wait MS | frame | scale S | set ID NAME VALUE | unset ID NAME | append ID XML | remove ID";

struct ScriptFrame {
  std::string step;  // the script line, or "start" for the first frame
  Picture picture;
};

// report: one line a frame with how the renderer made it.
tl::expected<std::vector<ScriptFrame>, std::string> draw_script(const DocumentJob& job, const std::string& script,
                                                                std::string* report);

// FILE.png → FILE-N.png (or FILE-N when there is no extension).
std::string numbered(const std::string& output, std::size_t n);

}  // namespace ulvo_shot
