#pragma once
// What the panel writes about the cache: the computed status, the progress bar's place in
// the Status field, the File Info fields and the lines of the node and group lists.

#include "groups/element_group.h"
#include "rollouts/rollout_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IParamBlock2;
class INode;

namespace TesselTools {

class tsCacheReader;

// "No cache file." without a path; the reader's error when it failed; "F:%s, M:%s" with
// the total and loaded memory when the total is above 0; else "File not found.".
std::wstring ComputedStatus(bool hasPath, tsCacheReader* reader);
// The bar over done / total of width, full height; no bar unless both counters are >= 0.
StatusPaint StatusBar(int32_t done, int32_t total, int width, int height, std::wstring text);

// The seven File Info fields in panel order (File Size, Mesh, Animation, Frames, Step
// Size, FrameRate, Nodes); all empty without a reader or when it failed.
std::array<std::wstring, 7> FileInfoTexts(const tsCacheReader* reader);

// "<Deleted>" for a missing or deleted node.
std::wstring NodeListLine(const INode* node);
// "%s (%i node%s)".
std::wstring GroupListLine(const ElementGroup& group);

// The File field: the file name and extension of path, or "<None>".
std::wstring FileFieldText(const std::wstring& path);

} // namespace TesselTools
