// The long commands: record, explode, reduce keys; and the registry report.

#include "cachefile/registry.h"
#include "explode/explode.h"
#include "host/anim/prs.h"
#include "host/scene/node.h"
#include "recording/record_cache.h"
#include "resources/strings.h"
#include "script/cache_fns.h"
#include "script/cache_report.h"
#include "script/script_support.h"

#include <cwctype>

namespace TesselTools {

namespace {

// A name that does not end in ".tsc" (in any case, after at least one character) gets it.
std::wstring WithCacheExtension(std::wstring name) {
    // The size must exceed 4 so that something stands before the extension: "run.TSC" stays as it
    // is, "run.bin" becomes "run.bin.tsc", and ".tsc" alone becomes ".tsc.tsc". Only the copied
    // tail is lowered, so a name that is kept keeps its case.
    if (name.size() > 4) {
        std::wstring tail = name.substr(name.size() - 4);
        for (wchar_t& c : tail) c = wchar_t(std::towlower(wint_t(c)));
        if (tail == L".tsc") return name;
    }
    return name + L".tsc";
}

// An argument left out leaves the optional empty, which stands for the object's own file; an empty
// string is not the same, as it becomes ".tsc". The front end is fetched on each call, so one
// installed later takes effect, and without one a default RecordFrontEnd is passed.
FPResult RecordFn(tsCache_obj& obj, const Args& a) {
    std::optional<std::wstring> file;
    if (!a[0].undefined()) file = WithCacheExtension(a[0].asString());
    const RecordFrontEnd* frontEnd = ScriptRecordFrontEnd();
    return FPResult::Value(FPValue::Bool(obj.record(file, true, frontEnd ? *frontEnd : RecordFrontEnd{})));
}

FPResult ExplodeFn(tsCache_obj& obj, const Args& a) {
    // The request starts from the object's own settings, and the lines below replace only what the
    // script's arguments cover. A field not set here therefore keeps the value explodeRequest()
    // gave it.
    ExplodeRequest r = obj.explodeRequest(); // what to explode into comes from the parameters
    r.start = a[0].asInterval().Start();
    r.end = a[0].asInterval().End();
    r.step = a[1].asInt();
    r.selectedOnly = a[2].asBool();
    r.reduceKeys = a[3].asBool();
    r.reduceStep = a[4].asInt();
    r.reduceThreshold = a[5].asFloat();
    r.sourceNode = a[6].undefined() ? nullptr : a[6].asNode();
    r.quiet = true; // the scene selection stays
    std::vector<INode*> nodes;
    // The script gets the list as ExplodeToObjects leaves it, so it is empty when nothing was
    // added.
    ExplodeToObjects(obj, r, nodes);
    return FPResult::Value(FPValue::Nodes(std::move(nodes)));
}

// A node's position, rotation and scale controllers, those it has.
void NodeControllers(INode* node, ControllerSet& out) {
    // A null node, or one whose transform controller is not a PRSController, adds nothing and is
    // no error. Collect still answers true for such a node.
    auto* prs = node ? dynamic_cast<PRSController*>(node->GetTMController()) : nullptr;
    if (!prs) return;
    for (Control* c : {static_cast<Control*>(prs->GetPositionController()),
                       static_cast<Control*>(prs->GetRotationController()),
                       static_cast<Control*>(prs->GetScaleController())})
        if (c) out.insert(c);
}

// False for a value that is neither a controller nor a node; offending names it.
bool Collect(const FPValue& v, bool inArray, ControllerSet& out, const FPValue*& offending) {
    // Cases that accept the value return true; those that refuse it break out to the common error
    // exit below. On a refusal, out may already hold controllers from earlier array items, so the
    // caller must not use it.
    switch (v.type()) {
    case FPType::Control:
        if (!v.asControl()) break;
        out.insert(v.asControl());
        return true;
    case FPType::Node:
        if (!v.asNode()) break;
        NodeControllers(v.asNode(), out);
        return true;
    // Null nodes in a list are skipped by NodeControllers, while a null node given as a single
    // value is refused above.
    case FPType::NodeList:
        for (INode* n : v.asNodes()) NodeControllers(n, out);
        return true;
    case FPType::Array:
        // Arrays may be nested one level only. For an array holding a node and a second array, the
        // node is collected, then the inner array is refused and named as the offending value.
        if (inArray) break;
        for (const FPValue& item : v.asArray())
            if (!Collect(item, true, out, offending)) return false;
        return true;
    default: break;
    }
    // The recursive call sets this for the item it refuses, and the outer call returns without
    // changing it, so the error names the item and not the whole array.
    offending = &v;
    return false;
}

FPResult ReduceKeysFn(tsCache_obj& obj, const Args& a) {
    ControllerSet controllers;
    const FPValue* offending = nullptr;
    // The whole argument is checked before ReduceKeys runs, so one bad item in an array means that
    // no key is touched. offending is set whenever Collect answers false, which makes the
    // dereference below valid.
    if (!Collect(a[0], false, controllers, offending))
        return FPResult::Error(StringText(IDS_ERROR_CONTROLLER_ARGUMENT) + FormatValue(*offending));
    return FPResult::Value(FPValue::Bool(ReduceKeys(obj, controllers, a[1].asInterval(), a[2].asInt(), a[3].asFloat())));
}

// The object serves only to reach the function: the report covers the whole registry, whichever
// object the script calls it on.
FPResult DebugPrintFn(tsCache_obj&, const Args&) {
    ScriptPrint(RegistryReport(CacheReaderRegistry::instance()));
    return FPResult::Void();
}

} // namespace

// The order of the parameters in each list sets the index its function reads. For explode,
// interval is a[0], stepSize a[1] and tsCacheNode a[6], so a parameter inserted in the middle
// shifts all later indices.
void AddCommandFunctions(FPInterfaceDesc& d) {
    d.AddFunction({kFnRecord, L"record", FPType::Bool,
                   {Keyword(L"fileName", FPType::Filename, FPValue(),
                            L"the cache file; \".tsc\" is added unless it ends so. Not given: the object's own file")},
                   L"Records the object's node list into a cache file, without message boxes. True on success.",
                   OnCacheObject(RecordFn)});
    // Defaults reach the function like given arguments, so ExplodeFn reads a[2] to a[5] without a
    // test. A default of plain FPValue() arrives as undefined and has to be tested first, as is
    // done for tsCacheNode.
    d.AddFunction({kFnExplode, L"explode", FPType::NodeList,
                   {Positional(L"interval", FPType::Interval, L"the ticks to explode, start and end"),
                    Positional(L"stepSize", FPType::Time, L"ticks between keys"),
                    Keyword(L"selectedOnly", FPType::Bool, FPValue::Bool(false), L"only the selected elements"),
                    Keyword(L"reduceKeys", FPType::Bool, FPValue::Bool(true), L"thin the new keys"),
                    Keyword(L"reduceStepSize", FPType::Time, FPValue::Time(0),
                            L"ticks between the reduction's test times; below 1 the explode step"),
                    Keyword(L"reduceThresh", FPType::Float, FPValue::Float(0.02f), L"the reduction's tolerance"),
                    Keyword(L"tsCacheNode", FPType::Node, FPValue(),
                            L"the node of this object to explode from; not given: the first one")},
                   L"Explodes the cache into scene objects with keyframed animation; answers the created nodes.",
                   OnCacheObject(ExplodeFn)});
    // The first parameter is declared as Value because it takes several types; Collect sorts them
    // and refuses the rest.
    d.AddFunction({kFnReduceKeys, L"reduceKeys", FPType::Bool,
                   {Positional(L"controller", FPType::Value,
                               L"a controller, a node (its position, rotation and scale), or an array of them"),
                    Positional(L"interval", FPType::Interval, L"the ticks to reduce, start and end"),
                    Positional(L"stepSize", FPType::Time, L"ticks between test times"),
                    Keyword(L"thresh", FPType::Float, FPValue::Float(0.02f), L"the tolerance")},
                   L"Removes the keys that the curves do not need within the tolerance. False when cancelled.",
                   OnCacheObject(ReduceKeysFn)});
    d.AddFunction({kFnDebugPrint, L"debugPrint", FPType::Void, {},
                   L"Prints every open cache file, its sizes and the nodes that play it, to the script listener.",
                   OnCacheObject(DebugPrintFn)});
}

} // namespace TesselTools
