/*
 * Stores an object's parameter values in descriptor order and reports edits to the block's
 * dependents. The descriptor turns a parameter ID into an index, FindParam and FindEntry follow it
 * to the value, and the readers and writers then check the type. An entry holds a node or
 * controller twice, as a raw pointer and as a reference slot, and SetEntryNode, SetController and
 * ReleaseEntry keep the two in step. Direct edits end in Changed, which records the parameter
 * before it notifies. Changes that start in a referenced node or controller arrive through
 * NotifyRefChanged, which finds the entry holding the sender and records that instead.
 */
#include "host/paramblock.h"

#include "host/scene/node.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

bool IsTabType(ParamType type) { return type == TYPE_INODE_TAB || type == TYPE_FLOAT_TAB; }
bool IsIntType(ParamType type) { return type == TYPE_INT || type == TYPE_BOOL; }
// A float list counts as a float type, so GetFloat and SetNumber work on its entries one at a
// time.
bool IsFloatType(ParamType type) { return type == TYPE_FLOAT || type == TYPE_WORLD || type == TYPE_FLOAT_TAB; }

namespace {
bool IsNodeType(ParamType type) { return type == TYPE_INODE || type == TYPE_INODE_TAB; }
bool IsNumeric(ParamType type) { return IsIntType(type) || IsFloatType(type); }

int RoundToInt(double v) {
    // Mostly whole numbers already (every default of every block bound): no rounding call.
    if (v >= -2147483648.0 && v <= 2147483647.0) {
        // The range test above must come first, because casting a double outside the range of int
        // is undefined. A value such as 2.5 fails the comparison below and goes to lround, which
        // rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        const int i = int(v);
        if (double(i) == v) return i;
    }
    return int(std::lround(v));
}
} // namespace

// ParamDef --------------------------------------------------------------------------------

ParamDef& ParamDef::Spinner(int map, int editID, int spinID, float scale) {
    // The limits are not set here but by Range; SetNumber clamps when a parameter has both a range
    // and a spinner.
    ui.map = map, ui.control = ParamControl::Spinner, ui.controlIDs = {editID, spinID}, ui.spinnerScale = scale;
    return *this;
}

ParamDef& ParamDef::Combo(int map, int controlID, std::vector<std::wstring> comboItems) {
    ui.map = map, ui.control = ParamControl::Combo, ui.controlIDs = {controlID}, ui.items = std::move(comboItems);
    return *this;
}

ParamDef& ParamDef::CheckBox(int map, int controlID) {
    ui.map = map, ui.control = ParamControl::CheckBox, ui.controlIDs = {controlID};
    return *this;
}

ParamDef& ParamDef::CheckButton(int map, int controlID) {
    ui.map = map, ui.control = ParamControl::CheckButton, ui.controlIDs = {controlID};
    return *this;
}

// The two lists are paired by position: values[i] belongs to the button ids[i].
ParamDef& ParamDef::Radio(int map, std::vector<int> ids, std::vector<int> values) {
    ui.map = map, ui.control = ParamControl::Radio, ui.controlIDs = std::move(ids), ui.radioValues = std::move(values);
    return *this;
}

ParamDef& ParamDef::PickNode(int map, int controlID, std::wstring pickPrompt) {
    ui.map = map, ui.control = ParamControl::PickNodeButton, ui.controlIDs = {controlID}, ui.prompt = std::move(pickPrompt);
    return *this;
}

// ParamBlockDesc2 ---------------------------------------------------------------------------

ParamDef& ParamBlockDesc2::AddParam(ParamID id, std::wstring name, ParamType type, uint32_t flags) {
    if (Find(id)) throw std::logic_error("parameter block: duplicate parameter ID");
    if (id >= 0) {
        // Grows the table to reach this ID and fills the gap with -1. Adding ID 5 first gives six
        // places, -1 in 0 to 4 and index 0 in the last. The index is taken before the definition
        // is appended, when the size still equals the new position.
        if (size_t(id) >= indexOfID_.size()) indexOfID_.resize(size_t(id) + 1, -1);
        indexOfID_[size_t(id)] = int(params_.size());
    }
    ParamDef& def = params_.emplace_back();
    def.id = id, def.name = std::move(name), def.type = type, def.flags = flags;
    return def;
}

void ParamBlockDesc2::AddMap(int dialogID, std::wstring title, bool initiallyOpen) {
    maps_.push_back({dialogID, std::move(title), initiallyOpen});
}

ParamDef* ParamBlockDesc2::Find(ParamID id) {
    const int i = IDtoIndex(id);
    return i >= 0 ? &params_[size_t(i)] : nullptr;
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const { return const_cast<ParamBlockDesc2*>(this)->Find(id); }

// Compares names exactly and answers the first match; AddParam checks IDs for duplicates but not
// names.
const ParamDef* ParamBlockDesc2::FindByName(std::wstring_view name) const {
    for (const ParamDef& d : params_)
        if (d.name == name) return &d;
    return nullptr;
}

int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    return id >= 0 && size_t(id) < indexOfID_.size() ? indexOfID_[size_t(id)] : -1;
}

ParamID ParamBlockDesc2::IndextoID(int index) const {
    return index >= 0 && size_t(index) < params_.size() ? params_[size_t(index)].id : ParamID(-1);
}

// The hook sits in the shared descriptor, so it takes effect for every block made from it.
bool ParamBlockDesc2::SetValidator(ParamID id, PBValidator* v) {
    ParamDef* d = Find(id);
    if (d) d->validator = v;
    return d != nullptr;
}

bool ParamBlockDesc2::SetAccessor(ParamID id, PBAccessor* a) {
    ParamDef* d = Find(id);
    if (d) d->accessor = a;
    return d != nullptr;
}

// IParamBlock2 ------------------------------------------------------------------------------

IParamBlock2::IParamBlock2(const ParamBlockDesc2& desc) : desc_(&desc) { Bind(desc); }

IParamBlock2::~IParamBlock2() = default;

// Drops the default parameters the constructor made and rebuilds each from this block. Slot
// numbers are not copied, since they count references of this block; the copy takes slots of its
// own for nodes and controllers.
std::shared_ptr<IParamBlock2> IParamBlock2::Clone() const {
    auto copy = std::make_shared<IParamBlock2>(*desc_);
    copy->params_.clear();
    for (const Param& p : params_) {
        Param q;
        q.index = p.index;
        q.list = p.list;
        for (const Entry& e : p.entries()) {
            Entry f;
            f.i = e.i, f.f = e.f, f.s = e.s;
            copy->SetEntryNode(f, e.node);
            std::shared_ptr<Control> ctrl = e.ctrl ? e.ctrl->Clone() : nullptr;
            // A clone that is not a FloatController is treated like no clone at all, and the entry
            // falls back to a constant below.
            auto floatCtrl = std::dynamic_pointer_cast<FloatController>(ctrl);
            if (floatCtrl) {
                f.ctrlRef = copy->FreeSlot();
                // The raw pointer must be taken before the next line moves floatCtrl away and
                // leaves it null.
                f.ctrl = floatCtrl.get();
                copy->SetReference(f.ctrlRef, std::shared_ptr<ReferenceTarget>(std::move(floatCtrl)));
            } else if (e.ctrl) {
                const float v = e.ctrl->GetValue(0);
                // Both fields are filled so that an int and a float parameter each find their
                // value: 2.6 is kept as f = 2.6 and i = 3.
                f.f = v, f.i = RoundToInt(v);
            }
            if (q.list) q.tab.push_back(std::move(f));
            else q.one = std::move(f);
        }
        copy->params_.push_back(std::move(q));
    }
    copy->notify_ = notify_;
    return copy;
}

ReferenceTarget* IParamBlock2::GetOwner() const {
    const std::vector<ReferenceTarget*> deps = GetDependents();
    return deps.empty() ? nullptr : deps.front();
}

const ParamDef& IParamBlock2::Def(const Param& p) const { return desc_->GetParamDefByIndex(p.index); }

IParamBlock2::Entry IParamBlock2::DefaultEntry(const ParamDef& def) const {
    Entry e;
    // Both number fields are set whatever the type, and the getters pick theirs by type. A default
    // of 2.5 becomes i = 3 and f = 2.5.
    e.i = RoundToInt(def.defaultValue);
    e.f = float(def.defaultValue);
    if (def.type == TYPE_FILENAME) e.s = def.defaultString;
    return e;
}

const IParamBlock2::Param* IParamBlock2::FindParam(ParamID id) const {
    // Parameters lie in descriptor order.
    const int i = desc_->IDtoIndex(id);
    // The size test covers a block that holds fewer parameters than its descriptor lists.
    return i >= 0 && size_t(i) < params_.size() ? &params_[size_t(i)] : nullptr;
}

IParamBlock2::Param* IParamBlock2::FindParam(ParamID id) {
    return const_cast<Param*>(static_cast<const IParamBlock2*>(this)->FindParam(id));
}

IParamBlock2::Entry* IParamBlock2::FindEntry(ParamID id, int tabIndex, const ParamDef** def) {
    Param* p = FindParam(id);
    if (!p) return nullptr;
    // The definition is handed out before the list index is checked, so it stays null just for an
    // unknown ID. Callers test the entry first and read the definition after that.
    if (def) *def = &Def(*p);
    if (!p->list) return &p->one;
    return tabIndex >= 0 && size_t(tabIndex) < p->tab.size() ? &p->tab[size_t(tabIndex)] : nullptr;
}

const IParamBlock2::Entry* IParamBlock2::FindEntry(ParamID id, int tabIndex, const ParamDef** def) const {
    return const_cast<IParamBlock2*>(this)->FindEntry(id, tabIndex, def);
}

// Reading -------------------------------------------------------------------------------------

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) const {
    const ParamDef* def = nullptr;
    const Entry* e = FindEntry(id, tabIndex, &def);
    if (!e || !IsIntType(def->type)) return 0;
    return e->ctrl ? RoundToInt(e->ctrl->GetValue(t)) : e->i;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) const {
    const ParamDef* def = nullptr;
    const Entry* e = FindEntry(id, tabIndex, &def);
    if (!e || !IsFloatType(def->type)) return 0.0f;
    return e->ctrl ? e->ctrl->GetValue(t) : e->f;
}

INode* IParamBlock2::GetNode(ParamID id, TimeValue, int tabIndex) const {
    const ParamDef* def = nullptr;
    const Entry* e = FindEntry(id, tabIndex, &def);
    return e && IsNodeType(def->type) ? e->node : nullptr;
}

std::wstring IParamBlock2::GetStr(ParamID id, TimeValue, int tabIndex) const {
    const ParamDef* def = nullptr;
    const Entry* e = FindEntry(id, tabIndex, &def);
    return e && def->type == TYPE_FILENAME ? e->s : std::wstring();
}

// Writing -------------------------------------------------------------------------------------

bool IParamBlock2::SetNumber(ParamID id, TimeValue t, double v, int tabIndex) {
    const ParamDef* def = nullptr;
    Entry* e = FindEntry(id, tabIndex, &def);
    if (!e || !IsNumeric(def->type)) return false;
    // Spinners never let a value outside the range through.
    if (def->hasRange && def->ui.control == ParamControl::Spinner) v = std::clamp(v, def->rangeMin, def->rangeMax);
    // Rounding follows the clamp and precedes the controller, so a controller on an int parameter
    // also receives a whole number. With a spinner range of 0 to 10, 12.7 becomes 10 and 3.6
    // becomes 4.
    if (IsIntType(def->type)) v = double(RoundToInt(v));
    if (e->ctrl) {
        // The controller's own change notification reaches the dependents through this
        // block (NotifyRefChanged), naming this parameter.
        e->ctrl->SetValue(t, float(v));
        // The entry's constant is left alone, which is why it comes back when the controller is
        // removed. Calling Changed here as well would report the same edit twice.
        return true;
    }
    if (IsIntType(def->type)) {
        e->i = int(v);
    } else {
        e->f = float(v);
    }
    Changed(id, tabIndex);
    return true;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) { return SetNumber(id, t, double(v), tabIndex); }

bool IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) { return SetNumber(id, t, double(v), tabIndex); }

bool IParamBlock2::SetValue(ParamID id, TimeValue, const std::wstring& s, int tabIndex) {
    const ParamDef* def = nullptr;
    Entry* e = FindEntry(id, tabIndex, &def);
    if (!e || def->type != TYPE_FILENAME) return false;
    e->s = s;
    Changed(id, tabIndex);
    return true;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue, INode* node, int tabIndex) {
    const ParamDef* def = nullptr;
    Entry* e = FindEntry(id, tabIndex, &def);
    if (!e || !IsNodeType(def->type)) return false;
    // A refused node leaves the entry as it was and sends nothing. Setting the node already held
    // succeeds and still notifies.
    if (!SetEntryNode(*e, node)) return false;
    Changed(id, tabIndex);
    return true;
}

// Answers the lowest empty slot, or one past the last when all are taken: with slots 0 and 2 in
// use it gives 1. Filling gaps leaves the slot numbers stored in other entries valid.
int IParamBlock2::FreeSlot() const {
    for (int i = 0; i < NumRefs(); ++i)
        if (!GetReference(i)) return i;
    return NumRefs();
}

// Sets or clears the entry's node together with its reference. An entry that already has a slot
// reuses it, and the entry's fields change after the reference is accepted, so a refusal leaves
// both halves agreeing. It does not notify; callers do that.
bool IParamBlock2::SetEntryNode(Entry& e, INode* node) {
    if (node == e.node) return true;
    if (node) {
        const int slot = e.nodeRef >= 0 ? e.nodeRef : FreeSlot();
        // Refused when node depends on this block (it shows the block's owner, say).
        if (SetReference(slot, static_cast<ReferenceTarget*>(node)) != REF_SUCCEED) return false;
        e.nodeRef = slot;
    } else if (e.nodeRef >= 0) {
        DeleteReference(e.nodeRef);
        e.nodeRef = -1;
    }
    e.node = node;
    return true;
}

// Must run before an entry is erased from a list: the entry holds the slot numbers, and without
// them its references could not be dropped. Sends no change message of its own.
void IParamBlock2::ReleaseEntry(Entry& e) {
    SetEntryNode(e, nullptr);
    if (e.ctrlRef >= 0) DeleteReference(e.ctrlRef);
    e.ctrl = nullptr;
    e.ctrlRef = -1;
}

void IParamBlock2::Changed(ParamID id, int tabIndex) {
    if (!notify_) return;
    // Recorded before the message goes out, because a dependent may ask LastNotifyParamID while
    // handling it.
    lastID_ = id;
    lastTab_ = tabIndex;
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
}

// Lists ----------------------------------------------------------------------------------------

int IParamBlock2::Count(ParamID id) const {
    const Param* p = FindParam(id);
    // A parameter that is no list counts as 1, since entries() then spans its single entry; an
    // unknown ID gives 0.
    return p ? int(p->entries().size()) : 0;
}

bool IParamBlock2::SetCount(ParamID id, int n) {
    Param* p = FindParam(id);
    if (!p || !IsTabType(Def(*p).type) || n < 0) return false;
    while (p->tab.size() > size_t(n)) {
        ReleaseEntry(p->tab.back());
        p->tab.pop_back();
    }
    while (p->tab.size() < size_t(n)) p->tab.push_back(DefaultEntry(Def(*p)));
    // Index -1 reports the list as a whole. The message goes out even when the size was already n.
    Changed(id, -1);
    return true;
}

bool IParamBlock2::InsertEntry(ParamID id, int at, ParamType type, INode* node, float v) {
    Param* p = FindParam(id);
    if (!p || Def(*p).type != type || at < 0 || size_t(at) > p->tab.size()) return false;
    Entry e = DefaultEntry(Def(*p));
    e.f = v;
    // The reference is taken before the list changes, so a refused node leaves the list untouched.
    // Entries that shift on insertion carry their slot numbers with them, and the references need
    // no renumbering.
    if (!SetEntryNode(e, node)) return false;
    p->tab.insert(p->tab.begin() + at, std::move(e));
    Changed(id, at);
    return true;
}

int IParamBlock2::Append(ParamID id, INode* node) {
    return InsertEntry(id, Count(id), TYPE_INODE_TAB, node, 0.0f) ? Count(id) : -1;
}

int IParamBlock2::Append(ParamID id, float v) {
    return InsertEntry(id, Count(id), TYPE_FLOAT_TAB, nullptr, v) ? Count(id) : -1;
}

bool IParamBlock2::Insert(ParamID id, int at, INode* node) { return InsertEntry(id, at, TYPE_INODE_TAB, node, 0.0f); }

bool IParamBlock2::Insert(ParamID id, int at, float v) { return InsertEntry(id, at, TYPE_FLOAT_TAB, nullptr, v); }

bool IParamBlock2::Delete(ParamID id, int start, int num) {
    Param* p = FindParam(id);
    // The sum is made in size_t, where two large ints cannot overflow as they would in int.
    if (!p || !IsTabType(Def(*p).type) || start < 0 || num < 0 || size_t(start) + size_t(num) > p->tab.size())
        return false;
    // With start 1 and num 2, entries 1 and 2 give up their references here, and the old entry 3
    // then becomes entry 1.
    for (int i = start; i < start + num; ++i) ReleaseEntry(p->tab[size_t(i)]);
    p->tab.erase(p->tab.begin() + start, p->tab.begin() + start + num);
    Changed(id, start);
    return true;
}

// Controllers -------------------------------------------------------------------------------

bool IParamBlock2::SetController(ParamID id, int tabIndex, std::shared_ptr<FloatController> c) {
    const ParamDef* def = nullptr;
    Entry* e = FindEntry(id, tabIndex, &def);
    if (!e || !def->HasFlag(PF_ANIMATABLE) || !IsNumeric(def->type)) return false;
    // Also covers null on an entry without a controller, so the removal branch below is reached
    // with a real slot to delete.
    if (c.get() == e->ctrl) return true;
    FloatController* raw = c.get();
    if (raw) {
        const int slot = e->ctrlRef >= 0 ? e->ctrlRef : FreeSlot();
        // On refusal the entry keeps its former pointer and slot. The raw pointer was saved above
        // because c is moved from here.
        if (SetReference(slot, std::shared_ptr<ReferenceTarget>(std::move(c))) != REF_SUCCEED) return false;
        e->ctrlRef = slot;
    } else {
        DeleteReference(e->ctrlRef);
        e->ctrlRef = -1;
    }
    e->ctrl = raw;
    Changed(id, tabIndex);
    return true;
}

FloatController* IParamBlock2::GetController(ParamID id, int tabIndex) const {
    const Entry* e = FindEntry(id, tabIndex, nullptr);
    return e ? e->ctrl : nullptr;
}

ParamID IParamBlock2::LastNotifyParamID(int* tabIndex) const {
    if (tabIndex) *tabIndex = lastTab_;
    return lastID_;
}

// Hooks --------------------------------------------------------------------------------------

bool IParamBlock2::ValidateNode(ParamID id, INode* node) const {
    const ParamDef* def = desc_->GetParamDef(id);
    if (!def) return false;
    // This is a question for the caller to ask; SetValue stores a node without consulting the
    // validator.
    return def->validator ? def->validator->Validate(node) : true;
}

std::wstring IParamBlock2::GetLocalName(ParamID id, int tabIndex) const {
    const ParamDef* def = desc_->GetParamDef(id);
    if (!def) return {};
    // The flag alone is not enough: without an accessor the descriptor's local name is used.
    if (def->HasFlag(PF_COMPUTED_NAME) && def->accessor)
        return def->accessor->GetLocalName(const_cast<IParamBlock2*>(this), id, tabIndex);
    return def->localName;
}

// Notifications from the nodes and controllers the block references ----------------------------

RefResult IParamBlock2::NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID) {
    if (message == REFMSG_TARGET_DELETED) {
        // The slots are already empty; drop the entries, then tell the owner once per
        // parameter (after the sweep: its handler may edit this block).
        std::vector<std::pair<ParamID, int>> changed;
        for (Param& p : params_) {
            bool hit = false;
            for (size_t i = 0; i < p.entries().size(); ++i) {
                Entry& e = p.entries()[i];
                if (e.node != target && e.ctrl != target) continue;
                if (e.node == target) e.node = nullptr, e.nodeRef = -1;
                if (e.ctrl == target) e.ctrl = nullptr, e.ctrlRef = -1;
                // Reports the first hit of each parameter. If a list holds A, B, A and A is
                // deleted, entries 0 and 2 are emptied, the list keeps its three places, and index
                // 0 is reported once.
                if (!hit) changed.emplace_back(Def(p).id, IsTabType(Def(p).type) ? int(i) : 0);
                hit = true;
            }
        }
        for (const auto& [id, tab] : changed) Changed(id, tab);
        return REF_STOP;
    }
    // The first entry holding the sender names the change, so a node used by two parameters is
    // reported under the one earlier in the descriptor.
    for (const Param& p : params_) {
        for (size_t i = 0; i < p.entries().size(); ++i) {
            const Entry& e = p.entries()[i];
            if (e.node != target && e.ctrl != target) continue;
            if (!notify_) return REF_STOP;
            lastID_ = Def(p).id;
            lastTab_ = IsTabType(Def(p).type) ? int(i) : 0;
            return REF_SUCCEED;
        }
    }
    // A sender found in no entry is still passed on, but the recorded parameter stays as it was.
    return notify_ ? REF_SUCCEED : REF_STOP;
}
