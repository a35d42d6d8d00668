#pragma once
// The part of a cache file before the transforms: the header area (zeros until the writer
// puts the header there last), the element table, the base meshes and the map channels.
//
// It reads only the meshes the writer owns and names taken from the scene beforehand, never
// the scene itself, so it is made on a thread of its own, and written through its own handle
// on the file, while the writer's thread samples the transforms that follow it. Its progress
// reports reach the writer's thread in the order they were made.

#include "cachefile/writer_element.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TesselTools {

// What the element data is made of. The meshes already have their final material IDs and
// every channel in channels.
struct ElementData {
    const std::vector<WriterElement>* elements = nullptr;
    std::vector<std::string> names; // 8-bit, one per element
    std::vector<int> channels;      // ascending
    int32_t version = 2;
};

struct ElementLayout {
    int64_t end = 0;       // where the element data ends and the transform section begins
    uint64_t progress = 0; // every byte after the element table, transforms included
};

// The layout, counted before anything is written.
ElementLayout MeasureElementData(const ElementData& data, int64_t transformBytes);

class WriteBehind;

class ElementDataWriter {
public:
    using Report = std::function<bool(uint32_t done, uint32_t total)>;

    // Hands its blocks to lane of out, to be written to file from its start. data, out and
    // file must outlive the writer.
    ElementDataWriter(const ElementData& data, uint64_t progressTotal, WriteBehind& out, size_t lane,
                      std::FILE* file);
    // Stops the thread at the next element and waits for it.
    ~ElementDataWriter();
    ElementDataWriter(const ElementDataWriter&) = delete;
    ElementDataWriter& operator=(const ElementDataWriter&) = delete;

    void start();
    // Passes the reports made since the last call to report, in order. False, and the
    // thread stops, when report asks to cancel. finished tells whether the thread has ended
    // and every report has been passed on.
    bool relay(const Report& report, bool& finished);
    // Waits for the end, passing reports on as they come; false when report cancelled.
    bool finish(const Report& report);

    // Once finished: kErrNone, kErrFile (a write failed) or kErrException, and how many bytes
    // were handed over (where the element data ends in the file).
    int error() const { return error_; }
    int64_t endPosition() const { return end_; }

private:
    struct Progress {
        uint32_t done, total;
    };
    void run();
    bool write(int64_t& end);
    bool push(uint32_t done, uint32_t total);

    const ElementData& data_;
    const uint64_t progressTotal_;
    WriteBehind& out_;
    const size_t lane_;
    std::FILE* file_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Progress> reports_; // made, not yet passed on
    bool ended_ = false;
    int error_ = 0;
    int64_t end_ = -1;
    std::thread thread_;
};

} // namespace TesselTools
