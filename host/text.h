#pragma once
// Host text services: wildcard matching and the 8-bit name conversion of cache files.

#include <string>
#include <string_view>

// Wildcard match: '*' matches any run of characters (also none), '?' exactly one.
// Case is ignored unless caseSensitive is set. Runs in O(len(s) * len(pattern)) at worst.
bool MatchPattern(std::wstring_view s, std::wstring_view pattern, bool caseSensitive = false);

// Names are stored as 8-bit text in Latin-1: characters up to U+00FF map to one byte,
// anything else becomes '?'. ASCII is reproduced unchanged both ways.
std::string ToCStr(std::wstring_view s);
// One wide character per byte.
std::wstring FromCStr(std::string_view s);

// UTF-8 for the outside world (terminals, JSON, glTF). Invalid input bytes become U+FFFD.
std::string ToUTF8(std::wstring_view s);
std::wstring FromUTF8(std::string_view s);

// File names, which are bytes on POSIX systems and need not be UTF-8: as FromUTF8, except
// that each byte of an invalid sequence becomes U+DC80..U+DCFF (a lone surrogate), and
// ToUTF8Path turns those back into their bytes, so every name survives the round trip.
// Shown through ToUTF8, an escaped byte appears as U+FFFD.
std::wstring FromUTF8Path(std::string_view bytes);
std::string ToUTF8Path(std::wstring_view s);
