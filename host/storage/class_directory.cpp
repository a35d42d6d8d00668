/*
 * Keeps plain pointers in vectors, in the order they were added, and searches them front to back,
 * so a lookup takes time in proportion to their number and the first match wins.
 */
#include "host/storage/class_directory.h"

#include <algorithm>

void ClassDesc::AddParamBlockDesc(ParamBlockDesc2& desc) {
    // Duplicates are told by address, not by ID: of two blocks with the same ID, both stay and the
    // lookup by ID finds the one added first.
    if (std::find(blocks_.begin(), blocks_.end(), &desc) == blocks_.end()) blocks_.push_back(&desc);
    desc.SetClassDesc(this);
}

ParamBlockDesc2* ClassDesc::GetParamBlockDesc(int i) const {
    return i >= 0 && size_t(i) < blocks_.size() ? blocks_[size_t(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc::GetParamBlockDescByID(BlockID id) const {
    for (ParamBlockDesc2* d : blocks_)
        if (d->ID() == id) return d;
    return nullptr;
}

bool ClassDesc::AddInterface(FPInterfaceDesc& desc) {
    if (GetInterface(desc.ID())) return false;
    interfaces_.push_back(&desc);
    return true;
}

FPInterfaceDesc* ClassDesc::GetInterfaceAt(int i) const {
    return i >= 0 && size_t(i) < interfaces_.size() ? interfaces_[size_t(i)] : nullptr;
}

FPInterfaceDesc* ClassDesc::GetInterface(Interface_ID id) const {
    for (FPInterfaceDesc* d : interfaces_)
        if (d->ID() == id) return d;
    return nullptr;
}

bool ClassDirectory::Register(ClassDesc* desc) {
    // The null test comes first because the arguments of Find already read desc.
    if (!desc || Find(desc->SuperClassID(), desc->ClassID())) return false;
    descs_.push_back(desc);
    return true;
}

bool ClassDirectory::Unregister(const ClassDesc* desc) {
    const auto it = std::find(descs_.begin(), descs_.end(), desc);
    if (it == descs_.end()) return false;
    descs_.erase(it);
    return true;
}

ClassDesc* ClassDirectory::Find(SClass_ID superClassID, Class_ID classID) const {
    for (ClassDesc* d : descs_)
        if (d->SuperClassID() == superClassID && d->ClassID() == classID) return d;
    return nullptr;
}
