#pragma once
// Opening the files the program reads. They are untrusted: only a regular file is opened,
// and opening never waits (a plain open of a FIFO blocks until something writes to it).
// The identity of what was opened tells that file from another that later takes its name,
// as a file replaced by a rename does.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

struct FileIdentity {
    uint64_t device = 0, file = 0; // the file system and the file's number in it
    int64_t size = 0;              // bytes
    int64_t modified = 0;          // last modification, nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

struct OpenedFile {
    std::FILE* file = nullptr; // the open stream ("rb"), null on failure; the caller closes it
    FileIdentity identity;     // of the open file
    int systemError = 0;       // errno of a failed open, 0 otherwise
    bool notRegular = false;   // the path names a directory, FIFO, device or socket
};

// Opens path for binary reading; fails at once, with nothing opened, for anything but a
// regular file.
OpenedFile OpenForReading(const std::filesystem::path& path);

struct WholeFile {
    std::unique_ptr<uint8_t[]> bytes; // size bytes, null on failure
    size_t size = 0;
    FileIdentity identity;   // of the file read
    int systemError = 0;     // errno of a failed open or read, 0 otherwise
    bool notRegular = false; // the path names a directory, FIFO, device or socket
    bool tooLarge = false;   // larger than the caller's limit; nothing was read
    bool changed = false;    // the file grew or shrank while it was read
    explicit operator bool() const { return bytes != nullptr; }
};

// Reads a regular file whole into new memory, as OpenForReading opens it, refusing at once
// one larger than maxBytes. The memory is not cleared first: every byte is read over.
WholeFile ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes);

// Reads up to bytes at offset of an open stream through its descriptor, without moving the
// stream's position, so that several threads may read ranges of one file at once. Returns
// the bytes read (fewer only at the end of the file) or -1 with errno set. Where the system
// has no positioned read (Windows), always -1 with ENOSYS: the caller reads through the stream.
int64_t ReadAt(std::FILE* f, int64_t offset, void* dst, size_t bytes);
