#include "host/assets.h"

#include "host/text.h"

#include <system_error>

std::wstring WidePathText(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return FromUTF8Path(std::string(u8.begin(), u8.end()));
}

std::filesystem::path GetFullFilePath(const std::wstring& name) {
    if (name.empty()) return {};
    // Through UTF-8: converting a wide string directly depends on the C locale and throws
    // for any non-ASCII character under the default one. Bytes that are not UTF-8 come back
    // as they were (FromUTF8Path).
    const std::string utf8 = ToUTF8Path(name);
    const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path() : full.lexically_normal();
}
