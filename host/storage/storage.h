#pragma once
// Chunked scene storage: ISave writes nested chunks, ILoad reads them back in order.
//
// A chunk is a 10-byte header, its ID (16 bits) and the length of its payload in bytes
// (64 bits), both little-endian, followed by the payload: plain bytes, further chunks, or
// both. The length counts everything inside, so a reader skips a chunk it does not know
// without understanding it.
//
// ILoad reads untrusted bytes. A header cut short, or a chunk longer than what is left of
// the chunk around it, is an error; a read never goes past the end of the open chunk; a
// count is checked against the bytes left before anything is sized by it; chunks nest at
// most kMaxChunkDepth deep. The first error is kept as text naming the chunks it happened
// in and the byte offset, and every later call answers IO_ERROR, so a caller may check once.

#include "host/math/matrix3.h"
#include "host/math/point3.h"
#include "host/math/quat.h"
#include "host/storage/ioresult.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using USHORT = uint16_t;

class ClassDirectory;

inline constexpr size_t kChunkHeaderSize = 10;

class ISave {
public:
    ISave() = default;
    ISave(const ISave&) = delete;
    ISave& operator=(const ISave&) = delete;

    // Opens a chunk inside the open one (or at the top level).
    IOResult BeginChunk(USHORT id);
    // Closes the innermost open chunk, fixing its length. IO_ERROR when none is open.
    IOResult EndChunk();
    // Appends n bytes; written receives the count written (n, or 0 on error).
    IOResult Write(const void* buf, size_t n, size_t* written);

    // Little-endian values. A bool is one byte, 0 or 1.
    IOResult WriteBool(bool v);
    IOResult WriteU8(uint8_t v);
    IOResult WriteU16(uint16_t v);
    IOResult WriteU32(uint32_t v);
    IOResult WriteI32(int32_t v);
    IOResult WriteU64(uint64_t v);
    IOResult WriteFloat(float v); // IEEE-754 single, bit for bit
    // The byte count (u32) and the UTF-8 bytes, no terminating zero.
    IOResult WriteString(std::wstring_view s);
    IOResult WritePoint3(const Point3& p);       // x, y, z
    IOResult WriteQuat(const Quat& q);           // x, y, z, w
    IOResult WriteMatrix3(const Matrix3& m);     // four rows of x, y, z, then the flag word (u32)

    // Chunks open now.
    size_t Depth() const { return open_.size(); }
    const std::vector<uint8_t>& Bytes() const { return out_; }

    // Records why the data cannot be saved (the first reason only) and answers IO_ERROR.
    IOResult Fail(std::string_view what);
    bool Failed() const { return failed_; }
    const std::string& ErrorText() const { return error_; }

private:
    void Put(uint64_t v, int bytes);

    bool failed_ = false;
    std::string error_;

    std::vector<uint8_t> out_;
    std::vector<size_t> open_; // header offsets of the open chunks
};

class ILoad {
public:
    static constexpr size_t kMaxChunkDepth = 32;

    // Reads data, which must outlive this object.
    explicit ILoad(std::span<const uint8_t> data);
    ILoad(const ILoad&) = delete;
    ILoad& operator=(const ILoad&) = delete;

    // Opens the next chunk inside the open one (or at the top level). IO_END when none is
    // left there; IO_ERROR for a cut header, a chunk overrunning its parent or nesting
    // deeper than kMaxChunkDepth.
    IOResult OpenChunk();
    // ID and payload length of the innermost open chunk; 0 when none is open.
    USHORT CurChunkID() const;
    uint64_t CurChunkLength() const;
    // Skips what is left of the innermost open chunk and closes it. IO_ERROR when none is open.
    IOResult CloseChunk();
    // Skips every chunk left in the open chunk (or at the top level), up to its end.
    IOResult SkipChunks();
    // Calls chunk(id) for every chunk left in the open chunk, each closed after it (what the
    // callee leaves unread is skipped, so an unknown ID answers IO_OK without reading).
    template <class OnChunk> IOResult ForEachChunk(OnChunk chunk) {
        for (;;) {
            const IOResult r = OpenChunk();
            if (r == IO_END) return IO_OK;
            if (r != IO_OK) return r;
            if (chunk(CurChunkID()) != IO_OK || CloseChunk() != IO_OK) return IO_ERROR;
        }
    }
    // Reads n bytes of the open chunk; fewer left is an error and reads nothing.
    IOResult Read(void* buf, size_t n, size_t* read);
    // The next n bytes of the open chunk where they lie, valid as long as the data, for bulk
    // values decoded straight into their destination; fewer left is an error and reads nothing.
    IOResult ReadView(size_t n, std::span<const uint8_t>& view) {
        if (failed_ || n > end_ - pos_) [[unlikely]] {
            view = {};
            return TakeFailed(n);
        }
        view = data_.subspan(size_t(pos_), n);
        pos_ += n;
        return IO_OK;
    }
    // What is left of the innermost open chunk, where it lies, without reading it (empty
    // after a failure); Skip then moves past what a caller took from it. For a loader that
    // parses many small records from a view in registers, and repeats the reads above only
    // to report a fault where it lies.
    std::span<const uint8_t> Rest() const {
        return failed_ ? std::span<const uint8_t>() : data_.subspan(size_t(pos_), size_t(end_ - pos_));
    }
    IOResult Skip(uint64_t n) {
        if (failed_ || n > end_ - pos_) [[unlikely]]
            return TakeFailed(size_t(n));
        pos_ += n;
        return IO_OK;
    }
    // Bytes not yet read in the innermost open chunk (or the data).
    uint64_t BytesLeft() const { return end_ - pos_; }
    size_t Depth() const { return open_.size(); }
    // Offset of the next byte from the start of the data.
    uint64_t Offset() const { return pos_; }

    // Little-endian values, as ISave writes them. A bool byte other than 0 or 1 is an error.
    IOResult ReadBool(bool& v) {
        uint8_t b = 0;
        if (ReadLE(b) != IO_OK) return IO_ERROR;
        return DecodeBool(b, v);
    }
    // A little-endian u32 at a byte offset of a view taken with ReadView.
    static uint32_t U32At(std::span<const uint8_t> b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    // A flag byte taken from a view: other than 0 or 1 is an error, as for ReadBool.
    IOResult DecodeBool(uint8_t b, bool& v) {
        if (b > 1) [[unlikely]] return FailFlag(b);
        v = b == 1;
        return IO_OK;
    }
    IOResult ReadU8(uint8_t& v) { return ReadLE(v); }
    IOResult ReadU16(uint16_t& v) { return ReadLE(v); }
    IOResult ReadU32(uint32_t& v) { return ReadLE(v); }
    IOResult ReadI32(int32_t& v) { return ReadAs<uint32_t>(v); }
    IOResult ReadU64(uint64_t& v) { return ReadLE(v); }
    IOResult ReadFloat(float& v) { return ReadAs<uint32_t>(v); }
    IOResult ReadString(std::wstring& s);
    IOResult ReadPoint3(Point3& p);
    IOResult ReadQuat(Quat& q);
    IOResult ReadMatrix3(Matrix3& m);
    // A count (u32) of items that take at least bytesEach bytes each: an error when that
    // many cannot fit into the bytes left, so the count is safe to size a container with.
    IOResult ReadCount(size_t& n, size_t bytesEach);

    // Errors ---------------------------------------------------------------------------------
    // Records what went wrong (the first error only), with the chunk path and offset, and
    // answers IO_ERROR.
    IOResult Fail(std::string_view what);
    bool Failed() const { return failed_; }
    const std::string& ErrorText() const { return error_; }

    // Services of a scene load ---------------------------------------------------------------
    // The classes the load creates objects from (for parameter blocks finding their
    // descriptors); null outside a scene load.
    const ClassDirectory* Classes() const { return classes_; }
    void SetClasses(const ClassDirectory* classes) { classes_ = classes; }
    // Work to do once every object of the scene has loaded and its references are restored;
    // callbacks run in the order they were registered, and IO_ERROR from one fails the load.
    void RegisterPostLoadCallback(std::function<IOResult(ILoad*)> callback);
    // Runs (and forgets) the registered callbacks; the scene loader calls this.
    IOResult RunPostLoadCallbacks();

private:
    struct Open {
        USHORT id;
        uint64_t end;     // offset one past the payload
        uint64_t length;  // payload bytes
    };
    // A scene holds many small values: they are read inline, the failure out of line.
    template <class T> IOResult ReadLE(T& v) {
        if (failed_ || sizeof(T) > end_ - pos_) [[unlikely]] {
            v = 0;
            return TakeFailed(sizeof(T));
        }
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        if constexpr (std::endian::native != std::endian::little) v = Swapped(v);
        pos_ += sizeof(T);
        return IO_OK;
    }
    template <class T> static T Swapped(T v) {
        T out = 0;
        for (size_t i = 0; i < sizeof(T); ++i) out = T(out << 8 | ((v >> (8 * i)) & 0xFF));
        return out;
    }
    // The bits of a stored U, as a T of the same size.
    template <class U, class T> IOResult ReadAs(T& v) {
        U u = 0;
        const IOResult r = ReadLE(u);
        v = std::bit_cast<T>(u);
        return r;
    }
    IOResult TakeFailed(size_t bytes);
    IOResult FailFlag(uint8_t b);

    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;
    uint64_t end_ = 0; // one past the innermost open chunk, or the data's end
    std::vector<Open> open_;
    bool failed_ = false;
    std::string error_;
    const ClassDirectory* classes_ = nullptr;
    std::vector<std::function<IOResult(ILoad*)>> postLoad_;
};
