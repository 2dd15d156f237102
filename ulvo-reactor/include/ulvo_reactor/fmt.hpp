#pragma once
// Building class texts in generated code.
#include <string>
#include <string_view>

namespace ulvo_reactor::fmt {

// When `on`, appends each token of `classes` (split at ASCII white space, empty tokens skipped)
// to `out`, one space before each token when `out` is not empty. When not `on`, nothing happens.
void toggle_class(std::string& out, std::string_view classes, bool on);

}  // namespace ulvo_reactor::fmt
