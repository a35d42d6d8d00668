/*
 * Keeps a map from cache path to one reader and the users sharing it. Acquiring adds a user,
 * releasing removes one, and an entry whose last user is released goes with its reader, so
 * returned raw pointers last only as long as their entry.
 */
#include "cachefile/registry.h"

#include <algorithm>

namespace TesselTools {

namespace {
bool Holds(const CacheRegistryEntry& e, CacheUser user) {
    return std::find(e.users.begin(), e.users.end(), user) != e.users.end();
}
} // namespace

CacheReaderRegistry& CacheReaderRegistry::instance() {
    static CacheReaderRegistry registry;
    return registry;
}

tsCacheReader* CacheReaderRegistry::acquire(CacheUser user, const std::filesystem::path& path, bool& isNew) {
    auto it = entries_.find(path);
    if (it == entries_.end()) {
        // Must run before the insertion, since it would otherwise remove the new entry too. It
        // destroys the user's previous reader if nobody else held it.
        releaseUser(user);
        CacheRegistryEntry entry{{user}, path, std::make_unique<tsCacheReader>(path)};
        it = entries_.emplace(path, std::move(entry)).first;
        isNew = true;
    } else if (!Holds(it->second, user)) {
        // Other entries keep the user here: one holding "b" who joins an existing "a" is in both,
        // and readerOf then gives "a".
        it->second.users.push_back(user);
        isNew = true;
    } else {
        isNew = false;
    }
    tsCacheReader* reader = it->second.reader.get();
    if (reader->hasFailed()) reader->reload();
    return reader;
}

tsCacheReader* CacheReaderRegistry::readerOf(CacheUser user) {
    CacheRegistryEntry* e = entryOf(user);
    if (!e || !e->reader) return nullptr;
    if (e->reader->hasFailed()) e->reader->reload();
    return e->reader.get();
}

CacheRegistryEntry* CacheReaderRegistry::entryOf(CacheUser user) {
    for (auto& [path, entry] : entries_)
        if (Holds(entry, user)) return &entry;
    return nullptr;
}

bool CacheReaderRegistry::contains(const std::filesystem::path& path) const { return entries_.count(path) != 0; }

std::vector<CacheUser> CacheReaderRegistry::releasePath(const std::filesystem::path& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return {};
    // Moved out first because the erase destroys the list.
    std::vector<CacheUser> users = std::move(it->second.users);
    entries_.erase(it);
    return users;
}

void CacheReaderRegistry::releaseUser(CacheUser user) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto& users = it->second.users;
        users.erase(std::remove(users.begin(), users.end(), user), users.end());
        // Erasing invalidates the iterator, so the loop continues from the one erase returns.
        it = users.empty() ? entries_.erase(it) : std::next(it);
    }
}

} // namespace TesselTools
