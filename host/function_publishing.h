#pragma once
// Function publishing: how a plug-in shows its functions and properties to scripts.
//
// An interface descriptor names an interface (ID and name) and lists its functions and
// properties, each with an ID, a name, a result type and typed arguments; arguments with a
// default are keyword arguments and follow the positional ones. A script front end needs
// nothing else: it reads the table to bind every entry under its name (with its keywords,
// defaults and description), converts its own values into FPValues of the declared types
// and calls Invoke by ID. Results come back as FPValues, errors as the text the script
// raises; nothing here throws.
//
// A mixin interface works on the object it belongs to: the object is passed to Invoke, and
// the class descriptor answers the interface by its ID (ClassDesc::GetInterface).

#include "host/bitarray.h"
#include "host/time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class Control;
class INode;
class ReferenceTarget;

// Interfaces --------------------------------------------------------------------------------
class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(uint32_t a, uint32_t b) : a_(a), b_(b) {}
    constexpr uint32_t PartA() const { return a_; }
    constexpr uint32_t PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID&) const = default;

private:
    uint32_t a_ = 0, b_ = 0;
};

using FunctionID = int32_t;
inline constexpr FunctionID FP_NO_FUNCTION = -1;

// A mixin works on the object it is published by; a static interface on no object.
enum class FPInterfaceKind { Mixin, Static };

// Value types ---------------------------------------------------------------------------------
// The types of arguments, results and properties. Value stands for any value the function
// inspects itself; Indices is an argument that takes an array of element numbers (from 1)
// or a bit array.
enum class FPType {
    Void,     // no value: the result of a function that answers nothing
    Bool,
    Int,
    Float,
    String,
    Filename, // a string naming a file
    Name,     // a symbol (#holdOut): a string compared as the function says
    Time,     // ticks
    Interval, // ticks, start and end
    BitArray, // bits numbered from 1 in scripts: bit k is element k - 1
    Indices,  // argument only: an Array of Ints or a BitArray
    Node,
    NodeList, // an array of nodes
    Control,
    Array,    // an array of values of any types
    Value,    // whatever the function accepts or answers (see its description)
};

// The type's name as descriptions and error texts show it ("bool", "integer", ...).
const wchar_t* FPTypeName(FPType type);

// One script value. Undefined is a value of its own (an unset keyword argument, a void
// result). Nodes and controllers are borrowed from the scene.
class FPValue {
public:
    struct Undefined {
        bool operator==(const Undefined&) const = default;
    };
    using Array = std::vector<FPValue>;
    using Storage = std::variant<Undefined, bool, int32_t, float, std::wstring, Interval, BitArray,
                                 INode*, std::vector<INode*>, Control*, Array>;

    FPValue() = default; // undefined
    // Out of line: inlined, GCC 12 takes the recursive storage's destruction for a free of
    // memory never allocated (-Wfree-nonheap-object).
    FPValue(const FPValue&);
    FPValue(FPValue&&) noexcept;
    FPValue& operator=(const FPValue&);
    FPValue& operator=(FPValue&&) noexcept;
    ~FPValue();
    static FPValue Bool(bool v) { return {FPType::Bool, v}; }
    static FPValue Int(int32_t v) { return {FPType::Int, v}; }
    static FPValue Float(float v) { return {FPType::Float, v}; }
    static FPValue String(std::wstring v) { return {FPType::String, std::move(v)}; }
    static FPValue Filename(std::wstring v) { return {FPType::Filename, std::move(v)}; }
    static FPValue Name(std::wstring v) { return {FPType::Name, std::move(v)}; }
    static FPValue Time(TimeValue v) { return {FPType::Time, int32_t(v)}; }
    static FPValue IntervalValue(Interval v) { return {FPType::Interval, v}; }
    static FPValue Bits(BitArray v) { return {FPType::BitArray, std::move(v)}; }
    static FPValue Node(INode* v) { return {FPType::Node, v}; }
    static FPValue Nodes(std::vector<INode*> v) { return {FPType::NodeList, std::move(v)}; }
    static FPValue ControlValue(Control* v) { return {FPType::Control, v}; }
    static FPValue Items(Array v) { return {FPType::Array, std::move(v)}; }

    // Void for undefined; otherwise the type the value was made as (never Indices or Value).
    FPType type() const { return type_; }
    bool undefined() const { return std::holds_alternative<Undefined>(value_); }

    // The value as its own type; the caller checks type() first (a wrong type is a fault).
    bool asBool() const { return std::get<bool>(value_); }
    int32_t asInt() const { return std::get<int32_t>(value_); } // Int and Time
    float asFloat() const { return std::get<float>(value_); }
    const std::wstring& asString() const { return std::get<std::wstring>(value_); } // String, Filename, Name
    Interval asInterval() const { return std::get<Interval>(value_); }
    const BitArray& asBits() const { return std::get<BitArray>(value_); }
    INode* asNode() const { return std::get<INode*>(value_); }
    const std::vector<INode*>& asNodes() const { return std::get<std::vector<INode*>>(value_); }
    Control* asControl() const { return std::get<Control*>(value_); }
    const Array& asArray() const { return std::get<Array>(value_); }

    bool operator==(const FPValue&) const = default;

private:
    FPValue(FPType type, Storage value);

    FPType type_ = FPType::Void;
    Storage value_;
};

// A value as a script listener prints it: 3, 1.5, true, "text", #name, (interval 0 160),
// #{1..3, 5}, $'Box001', #(1, "a"), undefined. Error texts quote offending values this way.
std::wstring FormatValue(const FPValue& value);

// The answer of a call: a value, or the text of the error the script raises.
class FPResult {
public:
    static FPResult Value(FPValue v) { return FPResult(std::move(v), {}, false); }
    static FPResult Void() { return FPResult({}, {}, false); }
    static FPResult Error(std::wstring text) { return FPResult({}, std::move(text), true); }

    bool ok() const { return !failed_; }
    const FPValue& value() const { return value_; }
    const std::wstring& error() const { return error_; }

private:
    FPResult(FPValue v, std::wstring e, bool failed) : value_(std::move(v)), error_(std::move(e)), failed_(failed) {}
    FPValue value_;
    std::wstring error_;
    bool failed_;
};

// The table ------------------------------------------------------------------------------------
struct FPParamDef {
    std::wstring name;
    FPType type = FPType::Value;
    bool keyword = false;  // passed by name; then defaultValue applies when it is not given
    FPValue defaultValue;  // undefined unless the default is a value
    std::wstring description;
};

// Called with every argument in declaration order, each converted to its declared type
// (Indices arrive as an Array of Ints or a BitArray, Value as given, an unset keyword as its
// default). The object is the one the mixin belongs to.
using FPHandler = std::function<FPResult(ReferenceTarget& object, const std::vector<FPValue>& args)>;

struct FPFunctionDef {
    FunctionID id = FP_NO_FUNCTION;
    std::wstring name;
    FPType result = FPType::Void;
    std::vector<FPParamDef> params; // positional ones first, then the keywords
    std::wstring description;
    FPHandler handler;
};

// A property is read through its getter function (no arguments); without a setter it is
// read-only. Getter and setter are not listed among the functions.
struct FPPropertyDef {
    FunctionID getter = FP_NO_FUNCTION;
    FunctionID setter = FP_NO_FUNCTION;
    std::wstring name;
    FPType type = FPType::Value;
    std::wstring description;
    FPHandler get;
    FPHandler set; // empty without a setter; called with the one new value
};

// A call's arguments as a script gives them: positional ones in order, keywords by name.
struct FPArgs {
    std::vector<FPValue> positional;
    std::vector<std::pair<std::wstring, FPValue>> keywords;
};

class FPInterfaceDesc {
public:
    FPInterfaceDesc(Interface_ID id, std::wstring name, FPInterfaceKind kind);

    Interface_ID ID() const { return id_; }
    const std::wstring& Name() const { return name_; }
    FPInterfaceKind Kind() const { return kind_; }

    // Building the table. False, and nothing changes, when the ID (of any function, getter
    // or setter) or the name is taken, or a positional parameter follows a keyword one.
    bool AddFunction(FPFunctionDef def);
    bool AddProperty(FPPropertyDef def);

    // In the order they were added.
    const std::vector<FPFunctionDef>& Functions() const { return functions_; }
    const std::vector<FPPropertyDef>& Properties() const { return properties_; }
    // Null when there is none; names match exactly.
    const FPFunctionDef* FindFunction(FunctionID id) const;
    const FPFunctionDef* FindFunction(std::wstring_view name) const;
    const FPPropertyDef* FindProperty(FunctionID getterOrSetter) const;
    const FPPropertyDef* FindProperty(std::wstring_view name) const;

    // Calls the function, or the property's getter or setter, with ID id on object. The
    // host checks the call first, and its errors are the call's: an unknown ID, too few or
    // too many positional arguments, an unknown or repeated keyword, a value that does not
    // convert to its declared type (Int and Float convert into each other, an Int into a
    // Bool: true only when exactly 1, a Time from an Int, a Filename or Name from a String
    // and back, an Array of Nodes into a NodeList).
    FPResult Invoke(FunctionID id, ReferenceTarget& object, const FPArgs& args) const;
    // The same with every argument already in declaration order (defaults filled in).
    FPResult Invoke(FunctionID id, ReferenceTarget& object, const std::vector<FPValue>& args) const;

private:
    bool Taken(FunctionID id) const;

    Interface_ID id_;
    std::wstring name_;
    FPInterfaceKind kind_;
    std::vector<FPFunctionDef> functions_;
    std::vector<FPPropertyDef> properties_;
};

// A value converted to type as Invoke converts arguments; false when it does not convert.
bool ConvertValue(const FPValue& value, FPType type, FPValue& out);

// The script listener --------------------------------------------------------------------------
// Where scripts print (debugPrint reports go here). Without a sink the text is dropped; a
// front end installs one (a console, Python's stdout). An empty function removes it.
void SetScriptListener(std::function<void(std::wstring_view text)> sink);
void ScriptPrint(std::wstring_view text);
