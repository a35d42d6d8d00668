/*
 * Gives Python a set of element numbers on top of the host's bit array. Numbers count from 1
 * outside and bits from 0 inside; Mark and Numbers make that shift in either direction. Operands
 * and constructor items pass through BitsFromPython, so a list of ints can stand to the right of
 * an operator just as a BitArray can. The operators return new objects, while add, discard and
 * clear change the array they are called on.
 */
#include "python/py_bitarray.h"
#include "python/py_common.h"

#include <pybind11/operators.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace tspy {

namespace {

// Above this an element number is not an element of any cache (the format counts in i32);
// refusing it keeps a stray number from sizing a huge array.
constexpr long long kMaxElementNumber = INT_MAX;

// Adds element k, growing the array when needed: on an empty array, k = 5 makes 5 bits and sets
// bit 4. The second argument of SetSize keeps the bits already set. Numbers below 1 are dropped
// silently, while those above the limit raise ValueError before the array is resized.
void Mark(BitArray& bits, long long k) {
    if (k < 1) return;
    if (k > kMaxElementNumber) throw py::value_error("element number " + std::to_string(k) + " is out of range");
    if (size_t(k) > bits.GetSize()) bits.SetSize(size_t(k), true);
    bits.Set(size_t(k - 1));
}

// A finished list rather than a live view, so a Python loop over the array is not disturbed when
// its body adds or discards numbers.
py::list Numbers(const BitArray& bits) {
    py::list out;
    bits.ForEachSet([&](size_t i) { out.append(i + 1); });
    return out;
}

} // namespace

BitArray BitsFromPython(const py::handle& value) {
    if (py::isinstance<PyBitArray>(value)) return value.cast<const PyBitArray&>().bits;
    // A str has __iter__ too, so it needs a test of its own; otherwise its characters would be
    // taken as items.
    if (py::isinstance<py::str>(value) || !py::hasattr(value, "__iter__"))
        throw py::type_error("expected a BitArray or an iterable of element numbers, got " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    BitArray bits;
    for (const py::handle item : value) {
        // Any integer (numpy's too) through __index__; a bool is no element number.
        if (py::isinstance<py::bool_>(item)) throw py::type_error("element numbers must be ints, got a bool");
        // PyNumber_Index returns a new reference, hence the steal. On failure, as for a float, it
        // returns null with the Python exception already set, and that exception is passed on.
        py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
        if (!index) throw py::error_already_set();
        Mark(bits, index.cast<long long>());
    }
    return bits;
}

void BindBitArray(py::module_& m) {
    py::class_<PyBitArray>(m, "BitArray",
                           "A set of element numbers counted from 1, as the script interface numbers elements.\n"
                           "BitArray(iterable=(), size=0): size is the bit count (grown to the highest number).")
        .def(py::init([](const py::object& items, long long size) {
                 PyBitArray b;
                 if (!items.is_none()) b.bits = BitsFromPython(items);
                 if (size < 0 || size > kMaxElementNumber) throw py::value_error("size is out of range");
                 // The size can only add room: BitArray([5], size=3) still has 5 bits.
                 if (size_t(size) > b.bits.GetSize()) b.bits.SetSize(size_t(size), true);
                 return b;
             }),
             py::arg("items") = py::tuple(), py::arg("size") = 0)
        .def_property_readonly("size", [](const PyBitArray& b) { return b.bits.GetSize(); },
                               "The bit count: the highest number the array can hold.")
        .def("__len__", [](const PyBitArray& b) { return b.bits.NumberSet(); })
        .def("__bool__", [](const PyBitArray& b) { return b.bits.AnyBitSet(); })
        .def("__contains__",
             [](const PyBitArray& b, const py::object& k) {
                 if (!py::isinstance<py::int_>(k)) return false;
                 const long long n = k.cast<long long>();
                 return n >= 1 && b.bits[size_t(n - 1)];
             })
        .def("__iter__", [](const PyBitArray& b) { return py::iter(Numbers(b.bits)); })
        .def("add", [](PyBitArray& b, long long k) { Mark(b.bits, k); }, "Adds element number k (from 1).")
        .def("discard",
             [](PyBitArray& b, long long k) {
                 if (k >= 1 && size_t(k) <= b.bits.GetSize()) b.bits.Clear(size_t(k - 1));
             })
        .def("clear", [](PyBitArray& b) { b.bits.ClearAll(); })
        .def("__eq__",
             [](const PyBitArray& b, const py::object& other) {
                 // Equal as sets: the bit counts may differ.
                 try {
                     const BitArray o = BitsFromPython(other);
                     // Compares the positions of the set bits, so {1, 3} in 3 bits and in 10 bits
                     // both give 0 and 2.
                     std::vector<size_t> x, y;
                     b.bits.ForEachSet([&](size_t i) { x.push_back(i); });
                     o.ForEachSet([&](size_t i) { y.push_back(i); });
                     return x == y;
                 } catch (const py::type_error&) {
                     return false;
                 }
             })
        .def("__or__",
             [](const PyBitArray& b, const py::object& other) {
                 PyBitArray r{b.bits};
                 BitArray o = BitsFromPython(other);
                 // Both sides are brought to one size before they are combined, so the shorter
                 // grows: 4 and 9 bits give 9.
                 const size_t n = std::max(r.bits.GetSize(), o.GetSize());
                 r.bits.SetSize(n, true);
                 o.SetSize(n, true);
                 r.bits |= o;
                 return r;
             })
        .def("__and__",
             [](const PyBitArray& b, const py::object& other) {
                 PyBitArray r{b.bits};
                 BitArray o = BitsFromPython(other);
                 // The result keeps the left side's size; numbers beyond it can't be in both sets.
                 o.SetSize(r.bits.GetSize(), true);
                 r.bits &= o;
                 return r;
             })
        .def("__sub__",
             [](const PyBitArray& b, const py::object& other) {
                 PyBitArray r{b.bits};
                 BitsFromPython(other).ForEachSet([&](size_t i) { r.bits.Clear(i); });
                 return r;
             })
        .def("__repr__",
             [](const PyBitArray& b) {
                 std::string s = "BitArray({";
                 bool first = true;
                 b.bits.ForEachSet([&](size_t i) {
                     if (!first) s += ", ";
                     s += std::to_string(i + 1);
                     first = false;
                 });
                 return s + "}, size=" + std::to_string(b.bits.GetSize()) + ")";
             })
        .attr("__hash__") = py::none();
}

} // namespace tspy
