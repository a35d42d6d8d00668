#pragma once
// Class identity: what kind of thing a scene entity is. A superclass ID names the family
// (geometric object, light, material, float controller...), a Class_ID the class within it.
// Scene files store objects by the pair, and the class directory re-creates them from it.

#include <compare>
#include <cstdint>

using SClass_ID = uint32_t;

class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(uint32_t a, uint32_t b) : a_(a), b_(b) {}
    constexpr uint32_t PartA() const { return a_; }
    constexpr uint32_t PartB() const { return b_; }
    constexpr auto operator<=>(const Class_ID&) const = default;

private:
    uint32_t a_ = 0, b_ = 0;
};
