// The program's string table and message table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvina::res {

// Text of string-table entry `id`, or nothing when the table has no such entry.
std::optional<std::string> LoadString(uint32_t id);

// Text of message-table entry `id`, or nothing when the table has no such entry.
std::optional<std::string> LoadMessage(uint32_t id);

}  // namespace corvina::res
