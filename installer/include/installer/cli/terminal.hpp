#pragma once
// The terminal face: prints the plan, asks "[Y/n]" questions, prints the progress lines and the
// closing line. Every text it prints has its control characters escaped.
#include <cstdio>
#include <string>
#include <string_view>

#include "installer/core/context.hpp"
#include "installer/core/flow.hpp"
#include "platform/support/result.hpp"

namespace pelmoric_installer::cli {

platform::Result<void, std::string> run(const core::Options& options, bool yes, bool modify_path);
platform::Result<void, std::string> run(const core::Options& options, bool yes, bool modify_path,
                                        const core::Context& context, std::FILE* in,
                                        std::FILE* out);

// Yes without reading when `yes`; otherwise prints the prompt and reads one line: empty (also at
// end of input), "y" and "yes" in any case answer yes, anything else no.
platform::Result<bool, std::string> confirm(bool yes, std::string_view prompt);
platform::Result<bool, std::string> confirm(bool yes, std::string_view prompt, std::FILE* in,
                                            std::FILE* out);

void print_event(const core::Event& event);
void print_event(const core::Event& event, std::FILE* out);

}  // namespace pelmoric_installer::cli
