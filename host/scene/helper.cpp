/*
 * Stores a point helper's size, turning negatives and NaN into zero, and notifies dependents.
 */
#include "host/scene/helper.h"

void PointHelpObject::SetSize(float size) {
    size_ = size > 0.0f ? size : 0.0f;
    NotifyDependents(REFMSG_CHANGE, PART_DISPLAY);
}
