/*
 * Turns parameter block values into JSON or text, and PARAM=VALUE assignments back into block
 * values. Reading walks the block's descriptor and picks a getter by the parameter's type, at time
 * 0. Writing goes the other way: the name selects a definition, the definition's type selects a
 * parser, and the parser checks the text before handing over a value. A bad assignment ends in a
 * UsageError. Node values depend on the object's validators, which have to be hooked up before
 * parsing starts.
 */
#include "apps/tscache/scene_params.h"

#include "apps/tscache/cli_common.h"
#include "host/assets.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "plugin/validators.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tscache {

using namespace TesselTools;

namespace {

using Json = nlohmann::ordered_json;

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// A combo item as a user types it: letters and digits, lower case ("Ping-Pong" -> "pingpong").
std::string ItemKey(std::string_view s) {
    // The combo's item and the typed text both go through here, so they match once cleaned:
    // "Per-sample" and "per sample" both give "persample".
    std::string r;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) r += char(std::tolower(static_cast<unsigned char>(c)));
    // The unit combo spells it "Milimeters"; the correct spelling is taken too.
    return r == "millimeters" ? "milimeters" : r;
}

// Lowers both sides to ignore case. The result points into desc and must not outlive it; null
// means that no name matched.
const ParamDef* FindByScriptName(const ParamBlockDesc2& desc, const std::string& name) {
    const std::string key = Lower(name);
    for (int i = 0; i < desc.Count(); ++i)
        if (Lower(Utf8(desc.GetParamDefByIndex(i).name)) == key) return &desc.GetParamDefByIndex(i);
    return nullptr;
}

// What a parameter's error says first: "parameter playStart: '1e9' ".
std::string Quoted(const ParamDef& def, const std::string& value) {
    return "parameter " + Utf8(def.name) + ": '" + value + "' ";
}

// A TYPE_BOOL shown as radio buttons is a numbered choice, so it is read and written as an
// integer, not as true or false.
bool IsCheckBox(const ParamDef& def) { return def.type == TYPE_BOOL && def.ui.control != ParamControl::Radio; }

std::string RangeText(double lo, double hi) {
    char a[32], b[32];
    return std::string(a, std::to_chars(a, a + sizeof a, lo).ptr) + ".." +
           std::string(b, std::to_chars(b, b + sizeof b, hi).ptr);
}

int ParseInt(const ParamDef& def, const std::string& value) {
    // Item text is tried before numbers, so an item spelled with digits wins over the index of the
    // same value; text that matches no item is parsed as an index below.
    if (def.ui.control == ParamControl::Combo)
        for (size_t i = 0; i < def.ui.items.size(); ++i)
            if (ItemKey(Utf8(def.ui.items[i])) == ItemKey(value)) return int(i);
    if (IsCheckBox(def)) {
        const std::string v = Lower(value);
        if (v == "true" || v == "on" || v == "yes") return 1;
        if (v == "false" || v == "off" || v == "no") return 0;
    }
    long long n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole text has to be consumed: "1e9" stops after the 1 and is refused, as are "+5" and a
    // number too large for long long.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size())
        throw UsageError(Quoted(def, value) + (IsCheckBox(def) ? "is not true or false" : "is not a whole number"));
    // Without a range of its own a check box takes 0 or 1 and other parameters the int32_t limits,
    // so the narrowing to int below loses nothing.
    const double lo = def.hasRange ? def.rangeMin : IsCheckBox(def) ? 0 : std::numeric_limits<int32_t>::min();
    const double hi = def.hasRange ? def.rangeMax : IsCheckBox(def) ? 1 : std::numeric_limits<int32_t>::max();
    if (double(n) < lo || double(n) > hi) throw UsageError(Quoted(def, value) + "is not in " + RangeText(lo, hi));
    return int(n);
}

float ParseFloat(const ParamDef& def, const std::string& value) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns "1e999" into infinity; isfinite refuses them, and
    // the end check refuses trailing text such as "1.5x".
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(v))
        throw UsageError(Quoted(def, value) + "is not a finite number");
    // Limits are compared as double before narrowing: with no range set, 1e39 is a finite double
    // but above float's maximum of about 3.4e38, so it is refused.
    const double lo = def.hasRange ? def.rangeMin : -double(std::numeric_limits<float>::max());
    const double hi = def.hasRange ? def.rangeMax : double(std::numeric_limits<float>::max());
    if (v < lo || v > hi) throw UsageError(Quoted(def, value) + "is not in " + RangeText(lo, hi));
    return float(v);
}

// A node of the scene that the parameter's validator accepts; null for an empty name.
INode* ParseNode(const ParamDef& def, const std::string& name, IParamBlock2& block, Interface& ip) {
    if (name.empty()) return nullptr;
    INode* node = ip.GetScene().GetINodeByName(FromUTF8(name));
    if (!node) throw UsageError(Quoted(def, name) + "names no node of the scene");
    if (!block.ValidateNode(def.id, node)) throw UsageError(Quoted(def, name) + "is a node the parameter does not take");
    return node;
}

void SetNodeList(const ParamDef& def, const std::string& value, IParamBlock2& block, Interface& ip) {
    // The old entries go first, because the validator would otherwise refuse a name that is kept
    // from the previous list.
    block.SetCount(def.id, 0);
    // The <= lets a trailing comma count as an empty name: in "A,B," from reaches 4, the text's
    // length, and the empty name throws, while in "A,B" from ends at 4, past the length of 3.
    for (size_t from = 0; !value.empty() && from <= value.size();) {
        const size_t comma = std::min(value.find(',', from), value.size());
        const std::string name = value.substr(from, comma - from);
        if (name.empty()) throw UsageError(Quoted(def, value) + "has an empty node name");
        // The validator refuses a node listed already, so each is checked against those before it.
        block.Append(def.id, ParseNode(def, name, block, ip));
        from = comma + 1;
    }
}

Json Value(const IParamBlock2& b, const ParamDef& def, int tab) {
    switch (def.type) {
    case TYPE_INT: return b.GetInt(def.id, 0, tab);
    case TYPE_BOOL: {
        const int v = b.GetInt(def.id, 0, tab);
        // A stored value other than 0 or 1 shows as it is.
        if (!IsCheckBox(def) || (v != 0 && v != 1)) return v;
        return v != 0;
    }
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_FLOAT_TAB: return JsonFloat(b.GetFloat(def.id, 0, tab));
    case TYPE_FILENAME: return Utf8(b.GetStr(def.id, 0, tab));
    case TYPE_INODE:
    case TYPE_INODE_TAB: {
        const INode* node = b.GetNode(def.id, 0, tab);
        return node ? Json(Utf8(node->GetName())) : Json(nullptr);
    }
    }
    return nullptr;
}

// A parameter's value: its one entry, or an array of a list's entries.
Json ParamJson(const IParamBlock2& block, const ParamDef& def) {
    if (!IsTabType(def.type)) return Value(block, def, 0);
    Json list = Json::array();
    for (int k = 0; k < block.Count(def.id); ++k) list.push_back(Value(block, def, k));
    return list;
}

} // namespace

Json ParamsJson(const IParamBlock2& block) {
    Json j = Json::object();
    const ParamBlockDesc2& desc = block.GetDesc();
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        j[Utf8(def.name)] = ParamJson(block, def);
    }
    return j;
}

Json AnimatedParamsJson(const IParamBlock2& block) {
    Json names = Json::array();
    const ParamBlockDesc2& desc = block.GetDesc();
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        if (!def.HasFlag(PF_ANIMATABLE)) continue;
        // List entries can have controllers of their own, so a list is checked entry by entry and
        // reported as name[0], name[1]; a single value is checked at index 0.
        const int count = IsTabType(def.type) ? block.Count(def.id) : 1;
        for (int k = 0; k < count; ++k)
            if (block.GetController(def.id, k))
                names.push_back(Utf8(def.name) + (IsTabType(def.type) ? "[" + std::to_string(k) + "]" : ""));
    }
    return names;
}

std::string ParamText(const IParamBlock2& block, const ParamDef& def) {
    // The replace handler puts a substitute character in place of invalid UTF-8, where dump's
    // default would throw.
    std::string text = ParamJson(block, def).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (def.ui.control == ParamControl::Combo) {
        const int v = block.GetInt(def.id);
        if (v >= 0 && size_t(v) < def.ui.items.size()) text += " (" + Utf8(def.ui.items[size_t(v)]) + ")";
    }
    return text;
}

void SetParam(tsCache_obj& obj, Interface& ip, const std::string& assignment) {
    // The first '=' splits the text, so a value may contain more of them: "a=b=c" sets a to "b=c".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError("'" + assignment + "' is not PARAM=VALUE (tscache scene info lists the parameters)");
    const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    IParamBlock2& block = obj.params();
    const ParamDef* def = FindByScriptName(block.GetDesc(), name);
    if (!def) throw UsageError("unknown parameter '" + name + "' (tscache scene info lists the parameters)");
    if (def->HasFlag(PF_NO_SCRIPT))
        throw UsageError("parameter " + Utf8(def->name) + " cannot be set by name: it follows the groups "
                         "(tscache scene groups sets them with their frames)");
    // The node validators are the object's while it is edited; they check nodes here too.
    const tsCacheParamHooks hooks(obj);
    // SetNodeList throws by itself, so set stays true for that case; the scalar cases carry the
    // block's refusal in it.
    bool set = true;
    switch (def->type) {
    case TYPE_INT:
    case TYPE_BOOL: set = block.SetValue(def->id, 0, ParseInt(*def, value)); break;
    case TYPE_FLOAT:
    case TYPE_WORLD: set = block.SetValue(def->id, 0, ParseFloat(*def, value)); break;
    case TYPE_FILENAME:
        set = block.SetValue(def->id, 0, value.empty() ? std::wstring() : WidePathText(GetFullFilePath(FromUTF8Path(value))));
        break;
    case TYPE_INODE: set = block.SetValue(def->id, 0, ParseNode(*def, value, block, ip)); break;
    case TYPE_INODE_TAB: SetNodeList(*def, value, block, ip); break;
    case TYPE_FLOAT_TAB: set = false; break;
    }
    if (!set) throw UsageError(Quoted(*def, value) + "was refused by the parameter block");
    if (def->id == pb_scaleUnitsFrom || def->id == pb_scaleUnitsTo) obj.updateUnitScale();
}

} // namespace tscache
