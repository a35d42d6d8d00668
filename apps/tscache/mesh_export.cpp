/*
 * Writes a mesh as OBJ text or binary PLY, to a stream, to a file that is replaced when complete,
 * or to a staged file whose commit is left to the caller. Both writers first have FacesToWrite
 * choose and check the faces, so a bad index is reported before a byte goes out. They then append
 * to a string buffer that is flushed as it fills. WithExtras fits either writer to the three
 * wrappers, which turn exceptions into a false return and an error text.
 */
#include "apps/tscache/mesh_export.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <streambuf>
#include <system_error>
#include <vector>

namespace tscache {

namespace {

// The map channel that OBJ texture coordinates come from. An error text in FacesToWrite spells the
// number out, so the two have to change together.
constexpr int kUvChannel = 1;
// Text is handed to the stream in pieces of about this size, so a large mesh is not held
// twice in memory.
constexpr size_t kFlushBytes = size_t{1} << 16;

// The faces to write, in mesh order or by element (owner: the position in
// extras.elements of each face's element); checks every index they use.
bool FacesToWrite(const Mesh& mesh, const ExportExtras& extras, bool withUvs, std::vector<size_t>& faces,
                  std::vector<uint32_t>& owners, std::string& error) {
    const size_t numVerts = mesh.verts.size();
    const MeshMap* uv = withUvs ? &mesh.Map(kUvChannel) : nullptr;
    // Map faces run parallel to mesh faces: tf[f] holds the map vertices of faces[f]. The sizes
    // have to agree before either is indexed by f.
    if (uv && uv->tf.size() != mesh.faces.size()) {
        error = "map channel 1 has " + std::to_string(uv->tf.size()) + " faces for " +
                std::to_string(mesh.faces.size()) + " mesh faces";
        return false;
    }
    if (extras.velocities && extras.velocities->size() != numVerts) {
        error = std::to_string(extras.velocities->size()) + " velocities for " + std::to_string(numVerts) + " vertices";
        return false;
    }
    faces.clear();
    owners.clear();
    // Returns false only for a bad index. A hidden face that is left out returns true, so the
    // loops below go on, and its indices go unchecked because they are not written.
    auto take = [&](size_t f, uint32_t owner) {
        const Face& face = mesh.faces[f];
        if (face.Hidden() && !extras.hiddenFaces) return true;
        for (int c = 0; c < 3; ++c) {
            // Indices count from 0, so one equal to the vertex count is already out: with 8
            // vertices, 7 is the highest that passes.
            if (face.v[c] >= numVerts) {
                error = "face " + std::to_string(f) + " refers to vertex " + std::to_string(face.v[c]) + " of " +
                        std::to_string(numVerts);
                return false;
            }
            if (uv && uv->tf[f].t[c] >= uv->tv.size()) {
                error = "face " + std::to_string(f) + " refers to map vertex " + std::to_string(uv->tf[f].t[c]) +
                        " of " + std::to_string(uv->tv.size());
                return false;
            }
        }
        faces.push_back(f);
        // owners either stays empty or runs parallel to faces; the writers index it by the
        // position in faces, not by the mesh's face number.
        if (!extras.elements.empty()) owners.push_back(owner);
        return true;
    };
    if (extras.elements.empty()) {
        for (size_t f = 0; f < mesh.faces.size(); ++f)
            if (!take(f, 0)) return false;
        return true;
    }
    // The order of the elements decides the order of the faces. A face that belongs to none of
    // them is left out, and one that two of them cover is written twice.
    for (size_t k = 0; k < extras.elements.size(); ++k) {
        const MeshElement& e = extras.elements[k];
        // The sum is taken in 64 bits, because a 32-bit one could wrap round to a small number and
        // pass the test.
        if (uint64_t{e.firstFace} + e.numFaces > mesh.faces.size()) {
            error = "element " + std::to_string(e.index) + " has faces past the mesh's " +
                    std::to_string(mesh.faces.size());
            return false;
        }
        for (uint32_t j = 0; j < e.numFaces; ++j)
            if (!take(size_t(e.firstFace) + j, uint32_t(k))) return false;
    }
    return true;
}

void AppendFloat(std::string& s, float v) {
    std::array<char, 32> buf;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    s.append(buf.data(), r.ptr);
}

// The largest 64-bit value has 20 digits, so the buffer suffices and the result's error code needs
// no test.
void AppendUInt(std::string& s, uint64_t v) {
    std::array<char, 24> buf;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    s.append(buf.data(), r.ptr);
}

// Shifting out the low byte first gives the same file on a host of either byte order: 0x01020304
// becomes 04 03 02 01.
void AppendLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// "Unknown file error." with the system's reason, as the cache errors read.
std::string WriteFailure(int reason) {
    std::string text = "Unknown file error.";
    if (reason != 0) text += " (" + std::generic_category().message(reason) + ")";
    return text;
}

bool Flush(std::ostream& out, std::string& buf, std::string& error) {
    // Cleared first, so that a value left by some earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The buffer is emptied whether or not the write succeeded; a caller that gets false has to
    // stop, since the data is gone.
    buf.clear();
    if (!out) {
        error = WriteFailure(errno);
        return false;
    }
    return true;
}

// Below the threshold this is true without touching the stream, so a failed write shows up only at
// a later flush.
bool FlushIfFull(std::ostream& out, std::string& buf, std::string& error) {
    return buf.size() < kFlushBytes || Flush(out, buf, error);
}

// Writes all vertices, then all texture coordinates, then the faces, which refer to both by
// position. Vertices that no written face uses stay in, so the mesh's own numbering holds.
bool WriteObjText(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras) {
    const bool withUvs = mesh.mapSupport(kUvChannel);
    std::vector<size_t> faces;
    std::vector<uint32_t> owners;
    if (!FacesToWrite(mesh, extras, withUvs, faces, owners, error)) return false;
    const bool byElement = !extras.elements.empty();
    // Material groups in ascending ID; the stable sort keeps the mesh's order inside each.
    if (!byElement)
        std::stable_sort(faces.begin(), faces.end(),
                         [&](size_t a, size_t b) { return mesh.faces[a].getMatID() < mesh.faces[b].getMatID(); });

    std::string buf;
    // The size is tested after each append, so the buffer passes kFlushBytes by up to one line;
    // the extra room usually spares a reallocation.
    buf.reserve(kFlushBytes + 256);
    buf += "# ";
    AppendUInt(buf, mesh.verts.size());
    buf += " vertices, ";
    AppendUInt(buf, faces.size());
    buf += " faces\n";
    for (const Point3& p : mesh.verts) {
        buf += "v ";
        AppendFloat(buf, p.x);
        buf += ' ';
        AppendFloat(buf, p.y);
        buf += ' ';
        AppendFloat(buf, p.z);
        buf += '\n';
        if (!FlushIfFull(out, buf, error)) return false;
    }
    if (withUvs) {
        for (const UVVert& t : mesh.Map(kUvChannel).tv) {
            buf += "vt ";
            AppendFloat(buf, t.x);
            buf += ' ';
            AppendFloat(buf, t.y);
            buf += '\n';
            if (!FlushIfFull(out, buf, error)) return false;
        }
    }
    int group = -1;
    // Signed and 64 bits wide, so -1 differs from every uint32_t owner and the first face opens
    // its element.
    int64_t element = -1;
    for (size_t n = 0; n < faces.size(); ++n) {
        const size_t f = faces[n];
        const Face& face = mesh.faces[f];
        const int id = face.getMatID();
        if (byElement && owners[n] != element) {
            element = owners[n];
            const MeshElement& e = extras.elements[owners[n]];
            buf += extras.objGroups ? "g " : "o ";
            buf += ExportName(e.name, e.index);
            buf += '\n';
            // Forces a usemtl line after each element header, even when the new element starts
            // with the material the last one ended with.
            group = -1;
        }
        if (id != group) {
            group = id;
            // Without elements, material 3 gives "g mat3" and "usemtl mat3". With elements the g
            // line is left out, since it would start another group inside the element's own.
            for (const char* key : {"g mat", "usemtl mat"}) {
                if (byElement && key[0] == 'g') continue;
                buf += key;
                AppendUInt(buf, static_cast<uint64_t>(id));
                buf += '\n';
            }
        }
        buf += 'f';
        for (int c = 0; c < 3; ++c) {
            buf += ' ';
            // OBJ counts from 1, so vertex 0 is written as 1. Widening before the addition keeps
            // the largest 32-bit index from wrapping to 0.
            AppendUInt(buf, uint64_t{face.v[c]} + 1);
            if (withUvs) {
                buf += '/';
                AppendUInt(buf, uint64_t{mesh.Map(kUvChannel).tf[f].t[c]} + 1);
            }
        }
        buf += '\n';
        if (!FlushIfFull(out, buf, error)) return false;
    }
    // Writes what is left below the threshold; this result has to be returned, as for a small mesh
    // it is the only write.
    return Flush(out, buf, error);
}

// PLY gets no texture coordinates, so FacesToWrite is told to leave the map channel alone.
bool WritePlyData(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras) {
    std::vector<size_t> faces;
    std::vector<uint32_t> owners;
    if (!FacesToWrite(mesh, extras, false, faces, owners, error)) return false;
    const bool byElement = !extras.elements.empty();
    // Indices are written as PLY's signed int.
    if (mesh.verts.size() > size_t{INT32_MAX} || faces.size() > size_t{INT32_MAX}) {
        error = "mesh too large for PLY";
        return false;
    }

    std::string buf;
    buf.reserve(kFlushBytes + 256);
    buf += "ply\nformat binary_little_endian 1.0\ncomment written by tscache\n";
    // The names sit in header comments, each of which ends at its line break. ExportName replaces
    // line breaks in a name, which would otherwise cut the comment short and spoil the header.
    for (const MeshElement& e : extras.elements) {
        buf += "comment element ";
        AppendUInt(buf, e.index);
        buf += ' ';
        buf += ExportName(e.name, e.index);
        buf += '\n';
        if (!FlushIfFull(out, buf, error)) return false;
    }
    buf += "element vertex ";
    AppendUInt(buf, mesh.verts.size());
    buf += "\nproperty float x\nproperty float y\nproperty float z\n";
    if (extras.velocities) buf += "property float vx\nproperty float vy\nproperty float vz\n";
    // A PLY reader finds its way by the counts alone, so this has to be the number of faces left
    // after hidden ones are dropped, not the mesh's.
    buf += "element face ";
    AppendUInt(buf, faces.size());
    buf += "\nproperty list uchar int vertex_indices\nproperty int material_index\n";
    if (byElement) buf += "property int element_index\n";
    buf += "end_header\n";
    // The values must follow the order of the header's properties: 12 bytes a vertex, or 24 with
    // velocities.
    for (size_t i = 0; i < mesh.verts.size(); ++i) {
        const Point3& p = mesh.verts[i];
        for (float v : {p.x, p.y, p.z}) AppendLE32(buf, std::bit_cast<uint32_t>(v));
        if (extras.velocities) {
            const Point3& d = (*extras.velocities)[i];
            for (float v : {d.x, d.y, d.z}) AppendLE32(buf, std::bit_cast<uint32_t>(v));
        }
        if (!FlushIfFull(out, buf, error)) return false;
    }
    // Each record is a count byte of 3, three indices and the material, 17 bytes in all, or 21
    // with the element index. A property added to the header needs its bytes here at the same
    // position.
    for (size_t n = 0; n < faces.size(); ++n) {
        const Face& face = mesh.faces[faces[n]];
        buf += static_cast<char>(3);
        for (int c = 0; c < 3; ++c) AppendLE32(buf, face.v[c]);
        AppendLE32(buf, face.getMatID());
        // This is the element's own index, not its position in the list: when elements 5 and 9 are
        // exported, the faces carry 5 and 9.
        if (byElement) AppendLE32(buf, extras.elements[owners[n]].index);
        if (!FlushIfFull(out, buf, error)) return false;
    }
    return Flush(out, buf, error);
}

// An unbuffered stream onto a staged file (the writers hand over large pieces), which keeps
// the system's reason for a failed write.
class StagedBuf : public std::streambuf {
public:
    explicit StagedBuf(StagedFile& file) : file_(file) {}

protected:
    // Reporting 0 characters makes the ostream set its bad bit, which is how Flush learns of the
    // failure.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return file_.write(s, static_cast<size_t>(n)) ? n : 0;
    }
    // Called for single characters, as there is no buffer to put them in. An eof argument carries
    // no character, and not_eof answers it with success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return file_.write(&ch, 1) ? c : traits_type::eof();
    }

private:
    StagedFile& file_;
};

// Runs a writer into a staged file; on a failure the file is marked failed, so that it is
// never committed, and error names the target and the reason.
template <class Writer>
bool WriteStaged(const Mesh& mesh, StagedFile& file, std::string& error, Writer write) {
    try {
        StagedBuf buf(file);
        std::ostream out(&buf);
        // Success leaves the file staged and uncommitted, so a caller with several files can
        // commit them together.
        if (write(mesh, out, error)) return true;
        // The staged file's own error code replaces the text Flush made from errno, which other
        // calls may have changed in between.
        if (file.failed() && file.error() != 0) error = std::generic_category().message(file.error());
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unexpected failure";
    }
    // Every failure comes through here, including a bad face index, where no write failed and the
    // file would not be marked otherwise.
    file.fail(0);
    error = "cannot write " + file.target().string() + ": " + error;
    return false;
}

// Unlike WriteStaged it adds no target to the error, as a stream has no path to name. What was
// flushed before a failure stays in the stream.
template <class Writer>
bool WriteStream(const Mesh& mesh, std::ostream& out, std::string& error, Writer write) {
    try {
        return write(mesh, out, error);
    } catch (const std::exception& e) {
        // A stream with exceptions switched on, or memory running out.
        error = e.what();
    } catch (...) {
        error = "unexpected failure";
    }
    return false;
}

// One file replaced once complete.
template <class Writer>
bool WriteFile(const Mesh& mesh, const std::filesystem::path& path, std::string& error, Writer write) {
    try {
        FileReplacement files;
        StagedFile* file = files.stage(path);
        if (!file) {
            error = files.errorText();
            return false;
        }
        // A failed writer returns ahead of commit(), so the target is replaced only by a complete
        // file.
        if (!WriteStaged(mesh, *file, error, write)) return false;
        if (files.commit()) return true;
        error = files.errorText();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

// Binds extras by reference, so the result must not outlive it; the functions below use it up
// within their own call.
template <class Writer>
auto WithExtras(Writer write, const ExportExtras& extras) {
    return [write, &extras](const Mesh& mesh, std::ostream& out, std::string& error) {
        return write(mesh, out, error, extras);
    };
}

} // namespace

bool WriteObj(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras) {
    return WriteStream(mesh, out, error, WithExtras(WriteObjText, extras));
}

bool WriteObjFile(const Mesh& mesh, const std::filesystem::path& path, std::string& error, const ExportExtras& extras) {
    return WriteFile(mesh, path, error, WithExtras(WriteObjText, extras));
}

bool WriteObjFile(const Mesh& mesh, StagedFile& file, std::string& error, const ExportExtras& extras) {
    return WriteStaged(mesh, file, error, WithExtras(WriteObjText, extras));
}

bool WritePly(const Mesh& mesh, std::ostream& out, std::string& error, const ExportExtras& extras) {
    return WriteStream(mesh, out, error, WithExtras(WritePlyData, extras));
}

bool WritePlyFile(const Mesh& mesh, const std::filesystem::path& path, std::string& error, const ExportExtras& extras) {
    return WriteFile(mesh, path, error, WithExtras(WritePlyData, extras));
}

bool WritePlyFile(const Mesh& mesh, StagedFile& file, std::string& error, const ExportExtras& extras) {
    return WriteStaged(mesh, file, error, WithExtras(WritePlyData, extras));
}

// Makes a name fit for one word on a line: "Rock 01" becomes "Rock_01". The cast to unsigned keeps
// the bytes of UTF-8 letters, which may be negative as char, from counting as control characters.
// The index serves only for an empty name.
std::string ExportName(const std::string& name, uint32_t index) {
    if (name.empty()) return "element_" + std::to_string(index);
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) c = '_';
    return out;
}

// Puts the frame number between stem and extension: "f.obj" with frame -7 and width 4 gives
// "f_-0007.obj". The width counts digits without the sign, and a longer number is kept whole, so
// 12345 stays as it is at width 4.
std::filesystem::path NumberedPath(const std::filesystem::path& path, int frame, int width) {
    width = std::clamp(width, 1, 32);
    // Through 64 bits so the smallest int has a magnitude too.
    const int64_t value = frame;
    const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    std::string digits;
    AppendUInt(digits, magnitude);
    std::string suffix = "_";
    if (value < 0) suffix += '-';
    if (digits.size() < static_cast<size_t>(width)) suffix.append(static_cast<size_t>(width) - digits.size(), '0');
    suffix += digits;

    std::filesystem::path name = path.stem();
    name += suffix;
    name += path.extension();
    std::filesystem::path result = path;
    // Only the last component of the copy is replaced, so the directory part stays as given.
    result.replace_filename(name);
    return result;
}

} // namespace tscache
