#pragma once
// One shared reader per cache path, and the playback states that use it.
//
// Objects playing the same file share its reader; the last user's release destroys it.
// A lookup that finds a reader whose last operation failed reloads it, so a cache that
// was missing or invalid is retried at the next use.

#include "cachefile/reader.h"

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace TesselTools {

class PlaybackState;
// Users are compared by identity only.
using CacheUser = const PlaybackState*;

struct CacheRegistryEntry {
    std::vector<CacheUser> users;
    std::filesystem::path path;
    std::unique_ptr<tsCacheReader> reader;
};

class CacheReaderRegistry {
public:
    // The process-wide registry.
    static CacheReaderRegistry& instance();

    // The reader of path, created when no entry has the path (the user then leaves every
    // other entry); isNew tells whether the user was added. A failed reader is reloaded.
    tsCacheReader* acquire(CacheUser user, const std::filesystem::path& path, bool& isNew);
    // The reader of the first entry (in path order) that holds user, reloaded when it failed.
    tsCacheReader* readerOf(CacheUser user);
    CacheRegistryEntry* entryOf(CacheUser user);
    bool contains(const std::filesystem::path& path) const;
    // Removes the entry, destroys its reader and returns its users.
    std::vector<CacheUser> releasePath(const std::filesystem::path& path);
    // Removes user everywhere; entries left without users go with their readers.
    void releaseUser(CacheUser user);

    size_t size() const { return entries_.size(); }
    // Every entry, in path order (the order reports list them).
    const std::map<std::filesystem::path, CacheRegistryEntry>& entries() const { return entries_; }
    // Drops every entry; for tests and shutdown.
    void clear() { entries_.clear(); }

private:
    std::map<std::filesystem::path, CacheRegistryEntry> entries_;
};

} // namespace TesselTools
