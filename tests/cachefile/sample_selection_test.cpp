/*
 * Checks how a play position is turned into a sample, a blend weight and the play-state flags.
 * Select packs one position and its range settings into the inputs of SelectSample and returns the
 * element state it fills in. One test compares that state with a table of worked results for
 * positions inside, before and after the range. The other sweeps extreme positions over
 * combinations of settings and checks only the bounds that a caller indexing samples relies on.
 */
#include "cachefile/sample_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TesselTools;

namespace {

constexpr int32_t kStep = 160;

// One row of the table: the inputs of a selection first, then the state it must give. inORT
// governs positions before the first sample and outORT those after the last, and reverse play does
// not swap them.
struct Case {
    const char* what;
    float samples; // position in samples
    // The cache then has last + 1 samples, so 0 means a single sample and -1 an empty cache.
    int32_t last;  // cacheNumSamples - 1
    int32_t inORT, outORT;
    bool reverse;
    // expected
    int32_t index;
    // Weight of the next sample in the blend, so index + fraction is the place shown: 2 and 0.5
    // stand for 2.5.
    float fraction;
    int32_t next; // checked only when interpolated
    // inPlayRange turns false where the element is hidden or the cache is empty; a looped or held
    // position outside the samples still counts as in range. notStarted depends on direction: it
    // belongs to the side before the samples in forward play and to the side after them in
    // reverse.
    bool inPlayRange, notStarted, interpolate;
};

ElementPlayState Select(const Case& c, bool interpolate = true) {
    PlaybackSettings st;
    st.inORT = c.inORT;
    st.outORT = c.outORT;
    st.reverse = c.reverse;
    st.interpolate = interpolate;
    ElementPlayState e;
    // Positions are in time units, not samples: 3.25 samples become 3.25 * 160 = 520.
    e.position = c.samples * float(kStep);
    SelectSample(e, st, SampleGrid{kStep, c.last + 1});
    return e;
}

TEST(SampleSelection, WorkedExamples) {
    // With last = 10 a loop repeats every 10 samples, so -13 + 20 shows 7, while ping-pong repeats
    // every 20, so -12.3 mirrors to 12.3 and then to 20 - 12.3 = 7.7. The ends are not symmetric:
    // hide drops the sample on which play ends, 10 in forward play and 0 in reverse, but keeps the
    // one on which it starts. Rows that do not blend carry 0 as next, which is not compared.
    const Case cases[] = {
        {"inside the range", 3.25f, 10, kOrtHold, kOrtHold, false, 3, 0.25f, 4, true, false, true},
        {"exactly on a sample", 4.0f, 10, kOrtHide, kOrtHide, false, 4, 0.0f, 0, true, false, false},
        {"loop after: 12.5 shows 2.5", 12.5f, 10, kOrtHold, kOrtLoop, false, 2, 0.5f, 3, true, false, true},
        {"loop on the last sample stays on it", 10.0f, 10, kOrtHold, kOrtLoop, false, 10, 0.0f, 0, true, false, false},
        {"loop just past the last sample", 10.5f, 10, kOrtHold, kOrtLoop, false, 0, 0.5f, 1, true, false, true},
        {"ping-pong: 12.3 shows 7.7", 12.3f, 10, kOrtHold, kOrtPingPong, false, 7, 0.7f, 8, true, false, true},
        {"ping-pong: 20 shows 0", 20.0f, 10, kOrtHold, kOrtPingPong, false, 0, 0.0f, 0, true, false, false},
        {"ping-pong towards the last sample", 9.5f, 10, kOrtHold, kOrtPingPong, false, 9, 0.5f, 10, true, false, true},
        {"hide after: just before the last", 9.5f, 10, kOrtHold, kOrtHide, false, 9, 0.5f, 10, true, false, true},
        {"hide after: gone on the last sample", 10.0f, 10, kOrtHold, kOrtHide, false, 10, 0.0f, 0, false, false, false},
        {"hide after: gone beyond", 11.5f, 10, kOrtHold, kOrtHide, false, 10, 0.0f, 0, false, false, false},
        {"hold after", 13.7f, 10, kOrtHold, kOrtHold, false, 10, 0.0f, 0, true, false, false},
        {"hold before", -3.5f, 10, kOrtHold, kOrtHold, false, 0, 0.0f, 0, true, true, false},
        {"hold just before the first", -0.25f, 10, kOrtHold, kOrtHold, false, 0, 0.0f, 0, true, false, false},
        {"hide before", -3.5f, 10, kOrtHide, kOrtHold, false, 0, 0.0f, 0, false, true, false},
        {"hide just before the first", -0.25f, 10, kOrtHide, kOrtHold, false, 0, 0.0f, 0, false, true, false},
        {"loop before: -0.25 shows 9.75", -0.25f, 10, kOrtLoop, kOrtHold, false, 9, 0.75f, 10, true, true, true},
        {"loop before, a whole cycle back", -9.75f, 10, kOrtLoop, kOrtHold, false, 0, 0.25f, 1, true, true, true},
        {"loop before, whole position -1 shows 9", -1.0f, 10, kOrtLoop, kOrtHold, false, 9, 0.0f, 0, true, true, false},
        {"loop before, whole position -13 shows 7", -13.0f, 10, kOrtLoop, kOrtHold, false, 7, 0.0f, 0, true, true, false},
        {"ping-pong before: -2.5 shows 2.5", -2.5f, 10, kOrtPingPong, kOrtHold, false, 2, 0.5f, 3, true, true, true},
        {"ping-pong before, mirrored twice", -12.3f, 10, kOrtPingPong, kOrtHold, false, 7, 0.7f, 8, true, true, true},
        // In reverse play the end of the range is where play starts.
        {"reverse, before the range", -3.5f, 10, kOrtHold, kOrtHold, true, 0, 0.0f, 0, true, false, false},
        {"reverse, after the range", 13.5f, 10, kOrtHold, kOrtHold, true, 10, 0.0f, 0, true, true, false},
        {"reverse, loop after", 12.5f, 10, kOrtHold, kOrtLoop, true, 2, 0.5f, 3, true, true, true},
        {"reverse, hide on the first sample", 0.0f, 10, kOrtHide, kOrtHold, true, 0, 0.0f, 0, false, false, false},
        {"reverse, last sample stays under hide", 10.0f, 10, kOrtHold, kOrtHide, true, 10, 0.0f, 0, true, false, false},
        {"reverse, hide just before the first", -0.25f, 10, kOrtHide, kOrtHold, true, 0, 0.0f, 0, false, false, false},
        // One sample: Loop and Ping-Pong cycles have no length.
        {"single sample, loop after", 3.5f, 0, kOrtHold, kOrtLoop, false, 0, 0.0f, 0, true, false, false},
        {"single sample, loop on it", 0.0f, 0, kOrtLoop, kOrtLoop, false, 0, 0.0f, 0, true, false, false},
        {"single sample, loop before", -2.0f, 0, kOrtLoop, kOrtHold, false, 0, 0.0f, 0, true, true, false},
        {"single sample, ping-pong after", 7.25f, 0, kOrtHold, kOrtPingPong, false, 0, 0.0f, 0, true, false, false},
        {"single sample, ping-pong before", -0.5f, 0, kOrtPingPong, kOrtHold, false, 0, 0.0f, 0, true, true, false},
        {"single sample, hold", 0.5f, 0, kOrtHold, kOrtHold, false, 0, 0.0f, 0, true, false, false},
        {"no samples, loop", 1.0f, -1, kOrtLoop, kOrtLoop, false, 0, 0.0f, 0, false, false, false},
        {"no samples, ping-pong", -1.0f, -1, kOrtPingPong, kOrtPingPong, false, 0, 0.0f, 0, false, false, false},
        {"no samples, hold", 0.0f, -1, kOrtHold, kOrtHold, false, 0, 0.0f, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ElementPlayState e = Select(c);
        EXPECT_EQ(e.sampleIndex, c.index);
        // Wrapping and mirroring round in float, so a fraction such as 0.7 from 20 - 12.3 cannot
        // be compared exactly.
        EXPECT_NEAR(e.sampleFraction, c.fraction, 1e-4f);
        EXPECT_EQ(e.inPlayRange, c.inPlayRange);
        EXPECT_EQ(e.notStarted, c.notStarted);
        EXPECT_EQ(e.interpolate, c.interpolate);
        if (c.interpolate) {
            EXPECT_EQ(e.nextSample, c.next);
        }
        // The interpolate setting only switches the blend off.
        const ElementPlayState flat = Select(c, false);
        EXPECT_FALSE(flat.interpolate);
        // Without blending the index is not rounded to the nearer sample: 9.5 stays on 9.
        EXPECT_EQ(flat.sampleIndex, e.sampleIndex);
    }
}

// Whatever the position and types, the selection names samples the cache has and a
// weight in [0, 1), and returns.
TEST(SampleSelection, StaysInRangeForAnyPosition) {
    // The values crowd the ends of the range and its cycles, where rounding can tip a result over:
    // -1e-9f plus a cycle of 1 is exactly 1.0f in float, which would break the weight's upper
    // bound. The huge and infinite ones do not fit an int32_t, and NaN fails every ordered
    // comparison.
    const float positions[] = {-1e30f, -12345.678f, -21.0f, -20.0f, -10.0f, -1.0f, -1e-9f, -0.0f, 0.0f, 1e-9f,
                               0.999999f, 9.999999f, 10.0f, 19.5f, 20.0f, 30.0f, 12345.5f, 1e30f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    // An empty cache is left out because its index is 0, which would exceed last = -1; the table
    // covers it.
    for (int32_t last : {0, 1, 2, 10}) {
        // The types run over plain integers, not the kOrt names, so the bounds must hold for
        // whatever number the settings carry.
        for (int32_t in = -1; in <= 4; ++in) {
            for (int32_t out = -1; out <= 4; ++out) {
                for (bool reverse : {false, true}) {
                    for (float p : positions) {
                        // Only the inputs matter here; the expected fields are filler that Select
                        // does not read.
                        const Case c{"", p, last, in, out, reverse, 0, 0, 0, false, false, false};
                        const ElementPlayState e = Select(c);
                        SCOPED_TRACE(testing::Message() << "last " << last << " in " << in << " out " << out
                                                        << " reverse " << reverse << " at " << p);
                        EXPECT_GE(e.sampleIndex, 0);
                        EXPECT_LE(e.sampleIndex, last);
                        EXPECT_GE(e.sampleFraction, 0.0f);
                        EXPECT_LT(e.sampleFraction, 1.0f);
                        if (e.interpolate) {
                            EXPECT_GE(e.nextSample, 0);
                            EXPECT_LE(e.nextSample, last);
                            // A blend needs a weight above 0, since at exactly 0 the sample at
                            // sampleIndex is already the whole result.
                            EXPECT_GT(e.sampleFraction, 0.0f);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
