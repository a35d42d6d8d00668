// Script values: their printed form and the conversions a call applies to its arguments.

#include "host/function_publishing.h"

#include "host/scene/node.h"

#include <cmath>
#include <cwchar>

// The type is kept beside the storage because several types share one alternative: Int and Time
// are both int32_t, and String, Filename and Name are all wstring. Equality compares the type as
// well, so Int 5 and Time 5 differ.
FPValue::FPValue(FPType type, Storage value) : type_(type), value_(std::move(value)) {}
FPValue::FPValue(const FPValue&) = default;
FPValue::FPValue(FPValue&&) noexcept = default;
FPValue& FPValue::operator=(const FPValue&) = default;
FPValue& FPValue::operator=(FPValue&&) noexcept = default;
FPValue::~FPValue() = default;

const wchar_t* FPTypeName(FPType type) {
    switch (type) {
    case FPType::Void: return L"void";
    case FPType::Bool: return L"bool";
    case FPType::Int: return L"integer";
    case FPType::Float: return L"float";
    case FPType::String: return L"string";
    case FPType::Filename: return L"filename";
    case FPType::Name: return L"name";
    case FPType::Time: return L"time";
    case FPType::Interval: return L"interval";
    case FPType::BitArray: return L"bitArray";
    case FPType::Indices: return L"indices";
    case FPType::Node: return L"node";
    case FPType::NodeList: return L"node array";
    case FPType::Control: return L"controller";
    case FPType::Array: return L"array";
    case FPType::Value: return L"value";
    }
    return L"value";
}

namespace {

std::wstring Number(const wchar_t* format, double v) {
    wchar_t buf[64];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06 and the text stays far
    // below 64 characters.
    std::swprintf(buf, 64, format, v);
    return buf;
}

std::wstring Ticks(TimeValue t) { return std::to_wstring(t) + L"t"; }

std::wstring NodeText(const INode* node) { return node ? L"$'" + node->GetName() + L"'" : L"undefined"; }

// Runs of set bits as a..b, 1-based.
std::wstring BitsText(const BitArray& bits) {
    std::wstring out = L"#{";
    // The start of -1 means no run is open. The last bit begins at -2 so that bit 0 doesn't look
    // like the continuation of a run; with -1 it would, and no run would open.
    long runStart = -1, last = -2;
    auto flush = [&] {
        if (runStart < 0) return;
        if (out.size() > 2) out += L", ";
        out += std::to_wstring(runStart + 1);
        if (last > runStart) out += L".." + std::to_wstring(last + 1);
    };
    // A run is written only when a gap shows that it has ended, which needs the bits in ascending
    // order. Bits 0, 1 and 5 give #{1..2, 6}.
    bits.ForEachSet([&](size_t i) {
        const long k = long(i);
        if (k != last + 1) {
            flush();
            runStart = k;
        }
        last = k;
    });
    // No gap follows the last run, so it is written here; with no bits set this does nothing and
    // the text is #{}.
    flush();
    return out + L"}";
}

template <class T, class F> std::wstring ListText(const std::vector<T>& items, F&& text) {
    std::wstring out = L"#(";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? L", " : L"") + text(items[i]);
    return out + L")";
}

// A float or integer value as a number; false for anything else.
bool AsNumber(const FPValue& v, double& out) {
    switch (v.type()) {
    // A double holds every 32-bit integer exactly, so an Int passes through AsInt32 unchanged. A
    // Bool is not a number here and converts into neither Int nor Float.
    case FPType::Int:
    case FPType::Time: out = v.asInt(); return true;
    case FPType::Float: out = v.asFloat(); return true;
    default: return false;
    }
}

// Truncated towards zero; false when the number is not finite or leaves the 32-bit range.
bool AsInt32(const FPValue& v, int32_t& out) {
    double d = 0;
    // The range is tested before the cast, since casting a double outside it is undefined. 2.9
    // gives 2 and -2.9 gives -2, while 2147483648 is refused.
    if (!AsNumber(v, d) || !std::isfinite(d) || d < -2147483648.0 || d >= 2147483648.0) return false;
    out = int32_t(d);
    return true;
}

bool IsText(const FPValue& v) {
    return v.type() == FPType::String || v.type() == FPType::Filename || v.type() == FPType::Name;
}

bool ToIndices(const FPValue& v, FPValue& out) {
    if (v.type() == FPType::BitArray) return out = v, true;
    if (v.type() != FPType::Array) return false;
    FPValue::Array ints;
    ints.reserve(v.asArray().size());
    // One item that isn't a number refuses the whole array, and out is written only after the last
    // one. Floats are truncated, and zero or negative numbers pass through for the caller to
    // judge.
    for (const FPValue& item : v.asArray()) {
        int32_t k = 0;
        if (!AsInt32(item, k)) return false;
        ints.push_back(FPValue::Int(k));
    }
    out = FPValue::Items(std::move(ints));
    return true;
}

bool ToNodes(const FPValue& v, FPValue& out) {
    if (v.type() == FPType::NodeList) return out = v, true;
    if (v.type() != FPType::Array) return false;
    std::vector<INode*> nodes;
    for (const FPValue& item : v.asArray()) {
        // Only the type is tested, so a null node stays in the list as a null pointer. An empty
        // array becomes an empty list.
        if (item.type() != FPType::Node) return false;
        nodes.push_back(item.asNode());
    }
    out = FPValue::Nodes(std::move(nodes));
    return true;
}

bool ToInterval(const FPValue& v, FPValue& out) {
    if (v.type() == FPType::Interval) return out = v, true;
    int32_t s = 0, e = 0;
    // The size is tested before either item is read. The order of start and end is not checked
    // here.
    if (v.type() != FPType::Array || v.asArray().size() != 2 || !AsInt32(v.asArray()[0], s) ||
        !AsInt32(v.asArray()[1], e))
        return false;
    out = FPValue::IntervalValue(Interval(s, e));
    return true;
}

// Array items from 1 mark bits from 0; items below 1 mark nothing.
bool ToBits(const FPValue& v, FPValue& out) {
    if (v.type() == FPType::BitArray) return out = v, true;
    FPValue ints;
    // A bit array has already returned above, so success here means that ints holds an Array and
    // asArray below can't fail.
    if (!ToIndices(v, ints)) return false;
    BitArray bits;
    for (const FPValue& item : ints.asArray())
        if (item.asInt() >= 1) {
            // Item k needs k bits because it marks bit k - 1. #(3, 1) sizes the array to 3 and
            // sets bits 2 and 0; a repeated item sets the same bit again.
            if (bits.GetSize() < size_t(item.asInt())) bits.SetSize(size_t(item.asInt()), true);
            bits.Set(size_t(item.asInt() - 1));
        }
    out = FPValue::Bits(std::move(bits));
    return true;
}

} // namespace

std::wstring FormatValue(const FPValue& v) {
    switch (v.type()) {
    case FPType::Void: return L"undefined";
    case FPType::Bool: return v.asBool() ? L"true" : L"false";
    case FPType::Int: return std::to_wstring(v.asInt());
    case FPType::Float: return Number(L"%g", v.asFloat());
    case FPType::String:
    case FPType::Filename: return L"\"" + v.asString() + L"\"";
    case FPType::Name: return L"#" + v.asString();
    // Times carry a t suffix, also inside intervals: 0 to 160 prints as (interval 0t 160t).
    case FPType::Time: return Ticks(v.asInt());
    case FPType::Interval:
        return L"(interval " + Ticks(v.asInterval().Start()) + L" " + Ticks(v.asInterval().End()) + L")";
    case FPType::BitArray: return BitsText(v.asBits());
    case FPType::Node: return NodeText(v.asNode());
    case FPType::NodeList: return ListText(v.asNodes(), NodeText);
    case FPType::Control: return v.asControl() ? L"Controller" : L"undefined";
    // Nested arrays come back through this function, so each level prints its own #( ).
    case FPType::Array: return ListText(v.asArray(), FormatValue);
    default: return L"undefined";
    }
}

// On failure out keeps what it held, as each branch assigns it only once the conversion has
// succeeded.
bool ConvertValue(const FPValue& v, FPType type, FPValue& out) {
    int32_t i = 0;
    double d = 0;
    switch (type) {
    // Accepts even undefined, which the other types refuse.
    case FPType::Value: return out = v, true;
    case FPType::Void: return false;
    case FPType::Bool:
        // Of the numbers only Int converts: 1 is true, 0 and 2 are false, and a Float or a Time is
        // refused.
        if (v.type() == FPType::Bool) return out = v, true;
        // A number counts as true only when it is exactly 1, as the host's booleans do.
        if (v.type() == FPType::Int) return out = FPValue::Bool(v.asInt() == 1), true;
        return false;
    case FPType::Int:
        if (!AsInt32(v, i)) return false;
        return out = FPValue::Int(i), true;
    case FPType::Time:
        if (!AsInt32(v, i)) return false;
        return out = FPValue::Time(i), true;
    case FPType::Float:
        if (!AsNumber(v, d)) return false;
        // Large integers lose their last digits in a float: 16777217 becomes 16777216.
        return out = FPValue::Float(float(d)), true;
    case FPType::String:
        if (!IsText(v)) return false;
        return out = FPValue::String(v.asString()), true;
    case FPType::Filename:
        if (!IsText(v)) return false;
        return out = FPValue::Filename(v.asString()), true;
    case FPType::Name:
        if (!IsText(v)) return false;
        return out = FPValue::Name(v.asString()), true;
    case FPType::Interval: return ToInterval(v, out);
    case FPType::BitArray: return ToBits(v, out);
    case FPType::Indices: return ToIndices(v, out);
    case FPType::Node:
        if (v.type() != FPType::Node) return false;
        return out = v, true;
    case FPType::NodeList: return ToNodes(v, out);
    case FPType::Control:
        if (v.type() != FPType::Control) return false;
        return out = v, true;
    case FPType::Array:
        if (v.type() == FPType::Array) return out = v, true;
        // The reverse of ToNodes: each node is wrapped as a value of its own, with the order kept.
        if (v.type() != FPType::NodeList) return false;
        {
            FPValue::Array items;
            for (INode* n : v.asNodes()) items.push_back(FPValue::Node(n));
            out = FPValue::Items(std::move(items));
        }
        return true;
    }
    return false;
}

namespace {
std::function<void(std::wstring_view)>& ListenerSink() {
    // A local static is built on first use, so a sink can be installed even while other globals
    // are still being initialised.
    static std::function<void(std::wstring_view)> sink;
    return sink;
}
} // namespace

void SetScriptListener(std::function<void(std::wstring_view text)> sink) { ListenerSink() = std::move(sink); }

void ScriptPrint(std::wstring_view text) {
    // Calling an empty std::function throws, so the sink is tested first.
    if (ListenerSink()) ListenerSink()(text);
}
