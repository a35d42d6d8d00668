#pragma once
// The studio window: GLFW with Dear ImGui over OpenGL 3. The viewport fills the window's
// left part, the command panel its right, with the menu, the tool bar and the timeline.
// It is also every service the cache object's panel asks of a front end: the modal
// dialogs (run as nested frame loops), the file dialogs, the message boxes and the
// platform of long operations (Escape cancels; the status field keeps being drawn).
//
// A scripted run feeds its events one per frame into the same handlers the mouse and
// keyboard reach, including while a modal dialog's loop runs.

#include "apps/studio/document.h"
#include "apps/studio/screenshot.h"
#include "apps/studio/script_events.h"
#include "apps/studio/viewport.h"
#include "host/gl/gl_window.h"
#include "host/platform.h"
#include "rollouts/dialog_models.h"
#include "ui/file_browser.h"
#include "ui/file_prompts.h"
#include "ui/message_box.h"

#include <deque>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>

struct GLFWwindow;

namespace studio {

struct RunOptions {
    std::string input;      // a cache, scene or glTF file to open
    std::string script;     // scripted events
    std::string screenshot; // PNG written at the end of a scripted run
    std::string saveScene;  // scene written at the end of a scripted run
    std::string report;     // JSON summary of a scripted run (for tests)
    int width = 1280, height = 720;
};

class App : public TesselTools::DialogPresenter,
            public TesselTools::CacheFileDialogs,
            public TesselTools::MessageBoxes,
            public WindowingPlatform {
public:
    App();
    ~App() override;
    // Exit status: 0, 1 when a scripted run failed, 2 for bad usage.
    int run(const RunOptions& options);

    // DialogPresenter
    bool runGroupName(TesselTools::GroupNameDialog& dialog) override;
    std::optional<TesselTools::ElementPick> runElementPicker(TesselTools::ElementPickerDialog& dialog) override;
    bool runNodesByName(TesselTools::NodesByNameDialog& dialog) override;
    // CacheFileDialogs: one folder browser for both, as the request describes it.
    TesselTools::FileDialogAnswer showOpenDialog(const TesselTools::FileDialogRequest& request) override;
    TesselTools::FileDialogAnswer showSaveDialog(const TesselTools::FileDialogRequest& request) override;
    TesselTools::FileDialogAnswer runFileDialog(const TesselTools::FileDialogRequest& request);
    // MessageBoxes
    void warning(const std::wstring& text, const std::wstring& caption) override;
    void error(const std::wstring& text, const std::wstring& caption) override;
    bool askYesNo(const std::wstring& text, const std::wstring& caption) override;
    // WindowingPlatform
    bool CancelKeyPressed() override;
    int64_t NowSeconds() override;
    CursorHandle ShowWaitCursor() override { return 0; }
    void RestoreCursor(CursorHandle) override {}

    struct ModalState;

private:
    bool openWindow(int width, int height, bool visible);
    // One frame: input, the next scripted event, drawing; false once the window closes.
    bool frame();
    void drawUi();
    void drawMenu();
    void drawTimeline();
    void drawPanel();
    void drawModal();
    void drawFileDialog(ModalState& m);
    // File > Open, Save Scene As and Import glTF, through the same prompts as the panel's.
    void openFileCommand(bool import);
    void saveSceneAsCommand();
    TesselTools::CacheFilePrompts prompts();
    void handleViewportMouse();
    void handleKeys();
    // Runs the loop until the open modal closes; its answer.
    bool runModal(ModalState& modal);
    // Applies a scripted event; false with failure_ set when it cannot apply.
    bool apply(const ScriptEvent& e);
    bool applyToModal(const ScriptEvent& e);
    bool applyToFileDialog(const ScriptEvent& e);
    bool writeScreenshot(const std::string& path);
    bool writeReport(const std::string& path);
    void note(const std::string& message);

    GLFWwindow* window_ = nullptr;
    std::unique_ptr<GLGraphicsWindow> gw_;
    std::unique_ptr<Viewport> viewport_;
    TesselTools::FolderHistory history_;
    std::unique_ptr<Document> doc_;
    ModalState* modal_ = nullptr;
    std::deque<ScriptEvent> script_;
    bool scripted_ = false;
    int waitFrames_ = 0;
    int playFrames_ = 0;
    bool escape_ = false;
    bool busy_ = false;    // a long operation runs: draw, but act on nothing
    bool inFrame_ = false; // between the start of a frame's drawing and its swap
    // What the frame's controls asked for, run after the frame.
    std::vector<std::function<void()>> pending_;
    double lastBusyFrame_ = 0.0;
    std::string failure_;
    std::string message_; // the last message shown in the status line
    int panelWidth_ = 360;
    DragKind tool_ = DragKind::Select;
    // Progress the status field showed while operations ran, for the run's report.
    int progressFrames_ = 0;
    int maxProgressDone_ = -1;
    std::vector<std::string> messages_;
    // Mouse gesture in the viewport.
    bool dragging_ = false;
    int dragButton_ = 0;
    double dragX0_ = 0, dragY0_ = 0, dragLastX_ = 0, dragLastY_ = 0;
    bool screenshotWanted_ = false;
    Picture screenshot_;
};

// The dialog a modal loop shows; its answer once done.
struct App::ModalState {
    enum Kind { GroupName, ElementPicker, NodesByName, FileDialog, YesNo, Message } kind = GroupName;
    std::string title, text, edit;
    TesselTools::GroupNameDialog* name = nullptr;
    TesselTools::ElementPickerDialog* picker = nullptr;
    TesselTools::NodesByNameDialog* nodes = nullptr;
    TesselTools::FileBrowser* browser = nullptr;
    std::string shownFolder; // the file dialog's folder when its field was last filled
    bool done = false, ok = false, plus = false;
    bool opened = false;
    TesselTools::PixelRect rect; // the element picker's window: where it opens, then where it is
};

} // namespace studio
