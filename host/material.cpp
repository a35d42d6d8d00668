// Material library file format
// -----------------------------
// UTF-8 text, one item per line. Example:
//
//   TSMATLIB 1
//   standard "Red" 1 0 0
//   multi "shot" 3
//     standard "Wood" 0.6 0.4 0.2
//     empty
//     multi "Inner" 1
//       standard "Glass" 0.9 0.9 1
//   bitmap "Wood grain" "maps/wood.png"
//   end
//
// The first line is exactly "TSMATLIB 1" (the number is the format version). Then one line
// per library entry, in library order:
//   standard NAME R G B   a material and its diffuse colour (decimal floats)
//   multi NAME N          a multi-material; the next N lines are its slots 0..N-1, each
//                         "empty" or a "standard" or "multi" line (nested, recursively)
//   bitmap NAME FILE      a bitmap texture map and its file name
// and finally a line "end", after which only white space may follow; a file cut short
// therefore never loads as a shorter library. Indentation (two spaces per nesting level),
// blank lines and extra spaces, tabs or carriage returns between tokens are ignored.
// NAME and FILE are in double quotes; inside them \" \\ and \n stand for a quote, a
// backslash and a line break, any other escape is an error, and other bytes are literal.
//
// A damaged file must not cost more than its own size, so the loader refuses files over
// 64 MiB, materials nested more than 32 levels below their library entry, and slot counts
// the remaining bytes cannot hold (a slot line takes at least six: "empty" and its break).
// Anything malformed fails the whole load. A material used in several places is written
// once per use and comes back as separate copies; the saver refuses cycles.

#include "host/material.h"

#include "host/file_replace.h"
#include "host/mesh/mesh.h"
#include "host/text.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

std::shared_ptr<Mtl> MultiMtl::GetSubMtl(int i) const {
    if (i < 0 || size_t(i) >= subs_.size()) return nullptr;
    return subs_[size_t(i)];
}

void MultiMtl::SetNumSubMtls(int n) {
    const size_t count = size_t(n < 0 ? 0 : n);
    for (size_t i = count; i < subs_.size(); ++i)
        if (GetReference(int(i))) DeleteReference(int(i));
    subs_.resize(count);
}

void MultiMtl::SetSubMtl(int i, std::shared_ptr<Mtl> m) {
    if (i < 0) return;
    const size_t before = subs_.size();
    if (size_t(i) >= subs_.size()) subs_.resize(size_t(i) + 1);
    if (!m) {
        if (GetReference(i)) DeleteReference(i);
        subs_[size_t(i)] = nullptr;
        return;
    }
    // ReferenceSlotChanged keeps subs_ in step with the slot.
    if (SetReference(i, std::shared_ptr<ReferenceTarget>(std::move(m))) != REF_SUCCEED) subs_.resize(before);
}

void MultiMtl::ReferenceSlotChanged(int i) {
    if (i >= 0 && size_t(i) < subs_.size()) subs_[size_t(i)] = std::dynamic_pointer_cast<Mtl>(HeldReference(i));
}

int MtlBaseLib::AddMtl(std::shared_ptr<MtlBase> m, bool checkDuplicates) {
    if (!m) return -1;
    if (checkDuplicates) {
        const auto it = std::find(items_.begin(), items_.end(), m);
        if (it != items_.end()) return int(it - items_.begin());
    }
    items_.push_back(std::move(m));
    return int(items_.size() - 1);
}

void FitMeshIDsToMaterial(Mesh& mesh, const Mtl* mtl) {
    if (!mtl) return;
    const int n = mtl->NumSubMtls();
    for (Face& f : mesh.faces)
        f.setMatID(n > 0 ? MtlID(f.getMatID() % n) : MtlID(0));
}

// The slots a material contributes to a combination: its sub-materials (empty slots
// included, so IDs keep their meaning), or the material itself when it has none.
int32_t AppendMaterialSlots(MultiMtl& into, const std::shared_ptr<Mtl>& m) {
    const int base = into.NumSubMtls();
    if (!m) return base;
    const int n = m->NumSubMtls();
    if (n == 0) {
        into.SetSubMtl(base, m);
        return base;
    }
    into.SetNumSubMtls(base + n);
    for (int i = 0; i < n; ++i)
        into.SetSubMtl(base + i, m->GetSubMtl(i));
    return base;
}

std::shared_ptr<MultiMtl> CombineMaterials(const std::shared_ptr<Mtl>& a, const std::shared_ptr<Mtl>& b,
                                           int32_t& offset) {
    auto combined = std::make_shared<MultiMtl>();
    if (a) combined->SetName(a->GetName());
    AppendMaterialSlots(*combined, a);
    offset = AppendMaterialSlots(*combined, b);
    return combined;
}

namespace {

constexpr std::string_view kHeader = "TSMATLIB 1";
constexpr int kMaxDepth = 32;
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{64} << 20;
constexpr size_t kMinSlotBytes = 6;

// ---- Writing ----

void WriteQuoted(std::string& out, const std::wstring& s) {
    out += '"';
    for (char c : ToUTF8(s)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    out += '"';
}

void WriteFloat(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
    out.append(buf, r.ptr);
}

// ancestors holds the multi-materials being written around m, to refuse cycles.
bool WriteMaterial(std::string& out, const Mtl& m, int depth, std::vector<const Mtl*>& ancestors) {
    if (depth > kMaxDepth || out.size() > kMaxFileSize) return false; // the loader would refuse it
    out.append(size_t(depth) * 2, ' ');
    const auto* multi = dynamic_cast<const MultiMtl*>(&m);
    if (!multi) {
        out += "standard ";
        WriteQuoted(out, m.GetName());
        for (int i = 0; i < 3; ++i) {
            out += ' ';
            WriteFloat(out, m.diffuse[i]);
        }
        out += '\n';
        return true;
    }
    if (std::find(ancestors.begin(), ancestors.end(), &m) != ancestors.end()) return false;
    out += "multi ";
    WriteQuoted(out, m.GetName());
    out += ' ';
    out += std::to_string(multi->NumSubMtls());
    out += '\n';
    ancestors.push_back(&m);
    for (int i = 0; i < multi->NumSubMtls(); ++i) {
        const auto sub = multi->GetSubMtl(i);
        if (sub) {
            if (!WriteMaterial(out, *sub, depth + 1, ancestors)) return false;
        } else {
            out.append(size_t(depth + 1) * 2, ' ');
            out += "empty\n";
        }
    }
    ancestors.pop_back();
    return true;
}

bool FormatLibrary(const MtlBaseLib& lib, std::string& out) {
    out += kHeader;
    out += '\n';
    for (int i = 0; i < lib.Count(); ++i) {
        const MtlBase* item = lib[i].get();
        if (const auto* bitmap = dynamic_cast<const BitmapTex*>(item)) {
            out += "bitmap ";
            WriteQuoted(out, bitmap->GetName());
            out += ' ';
            WriteQuoted(out, bitmap->fileName);
            out += '\n';
        } else if (const auto* mtl = dynamic_cast<const Mtl*>(item)) {
            std::vector<const Mtl*> ancestors;
            if (!WriteMaterial(out, *mtl, 0, ancestors)) return false;
        } else {
            return false; // empty entry or a kind the format cannot hold
        }
    }
    out += "end\n";
    return out.size() <= kMaxFileSize;
}

// ---- Reading ----

struct Token {
    bool quoted = false;
    std::string text; // quoted strings with their escapes resolved, still UTF-8
};
using Line = std::vector<Token>;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsWord(const Line& line, size_t i, std::string_view word) {
    return i < line.size() && !line[i].quoted && line[i].text == word;
}

bool AllQuoted(const Line& line, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (!line[i].quoted) return false;
    return true;
}

bool Tokenize(std::string_view text, Line& line) {
    size_t i = 0;
    for (;;) {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        if (i == text.size()) return true;
        Token t;
        if (text[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    t.text += c;
                    continue;
                }
                if (i == text.size()) return false;
                const char e = text[i++];
                if (e == '"' || e == '\\')
                    t.text += e;
                else if (e == 'n')
                    t.text += '\n';
                else
                    return false;
            }
            if (!closed) return false;
        } else {
            const size_t start = i;
            while (i < text.size() && !IsSpace(text[i]) && text[i] != '"')
                ++i;
            t.text = text.substr(start, i - start);
        }
        if (i < text.size() && !IsSpace(text[i])) return false; // tokens need white space between them
        line.push_back(std::move(t));
    }
}

bool ParseFloat(const std::string& s, float& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

bool ParseCount(const std::string& s, size_t& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

class Parser {
public:
    explicit Parser(std::string_view text) : rest_(text) {}

    bool Parse(std::vector<std::shared_ptr<MtlBase>>& items) {
        const size_t eol = rest_.find('\n');
        std::string_view header = rest_.substr(0, eol);
        if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
        if (header != kHeader || eol == std::string_view::npos) return false;
        rest_.remove_prefix(eol + 1);

        Line line;
        for (;;) {
            if (!NextLine(line)) return false; // bad token, or cut short before "end"
            if (line.size() == 1 && IsWord(line, 0, "end")) {
                return std::all_of(rest_.begin(), rest_.end(),
                                   [](char c) { return IsSpace(c) || c == '\n'; });
            }
            if (IsWord(line, 0, "bitmap")) {
                if (line.size() != 3 || !AllQuoted(line, 1, 3)) return false;
                auto bitmap = std::make_shared<BitmapTex>();
                bitmap->SetName(FromUTF8(line[1].text));
                bitmap->fileName = FromUTF8(line[2].text);
                items.push_back(std::move(bitmap));
                continue;
            }
            std::shared_ptr<Mtl> mtl;
            if (!ParseMaterial(line, 0, mtl) || !mtl) return false;
            items.push_back(std::move(mtl));
        }
    }

private:
    // The next non-blank line; false at the end of the input or on a malformed token.
    bool NextLine(Line& line) {
        line.clear();
        while (!rest_.empty()) {
            const size_t eol = rest_.find('\n');
            const std::string_view text = rest_.substr(0, eol);
            rest_.remove_prefix(eol == std::string_view::npos ? rest_.size() : eol + 1);
            if (!Tokenize(text, line)) return false;
            if (!line.empty()) return true;
        }
        return false;
    }

    // line is a "standard", "multi" or, for slots, "empty" line; an empty slot gives nullptr.
    bool ParseMaterial(const Line& line, int depth, std::shared_ptr<Mtl>& out) {
        if (depth > 0 && line.size() == 1 && IsWord(line, 0, "empty")) {
            out = nullptr;
            return true;
        }
        if (depth > kMaxDepth) return false;
        if (IsWord(line, 0, "standard")) {
            if (line.size() != 5 || !line[1].quoted) return false;
            auto mtl = std::make_shared<Mtl>();
            mtl->SetName(FromUTF8(line[1].text));
            for (int i = 0; i < 3; ++i) {
                const Token& t = line[size_t(2 + i)];
                if (t.quoted || !ParseFloat(t.text, mtl->diffuse[i])) return false;
            }
            out = std::move(mtl);
            return true;
        }
        if (IsWord(line, 0, "multi")) {
            size_t count = 0;
            if (line.size() != 3 || !line[1].quoted || line[2].quoted || !ParseCount(line[2].text, count))
                return false;
            if (count > rest_.size() / kMinSlotBytes) return false; // cannot be there: do not allocate
            auto multi = std::make_shared<MultiMtl>();
            multi->SetName(FromUTF8(line[1].text));
            multi->SetNumSubMtls(int(count));
            Line slotLine;
            for (size_t i = 0; i < count; ++i) {
                std::shared_ptr<Mtl> sub;
                if (!NextLine(slotLine) || !ParseMaterial(slotLine, depth + 1, sub)) return false;
                multi->SetSubMtl(int(i), std::move(sub));
            }
            out = std::move(multi);
            return true;
        }
        return false;
    }

    std::string_view rest_;
};

} // namespace

bool LoadMaterialLib(const std::filesystem::path& path, MtlBaseLib& lib) {
    try {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec || size > kMaxFileSize) return false;
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string text(size_t(size), '\0');
        in.read(text.data(), std::streamsize(size));
        if (in.gcount() != std::streamsize(size)) return false;

        std::vector<std::shared_ptr<MtlBase>> items;
        if (!Parser(text).Parse(items)) return false;
        MtlBaseLib loaded;
        for (auto& item : items)
            loaded.AddMtl(std::move(item), false);
        lib = std::move(loaded);
        return true;
    } catch (...) {
        return false; // e.g. out of memory: the library stays as it was
    }
}

bool SaveMaterialLib(const std::filesystem::path& path, const MtlBaseLib& lib) {
    try {
        std::string text, error;
        return FormatLibrary(lib, text) && ReplaceFileWith(path, text, error);
    } catch (...) {
        return false;
    }
}

bool SaveMaterialLib(StagedFile& file, const MtlBaseLib& lib) {
    try {
        std::string text;
        if (!FormatLibrary(lib, text)) {
            file.fail(0);
            return false;
        }
        return file.write(text);
    } catch (...) {
        file.fail(0);
        return false;
    }
}
