#include "host/text.h"

#include <cstdint>
#include <cwctype>
#include <type_traits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

wchar_t Fold(wchar_t c, bool caseSensitive) {
    return caseSensitive ? c : wchar_t(std::towlower(std::wint_t(c)));
}

// Narrow wchar_t (Windows) carries UTF-16; on Linux it is a full code point.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

void AppendUtf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    if (c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void AppendWide(std::wstring& out, char32_t c) {
    if constexpr (kWideIsUtf16) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += wchar_t(0xD800 + (c >> 10));
            out += wchar_t(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += wchar_t(c);
}

} // namespace

bool MatchPattern(std::wstring_view s, std::wstring_view pattern, bool caseSensitive) {
    // Greedy scan; on a mismatch, let the most recent '*' swallow one more character and
    // retry from there. Earlier stars never need revisiting, which keeps this quadratic
    // at worst instead of exponential.
    size_t si = 0, pi = 0;
    size_t starPi = std::wstring_view::npos, starSi = 0;
    while (si < s.size()) {
        if (pi < pattern.size() && pattern[pi] == L'*') {
            starPi = pi++;
            starSi = si;
        } else if (pi < pattern.size() &&
                   (pattern[pi] == L'?' || Fold(pattern[pi], caseSensitive) == Fold(s[si], caseSensitive))) {
            ++pi;
            ++si;
        } else if (starPi != std::wstring_view::npos) {
            pi = starPi + 1;
            si = ++starSi;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == L'*')
        ++pi;
    return pi == pattern.size();
}

std::string ToCStr(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        const auto u = static_cast<std::make_unsigned_t<wchar_t>>(c);
        out += u <= 0xFF ? char(u) : '?';
    }
    return out;
}

std::wstring FromCStr(std::string_view s) {
    std::wstring out(s.size(), L'\0');
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = wchar_t(static_cast<unsigned char>(s[i]));
    return out;
}

std::string ToUTF8(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = char32_t(static_cast<std::make_unsigned_t<wchar_t>>(s[i]));
        if constexpr (kWideIsUtf16) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
                const auto low = char32_t(static_cast<std::make_unsigned_t<wchar_t>>(s[i + 1]));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        AppendUtf8(out, c); // lone surrogates and out-of-range values become U+FFFD
    }
    return out;
}

namespace {

// Decodes UTF-8, handing each maximal invalid subpart to invalid(out, bytes); decoding
// resumes at the byte that broke the sequence, so one bad byte never eats the valid text
// after it.
template <class Invalid> std::wstring DecodeUtf8(std::string_view s, Invalid invalid) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out += wchar_t(b0);
            ++i;
            continue;
        }
        int need = 0;
        char32_t c = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0; // overlong
            if (b0 == 0xED) hi = 0x9F; // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90; // overlong
            if (b0 == 0xF4) hi = 0x8F; // beyond U+10FFFF
        } else {
            invalid(out, s.substr(i, 1));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char b = j < s.size() ? static_cast<unsigned char>(s[j]) : 0;
            const unsigned char bl = k == 0 ? lo : 0x80, bh = k == 0 ? hi : 0xBF;
            if (j >= s.size() || b < bl || b > bh) {
                ok = false;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (ok) AppendWide(out, c);
        else invalid(out, s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The escapes of bytes that are not UTF-8 in a path: lone low surrogates, which no valid
// text decodes to.
constexpr char32_t kEscapeFirst = 0xDC80, kEscapeLast = 0xDCFF;

} // namespace

std::wstring FromUTF8(std::string_view s) {
    return DecodeUtf8(s, [](std::wstring& out, std::string_view) { AppendWide(out, kReplacement); });
}

std::wstring FromUTF8Path(std::string_view s) {
    return DecodeUtf8(s, [](std::wstring& out, std::string_view bytes) {
        for (char b : bytes) out += wchar_t(0xDC00 + static_cast<unsigned char>(b));
    });
}

std::string ToUTF8Path(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    size_t run = 0; // start of the text not yet converted
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = char32_t(static_cast<std::make_unsigned_t<wchar_t>>(s[i]));
        // In UTF-16 a low surrogate right after a high one is half of a pair, not an escape.
        const bool paired = kWideIsUtf16 && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF;
        if (c < kEscapeFirst || c > kEscapeLast || paired) continue;
        out += ToUTF8(s.substr(run, i - run));
        out += char(c - 0xDC00);
        run = i + 1;
    }
    out += ToUTF8(s.substr(run));
    return out;
}
