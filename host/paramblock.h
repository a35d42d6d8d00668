#pragma once
// Parameter blocks: a static descriptor lists the parameters of a class (ID, internal
// name, type, default, range, flags, the control that shows it in which rollout, texts);
// every object gets its own block holding the values by parameter ID.
//
// A block is a reference target. It borrows the nodes its node parameters hold (a deleted
// node empties its entry) and holds the controllers of its animatable parameters. Every
// change of a value, and every change a referenced node or controller sends, notifies the
// block's dependents with REFMSG_CHANGE, and LastNotifyParamID tells which parameter it was.

#include "host/anim/controller.h"
#include "host/reference.h"
#include "host/time.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ClassDesc;
class INode;
class IParamBlock2;

using ParamID = int16_t;
using BlockID = int16_t;

enum ParamType {
    TYPE_INT,
    TYPE_FLOAT,
    TYPE_BOOL,      // an int; holds whatever int it is given (some hold 0..3)
    TYPE_WORLD,     // a float in scene units
    TYPE_FILENAME,  // a string naming an asset
    TYPE_INODE,     // a scene node
    TYPE_INODE_TAB, // a list of scene nodes
    TYPE_FLOAT_TAB, // a list of floats
};
bool IsTabType(ParamType type);
bool IsIntType(ParamType type);   // int, bool
bool IsFloatType(ParamType type); // float, world, float list

// Parameter flags.
inline constexpr uint32_t PF_RESET = 1u << 0;         // R: a new object starts at the default
inline constexpr uint32_t PF_ANIMATABLE = 1u << 1;    // A: may be driven by a controller
inline constexpr uint32_t PF_VARIABLE_SIZE = 1u << 2; // V: a list whose size changes
inline constexpr uint32_t PF_NO_SCRIPT = 1u << 3;     // S: scripts cannot assign it
inline constexpr uint32_t PF_COMPUTED_NAME = 1u << 4; // N: entry names come from the accessor

// Hooks a class installs on parameters.
class PBValidator {
public:
    virtual ~PBValidator() = default;
    // Whether node may become the value of the parameter (node pickers and scripts ask).
    virtual bool Validate(INode* node) = 0;
};

class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    // The display name of entry tabIndex of parameter id of block.
    virtual std::wstring GetLocalName(IParamBlock2* block, ParamID id, int tabIndex) = 0;
};

enum class ParamControl { None, Spinner, Combo, CheckBox, CheckButton, Radio, PickNodeButton };

// Where and how the automatic user interface shows a parameter.
struct ParamUI {
    int map = -1; // rollout (parameter map) index, -1: not shown
    ParamControl control = ParamControl::None;
    // Spinner: edit, spin. Combo, check box, check button, pick button: one. Radio: one
    // per button.
    std::vector<int> controlIDs;
    std::vector<std::wstring> items; // combo item texts
    std::vector<int> radioValues;    // the value each radio button stands for
    float spinnerScale = 0.0f;       // 0: automatic
    std::wstring prompt;             // pick-node button prompt
};

struct ParamDef {
    ParamID id = 0;
    std::wstring name; // internal (script) name
    ParamType type = TYPE_INT;
    uint32_t flags = 0;
    double defaultValue = 0.0;  // numeric types
    std::wstring defaultString; // file names
    bool hasRange = false;
    double rangeMin = 0.0, rangeMax = 0.0;
    ParamUI ui;
    std::wstring localName; // display name; empty: none
    std::wstring toolTip;   // empty: none
    std::vector<ParamID> enables; // a check box enabling the controls of these parameters
    int assetType = 0;            // file names: the asset manager's type
    PBValidator* validator = nullptr;
    PBAccessor* accessor = nullptr;

    bool HasFlag(uint32_t f) const { return (flags & f) != 0; }

    // Fluent setters for building descriptors.
    ParamDef& Default(double v) { return defaultValue = v, *this; }
    ParamDef& Default(std::wstring s) { return defaultString = std::move(s), *this; }
    ParamDef& Range(double lo, double hi) { return hasRange = true, rangeMin = lo, rangeMax = hi, *this; }
    ParamDef& Spinner(int map, int editID, int spinID, float scale = 0.0f);
    ParamDef& Combo(int map, int controlID, std::vector<std::wstring> items);
    ParamDef& CheckBox(int map, int controlID);
    ParamDef& CheckButton(int map, int controlID);
    ParamDef& Radio(int map, std::vector<int> ids, std::vector<int> values);
    ParamDef& PickNode(int map, int controlID, std::wstring prompt);
    ParamDef& LocalName(std::wstring s) { return localName = std::move(s), *this; }
    ParamDef& ToolTip(std::wstring s) { return toolTip = std::move(s), *this; }
    ParamDef& Enables(std::vector<ParamID> ids) { return enables = std::move(ids), *this; }
    ParamDef& AssetType(int t) { return assetType = t, *this; }
};

// A rollout of the automatic user interface.
struct ParamMapDesc {
    int dialogID = 0;
    std::wstring title;
    bool initiallyOpen = true;
};

// The static description of a block. It must outlive every block made from it.
class ParamBlockDesc2 {
public:
    ParamBlockDesc2(BlockID id, std::wstring internalName, int version = 0)
        : id_(id), name_(std::move(internalName)), version_(version) {}

    BlockID ID() const { return id_; }
    const std::wstring& InternalName() const { return name_; }
    int Version() const { return version_; }

    // Appends a parameter (parameters keep the order they are added in). The reference
    // is valid until the next AddParam. Throws std::logic_error for a duplicate ID.
    ParamDef& AddParam(ParamID id, std::wstring name, ParamType type, uint32_t flags = 0);
    void AddMap(int dialogID, std::wstring title, bool initiallyOpen = true);

    int Count() const { return int(params_.size()); }
    const ParamDef& GetParamDefByIndex(int index) const { return params_[size_t(index)]; }
    // null for an unknown ID or name.
    const ParamDef* GetParamDef(ParamID id) const;
    const ParamDef* FindByName(std::wstring_view name) const;
    int IDtoIndex(ParamID id) const; // -1 unknown
    ParamID IndextoID(int index) const;
    const std::vector<ParamMapDesc>& Maps() const { return maps_; }

    // Hooks; the descriptor does not own them. null removes. False for an unknown ID.
    bool SetValidator(ParamID id, PBValidator* v);
    bool SetAccessor(ParamID id, PBAccessor* a);

    // The class whose objects own blocks of this description (ClassDesc::AddParamBlockDesc
    // sets it); a block is saved under that class's identity and this block ID.
    ClassDesc* GetClassDesc() const { return classDesc_; }
    void SetClassDesc(ClassDesc* cd) { classDesc_ = cd; }

private:
    ParamDef* Find(ParamID id);

    ClassDesc* classDesc_ = nullptr;
    BlockID id_;
    std::wstring name_;
    int version_;
    std::vector<ParamDef> params_;
    std::vector<int> indexOfID_; // by parameter ID, -1 for none: blocks look their parameters up by ID
    std::vector<ParamMapDesc> maps_;
};

// Our own identity for parameter blocks in scene files.
inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;
inline constexpr Class_ID PARAMBLOCK2_CLASS_ID{0x50424C32, 0};

class IParamBlock2 : public ReferenceTarget {
public:
    // A block with every parameter at its default; lists start empty.
    explicit IParamBlock2(const ParamBlockDesc2& desc);
    ~IParamBlock2() override;
    // A block to load into: it has no parameters until Load finds its descriptor through
    // the owner class stored with it.
    static std::shared_ptr<IParamBlock2> CreateForLoading();
    // A block of the same description holding the same values, referenced by no one: the
    // same nodes (borrowed again) and a clone of every controller. A controller that cannot
    // clone is left out; its value at time 0 becomes the entry's constant.
    std::shared_ptr<IParamBlock2> Clone() const;

    Class_ID ClassID() const override { return PARAMBLOCK2_CLASS_ID; }
    SClass_ID SuperClassID() const override { return PARAMETER_BLOCK2_CLASS_ID; }
    // The owner class identity and block ID, then the values by parameter ID and type: an
    // int, float, string or reference slot per entry (nodes borrowed, controllers held).
    IOResult Save(ISave* isave) override;
    // Rebinds the block to the descriptor of the stored owner class and block ID (an
    // error when the class directory has none) and takes the stored values of the
    // parameters that the descriptor still has with the same type; the rest keep their
    // defaults. After the references are restored, every stored node and controller slot
    // must hold a target of its kind.
    IOResult Load(ILoad* iload) override;

    const ParamBlockDesc2& GetDesc() const { return *desc_; }
    // The maker that references this block first (its object), or null.
    ReferenceTarget* GetOwner() const;

    // Reading. tabIndex picks the entry of a list and is ignored otherwise. Reading the
    // wrong type, an unknown ID or a missing entry gives 0, empty or null. Animatable
    // values with a controller are the controller's value at t (an int parameter rounds it).
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    INode* GetNode(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    std::wstring GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0) const;

    // Writing. Numbers go to int, bool, float and world parameters (converted), strings to
    // file names, nodes to node parameters. A parameter shown by a spinner is clamped to
    // its range. With a controller the value goes to the controller at t. False, and no
    // change, for an unknown ID, the wrong type or a missing entry.
    bool SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, double v, int tabIndex = 0) { return SetValue(id, t, float(v), tabIndex); }
    bool SetValue(ParamID id, TimeValue t, const std::wstring& s, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, INode* node, int tabIndex = 0);

    // Lists (node lists and float lists); other parameters have one entry.
    int Count(ParamID id) const;
    // New entries are empty nodes or the default value; dropped entries release their
    // node and controller.
    bool SetCount(ParamID id, int n);
    // Appends one entry; answers the new count, or -1 when the parameter is no list of
    // that kind.
    int Append(ParamID id, INode* node);
    int Append(ParamID id, float v);
    bool Insert(ParamID id, int at, INode* node);
    bool Insert(ParamID id, int at, float v);
    bool Delete(ParamID id, int start, int num);

    // Controllers of animatable parameters (each float list entry may have its own).
    // null removes the controller; the constant value set before it comes back.
    // False for a parameter that is not animatable or a missing entry.
    bool SetController(ParamID id, int tabIndex, std::shared_ptr<FloatController> c);
    FloatController* GetController(ParamID id, int tabIndex = 0) const;

    // The parameter (and entry) of the latest change notification; -1 before any.
    ParamID LastNotifyParamID(int* tabIndex = nullptr) const;
    // Off: edits still happen but send no notification and leave LastNotifyParamID alone.
    void EnableNotifications(bool on) { notify_ = on; }
    bool NotificationsEnabled() const { return notify_; }

    // The parameter's validator on node (true when it has none).
    bool ValidateNode(ParamID id, INode* node) const;
    // The display name of a parameter's entry: the accessor's for a parameter with
    // computed names, else the descriptor's local name.
    std::wstring GetLocalName(ParamID id, int tabIndex = 0) const;

protected:
    RefResult NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID part) override;

private:
    struct Entry {
        int i = 0;
        float f = 0.0f;
        std::wstring s;
        INode* node = nullptr;
        int nodeRef = -1; // reference slot of node
        FloatController* ctrl = nullptr;
        int ctrlRef = -1; // reference slot of ctrl
    };
    // A block is made for every object and for every one loaded: its single entries live in
    // place, only lists take storage of their own.
    struct Param {
        int index = 0;     // of its definition in the descriptor, and of this in params_
        bool list = false; // a list parameter: its entries are tab
        Entry one;         // the entry of a parameter that is no list
        std::vector<Entry> tab;
        std::span<Entry> entries() { return list ? std::span<Entry>(tab) : std::span<Entry>(&one, 1); }
        std::span<const Entry> entries() const {
            return list ? std::span<const Entry>(tab) : std::span<const Entry>(&one, 1);
        }
    };

    const ParamDef& Def(const Param& p) const;
    const Param* FindParam(ParamID id) const;
    Param* FindParam(ParamID id);
    // The entry (the only one of a parameter that is no list); def receives its definition.
    const Entry* FindEntry(ParamID id, int tabIndex, const ParamDef** def) const;
    Entry* FindEntry(ParamID id, int tabIndex, const ParamDef** def);
    Entry DefaultEntry(const ParamDef& def) const;
    bool SetNumber(ParamID id, TimeValue t, double v, int tabIndex);
    bool SetEntryNode(Entry& e, INode* node);
    bool InsertEntry(ParamID id, int at, ParamType type, INode* node, float v);
    int FreeSlot() const;
    void ReleaseEntry(Entry& e);
    void Changed(ParamID id, int tabIndex);
    void Bind(const ParamBlockDesc2& desc);
    IOResult LoadDesc(ILoad* iload);
    // The IDs the stored parameters of a block used, to refuse one stored twice: by index
    // for those the descriptor has, in a short list for the rest (a block of another build).
    struct StoredIDs {
        std::vector<bool> known;
        std::vector<uint16_t> unknown;
    };
    IOResult LoadParam(ILoad* iload, StoredIDs& seen);
    IOResult LoadEntry(ILoad* iload, const ParamDef& def, Entry& e) const;
    IOResult BindLoadedSlots(ILoad* iload);

    const ParamBlockDesc2* desc_;
    std::vector<Param> params_;
    ParamID lastID_ = -1;
    int lastTab_ = -1;
    bool notify_ = true;
};
