// Texts quoted as string literals for error messages: enclosed in double
// quotes; \" \\ \t \r \n \0 escapes (NUL as \u{0} where asked); other
// control, format and separator characters as \u{hex}; a malformed UTF-8
// byte as the replacement character. The one renderer of the quoted fields of
// error texts (generator failures, traversal arms, operator node names,
// independent-set key lists).
#pragma once

#include <string>
#include <string_view>

namespace vko_runtime {

std::string debug_quoted(std::string_view text);

// How a quoted text writes NUL: \0, or \u{0} like the other controls.
enum class NulEscape : unsigned char { backslash_zero, code_point };
std::string debug_quoted(std::string_view text, NulEscape nul);

}  // namespace vko_runtime
