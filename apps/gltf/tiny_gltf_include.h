#pragma once
// tinygltf's declarations, included here only: the header is not ours and is not held to
// our warning flags. The library itself comes prebuilt (TinyGLTF::TinyGLTF).

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

#include <tiny_gltf.h>

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
