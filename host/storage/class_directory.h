#pragma once
// Class descriptors and the directory that finds them by class identity.
//
// Every class a scene file can hold has a descriptor: its identity, its names, and Create,
// which makes a new object of the class. The scene loader reads a class identity from the
// file, finds the descriptor here and asks it for an object to load into. The host's own
// classes are registered by RegisterBuiltinClasses; a plug-in module registers its own.

#include "host/class_id.h"
#include "host/function_publishing.h"
#include "host/paramblock.h"

#include <memory>
#include <vector>

class ReferenceTarget;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;

    // Whether users may create objects of the class (it shows in the create panel).
    virtual bool IsPublic() const = 0;
    // Whether an object of the class may be created now. Default: yes.
    virtual bool OkToCreate() const { return true; }
    // A new object of the class. With loading, a scene load fills it next, so the object
    // skips what only a new object does (taking defaults from the scene, say). Null when
    // the class cannot make one.
    virtual std::shared_ptr<ReferenceTarget> Create(bool loading = false) = 0;
    virtual const wchar_t* ClassName() const = 0;
    virtual SClass_ID SuperClassID() const = 0;
    virtual Class_ID ClassID() const = 0;
    virtual const wchar_t* Category() const = 0;
    // The name scripts know the class by. Default: the class name.
    virtual const wchar_t* InternalName() const { return ClassName(); }

    // Parameter block descriptors of the class (not owned; they must outlive the
    // descriptor's registration). Adding one makes this descriptor its class, which is how
    // a loaded block finds its descriptor again.
    void AddParamBlockDesc(ParamBlockDesc2& desc);
    int NumParamBlockDescs() const { return int(blocks_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const;
    // null for an unknown block ID.
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;

    // Function-publishing interfaces of the class (not owned; they must outlive the
    // descriptor). False, and nothing changes, when one of the same ID is there already.
    bool AddInterface(FPInterfaceDesc& desc);
    int NumInterfaces() const { return int(interfaces_.size()); }
    // null for an index out of range or an unknown ID.
    FPInterfaceDesc* GetInterfaceAt(int i) const;
    FPInterfaceDesc* GetInterface(Interface_ID id) const;

private:
    std::vector<ParamBlockDesc2*> blocks_;
    std::vector<FPInterfaceDesc*> interfaces_;
};

class ClassDirectory {
public:
    // Adds desc (not owned: it must outlive its registration). False, and nothing changes,
    // for null or when a class of the same identity is registered already.
    bool Register(ClassDesc* desc);
    // False when desc is not registered.
    bool Unregister(const ClassDesc* desc);
    // The descriptor of a class identity, or null.
    ClassDesc* Find(SClass_ID superClassID, Class_ID classID) const;
    // Descriptors in registration order.
    int Count() const { return int(descs_.size()); }
    ClassDesc* Get(int i) const { return descs_[size_t(i)]; }

private:
    std::vector<ClassDesc*> descs_;
};
