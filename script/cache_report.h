#pragma once
// The report debugPrint prints: every cache file of the registry with its sizes and
// counts, and the nodes that show the objects playing it.

#include <string>

namespace TesselTools {

class CacheReaderRegistry;

std::wstring RegistryReport(const CacheReaderRegistry& registry);

} // namespace TesselTools
