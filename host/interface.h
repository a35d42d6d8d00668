#pragma once
// The host's core interface: the scene, its frame grid and animation range, the current
// time, the playback and render-server queries, the prompt line and viewport redraws.
//
// The host has one; so does a process here (GetCOREInterface), and tests install a fresh
// one of their own with SetCOREInterface.

#include "host/time.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ClassDirectory;
class PickModeCallback;
class Scene;

// Told of every change of the current time while registered: rollouts that show values at
// the current time follow it.
class TimeChangeCallback {
public:
    virtual ~TimeChangeCallback() = default;
    virtual void TimeChanged(TimeValue t) = 0;
};

class Interface {
public:
    Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    virtual ~Interface();

    // The scene this interface owns; every interface starts with an empty one.
    Scene& GetScene() { return *scene_; }
    const Scene& GetScene() const { return *scene_; }
    // The classes scenes are saved and loaded with; every interface starts with the host's
    // built-in classes registered, and plug-in modules add theirs.
    ClassDirectory& GetClassDirectory() { return *classes_; }
    const ClassDirectory& GetClassDirectory() const { return *classes_; }

    int GetFrameRate() const { return frameRate_; }
    void SetFrameRate(int fps) { frameRate_ = fps > 0 ? fps : 1; }
    TimeValue GetTicksPerFrame() const { return TicksPerFrameFor(frameRate_); }
    Interval GetAnimRange() const { return animRange_; }
    void SetAnimRange(Interval range) { animRange_ = range; }
    TimeValue GetTime() const { return time_; }
    // A change calls every registered time-change callback, in the order registered.
    void SetTime(TimeValue t);
    // Registering twice keeps one registration; the callback is not owned and must be
    // unregistered before it goes. A callback may unregister itself or another one.
    void RegisterTimeChangeCallback(TimeChangeCallback* tc);
    void UnRegisterTimeChangeCallback(TimeChangeCallback* tc);

    // Outside a host nothing plays in viewports and no process is a render-farm server;
    // tests switch these on to exercise the variants.
    bool IsAnimPlaying() const { return animPlaying_; }
    void SetAnimPlaying(bool on) { animPlaying_ = on; }
    bool IsNetServer() const { return netServer_; }
    void SetNetServer(bool on) { netServer_ = on; }

    // The prompt line. A front end installs a sink to show temporary prompts.
    void DisplayTempPrompt(const std::wstring& text, int milliseconds);
    void RemoveTempPrompt();
    const std::wstring& TempPrompt() const { return prompt_; }
    void SetPromptSink(std::function<void(const std::wstring& text)> sink) { sink_ = std::move(sink); }

    // The prompt line's stack of tool prompts: the top one shows (below any temporary prompt).
    void PushPrompt(const std::wstring& text) { prompts_.push_back(text); }
    void PopPrompt() {
        if (!prompts_.empty()) prompts_.pop_back();
    }
    std::wstring GetPrompt() const { return prompts_.empty() ? std::wstring() : prompts_.back(); }

    // The pick mode viewport clicks go to (host/viewport/pick_mode.h), or null. Setting one
    // ends the current mode first (its ExitMode), then enters the new one (EnterMode).
    // The mode is not owned.
    void SetPickMode(PickModeCallback* mode);
    void ClearPickMode() { SetPickMode(nullptr); }
    PickModeCallback* GetCurPickMode() const { return pickMode_; }

    // Whether the viewports draw objects' meshes from render items they keep (retained mode,
    // UpdateDisplay) rather than asking the objects to draw them (Display). Off by default.
    bool UsesRetainedDisplay() const { return retainedDisplay_; }
    void SetRetainedDisplay(bool on) { retainedDisplay_ = on; }

    // The modify panel's sub-object level of the object being edited: 0 the object itself.
    // Setting it only records it; the front end tells the object (ActivateSubobjSel).
    int GetSubObjectLevel() const { return subObjectLevel_; }
    void SetSubObjectLevel(int level) { subObjectLevel_ = level; }
    // An object tells the host that the selection level of its pipeline changed.
    void PipeSelLevelChanged() { ++pipeSelLevelChanges_; }
    int PipeSelLevelChanges() const { return pipeSelLevelChanges_; }

    void RedrawViews(TimeValue t);
    int RedrawCount() const { return redraws_; }

private:
    // First, so that it goes last: objects of the scene unregister as the scene goes.
    std::vector<TimeChangeCallback*> timeCallbacks_;
    std::unique_ptr<ClassDirectory> classes_;
    std::unique_ptr<Scene> scene_;
    int frameRate_ = 30;
    Interval animRange_{0, 100 * TicksPerFrameFor(30)};
    TimeValue time_ = 0;
    bool animPlaying_ = false;
    bool netServer_ = false;
    std::wstring prompt_;
    std::function<void(const std::wstring&)> sink_;
    std::vector<std::wstring> prompts_;
    PickModeCallback* pickMode_ = nullptr;
    int redraws_ = 0;
    int subObjectLevel_ = 0;
    bool retainedDisplay_ = false;
    int pipeSelLevelChanges_ = 0;
};

Interface* GetCOREInterface();
// Installs ip as the process's interface (nullptr restores the built-in one).
void SetCOREInterface(Interface* ip);
