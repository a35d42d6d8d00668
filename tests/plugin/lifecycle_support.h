/*
 * Stands in for the surroundings of a cache object so that tests can see its side effects without
 * any user interface. Each double appends what reaches it to public vectors in order of arrival,
 * and a test reads those vectors afterwards. Nothing clears them, so a test that wants only later
 * events must clear them itself.
 */
#pragma once
// Test doubles for the object's lifecycle tests: a rollout host that records what it was
// asked, a dependent that records the messages it hears, and message boxes that remember.

#include "host/reference.h"
#include "plugin/rollout_host.h"
#include "ui/message_box.h"

#include <string>
#include <vector>

namespace lifecycle {

class RecordingRolloutHost : public TesselTools::CacheRolloutHost {
public:
    void openRollouts(TesselTools::tsCache_obj&) override { calls.push_back("open"); }
    void closeRollouts(TesselTools::tsCache_obj&) override { calls.push_back("close"); }
    void refreshNodeList() override { calls.push_back("nodes"); }
    bool nodeListSuspended() const override { return suspended; }
    void refreshEnabling() override { calls.push_back("enabling"); }
    void refreshGroupFrames(TimeValue t) override {
        calls.push_back("frames");
        // Grows in step with the "frames" entries alone, so its index is not an index into calls.
        frameTimes.push_back(t);
    }
    void refreshAll() override { calls.push_back("all"); }

    std::vector<std::string> calls;
    std::vector<TimeValue> frameTimes; // of each "frames"
    // Set by the test to choose what nodeListSuspended() answers; that query leaves no entry in
    // calls.
    bool suspended = false;
};

class Listener : public ReferenceTarget {
public:
    // Holding the target in reference slot 0 is what makes its change messages arrive at
    // NotifyRefChanged.
    explicit Listener(ReferenceTarget& target) { SetReference(0, &target); }
    int count(RefMessage m) const {
        int n = 0;
        for (RefMessage h : heard) n += h == m ? 1 : 0;
        return n;
    }
    std::vector<RefMessage> heard;

protected:
    RefResult NotifyRefChanged(ReferenceTarget*, RefMessage message, PartID) override {
        heard.push_back(message);
        return REF_STOP;
    }
};

struct Shown {
    std::wstring text, caption;
};

class CapturedBoxes : public TesselTools::MessageBoxes {
public:
    void warning(const std::wstring& text, const std::wstring& caption) override { warnings.push_back({text, caption}); }
    void error(const std::wstring& text, const std::wstring& caption) override { errors.push_back({text, caption}); }
    // Answers no at once and keeps no record of the question, unlike the other two boxes.
    bool askYesNo(const std::wstring&, const std::wstring&) override { return false; }
    std::vector<Shown> warnings, errors;
};

} // namespace lifecycle
