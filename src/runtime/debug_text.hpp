// Texts quoted as string literals for error messages: enclosed in double
// quotes; \" \\ \t \r \n \0 escapes; other control, format and separator
// characters as \u{hex}; a malformed UTF-8 byte as the replacement character.
// The one renderer of the quoted fields of error texts (generator failures,
// traversal arms, operator node names).
#pragma once

#include <string>
#include <string_view>

namespace vko_runtime {

std::string debug_quoted(std::string_view text);

}  // namespace vko_runtime
