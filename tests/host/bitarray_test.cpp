/*
 * Checks that BitArray counts and reports only bits inside its current size, and that union,
 * intersection, equality and iteration hold on both sides of index 64.
 */
#include "host/bitarray.h"

#include <gtest/gtest.h>

TEST(BitArray, BitsPastTheSizeNeverCount) {
    BitArray b(70);
    b.SetAll();
    EXPECT_EQ(b.NumberSet(), 70u);
    b.SetSize(65, true); // shrinking keeps the leading bits and drops the rest
    EXPECT_EQ(b.NumberSet(), 65u);
    b.SetSize(130, true);
    EXPECT_EQ(b.NumberSet(), 65u);
    EXPECT_FALSE(b[129]);
    b.Set(500); // out of range: ignored
    EXPECT_FALSE(b[500]);
    // Without the second argument the old bits are dropped: 0 to 9 were set until here.
    b.SetSize(10);
    EXPECT_TRUE(b.IsEmpty());
}

TEST(BitArray, SetOperationsAndIteration) {
    BitArray a(100), b(100);
    for (size_t i : {0u, 63u, 64u, 99u}) a.Set(i);
    for (size_t i : {63u, 70u}) b.Set(i);
    BitArray u = a;
    u |= b;
    std::vector<size_t> seen;
    u.ForEachSet([&](size_t i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<size_t>{0, 63, 64, 70, 99}));
    // Only 63 is in both arrays.
    a &= b;
    EXPECT_EQ(a.NumberSet(), 1u);
    EXPECT_TRUE(a[63]);
    EXPECT_FALSE(a == b);
    b.Clear(70);
    EXPECT_TRUE(a == b);
}
