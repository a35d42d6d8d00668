#include "host/assets.h"

#include "host/text.h"

#include <system_error>

std::filesystem::path GetFullFilePath(const std::wstring& name) {
    if (name.empty()) return {};
    // Through UTF-8: converting a wide string directly depends on the C locale and throws
    // for any non-ASCII character under the default one.
    const std::string utf8 = ToUTF8(name);
    const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path() : full.lexically_normal();
}
