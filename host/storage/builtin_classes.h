#pragma once
// The class descriptors of the host's own classes that scene files hold: the keyframe
// and TCB controllers, the PRS controller, triangle-mesh objects, the sampled transform
// and mesh given as data, point helpers, omni and target spot lights, standard and multi
// materials, bitmap maps and parameter blocks.
// Nodes are not among them: the scene makes its nodes itself.

class ClassDirectory;

// Registers every built-in descriptor (static objects) in dir; a descriptor already there
// is left alone.
void RegisterBuiltinClasses(ClassDirectory& dir);
