/*
 * Serialises typed values into a growing byte buffer of nested chunks and parses such bytes back.
 * ISave appends a header with a blank length for each chunk and fills it in when the chunk ends,
 * so BeginChunk and EndChunk calls must pair up. ILoad keeps a window from pos_ to end_: opening a
 * chunk narrows it, closing moves past the chunk and restores the parent's end, and reads are
 * checked against it. A failure in ILoad is sticky, whereas ISave::Fail only records the first
 * reason and later writes still append, so its caller must ask Failed().
 */
#include "host/storage/storage.h"

#include "host/text.h"

#include <bit>
#include <cstdio>
#include <cstring>

// ISave -----------------------------------------------------------------------------------------

void ISave::Put(uint64_t v, int bytes) {
    // Lowest byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
    for (int i = 0; i < bytes; ++i) out_.push_back(uint8_t(v >> (8 * i)));
}

IOResult ISave::Fail(std::string_view what) {
    if (!failed_) {
        failed_ = true;
        error_.assign(what);
    }
    return IO_ERROR;
}

IOResult ISave::BeginChunk(USHORT id) {
    // An offset, not a pointer, since out_ may reallocate as the payload grows.
    open_.push_back(out_.size());
    Put(id, 2);
    Put(0, 8); // the length, fixed by EndChunk
    return IO_OK;
}

IOResult ISave::EndChunk() {
    if (open_.empty()) return IO_ERROR;
    const size_t at = open_.back();
    open_.pop_back();
    // With a header at 20 and 35 bytes in the buffer, the payload is 35 - 20 - 10 = 5. The length
    // goes in after the two ID bytes.
    const uint64_t length = out_.size() - at - kChunkHeaderSize;
    for (int i = 0; i < 8; ++i) out_[at + 2 + size_t(i)] = uint8_t(length >> (8 * i));
    return IO_OK;
}

IOResult ISave::Write(const void* buf, size_t n, size_t* written) {
    if (written) *written = 0;
    if (n > 0 && !buf) return IO_ERROR;
    const auto* p = static_cast<const uint8_t*>(buf);
    out_.insert(out_.end(), p, p + n);
    if (written) *written = n;
    return IO_OK;
}

IOResult ISave::WriteBool(bool v) { return Put(v ? 1 : 0, 1), IO_OK; }
IOResult ISave::WriteU8(uint8_t v) { return Put(v, 1), IO_OK; }
IOResult ISave::WriteU16(uint16_t v) { return Put(v, 2), IO_OK; }
IOResult ISave::WriteU32(uint32_t v) { return Put(v, 4), IO_OK; }
IOResult ISave::WriteI32(int32_t v) { return Put(uint32_t(v), 4), IO_OK; }
IOResult ISave::WriteU64(uint64_t v) { return Put(v, 8), IO_OK; }
IOResult ISave::WriteFloat(float v) { return Put(std::bit_cast<uint32_t>(v), 4), IO_OK; }

IOResult ISave::WriteString(std::wstring_view s) {
    const std::string utf8 = ToUTF8(s);
    // Checked before anything is appended, so an oversized string leaves the buffer unchanged.
    if (utf8.size() > UINT32_MAX) return IO_ERROR;
    WriteU32(uint32_t(utf8.size()));
    size_t written = 0;
    return Write(utf8.data(), utf8.size(), &written);
}

IOResult ISave::WritePoint3(const Point3& p) {
    WriteFloat(p.x), WriteFloat(p.y);
    return WriteFloat(p.z);
}

IOResult ISave::WriteQuat(const Quat& q) {
    WriteFloat(q.x), WriteFloat(q.y), WriteFloat(q.z);
    return WriteFloat(q.w);
}

IOResult ISave::WriteMatrix3(const Matrix3& m) {
    for (int r = 0; r < 4; ++r) WritePoint3(m[r]);
    return WriteU32(m.GetIdentFlags());
}

// ILoad -----------------------------------------------------------------------------------------

ILoad::ILoad(std::span<const uint8_t> data) : data_(data), end_(data.size()) {}

IOResult ILoad::Fail(std::string_view what) {
    if (failed_) return IO_ERROR;
    failed_ = true;
    error_.assign(what);
    if (!open_.empty()) {
        error_ += " (in chunk ";
        // Lists the open chunks from the outside in, giving for example "(in chunk 0x0010 >
        // 0x0020) at byte 57".
        for (size_t i = 0; i < open_.size(); ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "%s0x%04X", i ? " > " : "", unsigned(open_[i].id));
            error_ += id;
        }
        error_ += ")";
    }
    error_ += " at byte " + std::to_string(pos_);
    return IO_ERROR;
}

IOResult ILoad::OpenChunk() {
    if (failed_) return IO_ERROR;
    const uint64_t end = end_;
    // Tested before the nesting limit, so the end of a chunk at full depth is IO_END and no error.
    if (pos_ == end) return IO_END;
    if (open_.size() >= kMaxChunkDepth) return Fail("chunks nest deeper than " + std::to_string(kMaxChunkDepth));
    if (end - pos_ < kChunkHeaderSize) return Fail("a chunk header is cut short");
    uint16_t id = 0;
    uint64_t length = 0;
    ReadU16(id);
    ReadU64(length);
    // Compared by subtraction because pos_ + length could wrap for a huge stored length.
    if (length > end - pos_) {
        // Goes back to the header so that Fail reports where the chunk starts. With 30 bytes from
        // there and a length of 25, the text says 25 overruns 30 - 10 = 20.
        pos_ -= kChunkHeaderSize;
        char text[128];
        std::snprintf(text, sizeof text, "chunk 0x%04X of %llu bytes overruns the %llu bytes left around it",
                      unsigned(id), static_cast<unsigned long long>(length),
                      static_cast<unsigned long long>(end - pos_ - kChunkHeaderSize));
        return Fail(text);
    }
    open_.push_back({USHORT(id), pos_ + length, length});
    end_ = pos_ + length;
    return IO_OK;
}

USHORT ILoad::CurChunkID() const { return open_.empty() ? 0 : open_.back().id; }

uint64_t ILoad::CurChunkLength() const { return open_.empty() ? 0 : open_.back().length; }

IOResult ILoad::CloseChunk() {
    if (open_.empty()) return Fail("a chunk is closed that was never opened");
    // Moves on even after a failure, so nested callers can still unwind; the result then stays
    // IO_ERROR.
    pos_ = open_.back().end;
    open_.pop_back();
    end_ = open_.empty() ? data_.size() : open_.back().end;
    return failed_ ? IO_ERROR : IO_OK;
}

IOResult ILoad::SkipChunks() {
    for (;;) {
        const IOResult r = OpenChunk();
        if (r == IO_END) return IO_OK;
        if (r != IO_OK) return r;
        CloseChunk();
    }
}

IOResult ILoad::Read(void* buf, size_t n, size_t* read) {
    if (read) *read = 0;
    if (failed_) return IO_ERROR;
    if (n > BytesLeft())
        return Fail("a read of " + std::to_string(n) + " bytes finds " + std::to_string(BytesLeft()) + " left");
    if (n > 0) std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return IO_OK;
}

IOResult ILoad::TakeFailed(size_t bytes) {
    if (failed_) return IO_ERROR;
    return Fail("a value of " + std::to_string(bytes) + " bytes finds " + std::to_string(BytesLeft()) + " left");
}

IOResult ILoad::FailFlag(uint8_t b) { return Fail("a flag byte holds " + std::to_string(b) + ", not 0 or 1"); }

IOResult ILoad::ReadString(std::wstring& s) {
    size_t n = 0;
    if (ReadCount(n, 1) != IO_OK) return IO_ERROR;
    std::string utf8(n, '\0');
    size_t read = 0;
    if (Read(utf8.data(), n, &read) != IO_OK) return IO_ERROR;
    s = FromUTF8(utf8);
    return IO_OK;
}

IOResult ILoad::ReadPoint3(Point3& p) {
    // Results in between can be ignored: after one failure every later read fails too, so the last
    // one answers for all.
    ReadFloat(p.x), ReadFloat(p.y);
    return ReadFloat(p.z);
}

IOResult ILoad::ReadQuat(Quat& q) {
    ReadFloat(q.x), ReadFloat(q.y), ReadFloat(q.z);
    return ReadFloat(q.w);
}

IOResult ILoad::ReadMatrix3(Matrix3& m) {
    Point3 rows[4];
    for (Point3& r : rows) ReadPoint3(r);
    uint32_t flags = 0;
    if (ReadU32(flags) != IO_OK) return IO_ERROR;
    m = Matrix3(rows[0], rows[1], rows[2], rows[3]);
    m.SetIdentFlags(flags);
    return IO_OK;
}

IOResult ILoad::ReadCount(size_t& n, size_t bytesEach) {
    n = 0;
    uint32_t count = 0;
    if (ReadU32(count) != IO_OK) return IO_ERROR;
    // Dividing avoids the overflow that count * bytesEach could have. With 100 bytes left and 12
    // each, 100 / 12 = 8, so 8 items pass and 9 fail.
    if (bytesEach > 0 && count > BytesLeft() / bytesEach)
        return Fail("a count of " + std::to_string(count) + " items of at least " + std::to_string(bytesEach) +
                    " bytes does not fit into the " + std::to_string(BytesLeft()) + " bytes left");
    n = count;
    return IO_OK;
}

void ILoad::RegisterPostLoadCallback(std::function<IOResult(ILoad*)> callback) {
    if (callback) postLoad_.push_back(std::move(callback));
}

IOResult ILoad::RunPostLoadCallbacks() {
    std::vector<std::function<IOResult(ILoad*)>> callbacks;
    // Taken out first, so a callback that registers another does not change the list being walked;
    // the new one waits for the next run.
    callbacks.swap(postLoad_);
    for (auto& cb : callbacks)
        if (cb(this) == IO_ERROR || failed_) return failed_ ? IO_ERROR : Fail("a post-load step failed");
    return failed_ ? IO_ERROR : IO_OK;
}
