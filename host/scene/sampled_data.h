#pragma once
// Animation given as data by another program: a transform and a mesh whose values are
// given at sample ticks. Between samples the values are blended linearly, entry by entry;
// at a sample tick they are the given values exactly, so a cache recorded at those ticks
// stores them unchanged. Both are saved with the scene, samples and all.

#include "host/anim/controller.h"
#include "host/scene/object.h"

#include <vector>

inline constexpr Class_ID SAMPLED_TRANSFORM_CLASS_ID{0x54535059, 0x53544d31};
inline constexpr Class_ID SAMPLED_MESH_CLASS_ID{0x54535059, 0x534d5348};

class SampledTransform : public Matrix3Controller {
public:
    SampledTransform() = default;
    // times ascend strictly; rows holds 12 floats (four rows of x, y, z) per sample.
    SampledTransform(std::vector<TimeValue> times, std::vector<float> rows)
        : times_(std::move(times)), rows_(std::move(rows)) {}
    Class_ID ClassID() const override { return SAMPLED_TRANSFORM_CLASS_ID; }
    Matrix3 GetValue(TimeValue t, Interval* valid = nullptr) const override;
    // Setting a value replaces the sample at t, or every sample when there is one.
    void SetValue(TimeValue t, const Matrix3& value) override;
    bool IsAnimated() const override { return times_.size() > 1; }
    // The ticks and the rows. Loading refuses ticks out of order and a row count that is
    // not 12 per tick.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    std::vector<TimeValue> times_;
    std::vector<float> rows_; // 12 per sample
};

class SampledMesh : public SimpleObject {
public:
    SampledMesh() = default;
    // positions: 3 floats per vertex of base per sample, or none for a mesh that keeps its shape.
    SampledMesh(Mesh base, std::vector<TimeValue> times, std::vector<float> positions);
    Class_ID ClassID() const override { return SAMPLED_MESH_CLASS_ID; }
    void BuildMesh(TimeValue t) override;
    // The base mesh, the ticks and the positions. Loading refuses ticks out of order and
    // positions that are not one set per tick of the mesh's vertex count.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    std::vector<TimeValue> times_;
    std::vector<float> positions_; // 3 per vertex per sample
};
