#pragma once
// Byte counts as the file information display shows them: "0 B", "1023 B", "2 KB", "1.50 KB".

#include <cstdint>
#include <string>

namespace TesselTools {

// The largest binary unit (TB, GB, MB, KB, B) not above the count; an exact multiple is
// written as a whole number, anything else with two decimals of a single-precision quotient.
std::wstring SizeText(uint64_t bytes);
// The same text in UTF-8 (plain ASCII), for the command line.
std::string SizeTextUtf8(uint64_t bytes);

} // namespace TesselTools
