#pragma once
// tesselcache.BitArray: the host's bit array seen as a set of element numbers counted from 1
// (bit k stands for element k - 1), as scripts number elements.

#include "host/bitarray.h"

#include <pybind11/pybind11.h>

namespace tspy {

struct PyBitArray {
    BitArray bits;
};

// Bits from a BitArray, or from any iterable of ints k (k < 1 ignored; the array grows to k
// bits). Raises TypeError for anything else.
BitArray BitsFromPython(const pybind11::handle& value);

} // namespace tspy
