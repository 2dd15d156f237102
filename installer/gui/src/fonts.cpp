// The two Noto Sans faces the window draws its text with, compiled in as they are.
#include <cstddef>
#include <cstdint>
#include <span>

#include "installer/gui/app.hpp"


// Each face as a symbol pair in read-only data: its first byte and the byte after its last.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl pel_noto_regular_begin\n.hidden pel_noto_regular_begin\n"
        "pel_noto_regular_begin:\n"
        ".incbin \"" PEL_NOTO_REGULAR "\"\n"
        ".globl pel_noto_regular_end\n.hidden pel_noto_regular_end\n"
        "pel_noto_regular_end:\n"
        ".balign 16\n"
        ".globl pel_noto_bold_begin\n.hidden pel_noto_bold_begin\n"
        "pel_noto_bold_begin:\n"
        ".incbin \"" PEL_NOTO_BOLD "\"\n"
        ".globl pel_noto_bold_end\n.hidden pel_noto_bold_end\n"
        "pel_noto_bold_end:\n"
        ".previous\n");

extern "C" {
extern const std::uint8_t pel_noto_regular_begin[];
extern const std::uint8_t pel_noto_regular_end[];
extern const std::uint8_t pel_noto_bold_begin[];
extern const std::uint8_t pel_noto_bold_end[];
}

namespace pelmoric_installer::gui {

std::span<const std::uint8_t> noto_sans_regular() {
  return {pel_noto_regular_begin, static_cast<std::size_t>(pel_noto_regular_end - pel_noto_regular_begin)};
}

std::span<const std::uint8_t> noto_sans_bold() {
  return {pel_noto_bold_begin, static_cast<std::size_t>(pel_noto_bold_end - pel_noto_bold_begin)};
}

}  // namespace pelmoric_installer::gui
