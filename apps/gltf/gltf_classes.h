#pragma once
// The class descriptors of what a glTF import puts into a scene and a scene file can hold,
// so that an imported scene saves and loads again. The host knows nothing of glTF, so a
// program that imports glTF or loads scenes saved after an import registers these with its
// interface's class directory.
//
// Registered: the imported transform controller. Not yet: the deforming mesh object
// (morphs and skins), whose skin reads other nodes' controllers through the import's rig.

class ClassDirectory;

namespace tsgltf {

// Registers every descriptor (static objects) in dir; one already there is left alone.
void RegisterGltfClasses(ClassDirectory& dir);

} // namespace tsgltf
