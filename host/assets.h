#pragma once
// Finding the files a scene refers to. Inside the host this goes through its asset
// manager and project folders; outside it a name is simply taken as a path.

#include <filesystem>
#include <string>

// The full path of the file called name: absolute against the current directory and
// lexically normalised ("a/./b/../c" becomes "<cwd>/a/c"). The name is read as Unicode,
// whatever the process locale. Empty for an empty name, or when the current directory
// cannot be determined.
std::filesystem::path GetFullFilePath(const std::wstring& name);
// A path as wide text, byte for byte (FromUTF8Path): a name that is not UTF-8 comes back
// through GetFullFilePath as it was. path.wstring() throws for such a name.
std::wstring WidePathText(const std::filesystem::path& path);
