// Text from song files: titles and sample names are written in code page 437, the character set
// of the trackers' DOS screens. Every front end shows them through this conversion.
#pragma once

#include <string>
#include <string_view>

namespace corvina {

// `bytes` in code page 437 as UTF-8: bytes 32..126 stay as they are, 128..255 become the
// characters they show on such a screen (accented letters, box drawing), and control bytes
// (0..31 and 127) become spaces, so the result is always valid UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace corvina
