/*
 * Drives a GLFW and Dear ImGui window around one document, either for a person or from a list of
 * scripted events. run() prepares the document and window, then calls frame(), which takes input,
 * advances playback, draws, and finally runs the actions queued by the controls. Dialogs block
 * their caller by looping over frame() in runModal(), and a long operation keeps the window alive
 * by calling CancelKeyPressed(), which also draws frames. These nested calls are told apart by
 * modal_, busy_ and inFrame_. A text in failure_ ends the dialog loops and the main loop alike.
 */
#include "apps/studio/app.h"

#include "apps/studio/icons.h"
#include "apps/studio/screenshot.h"
#include "host/assets.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "host/undo.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <iostream>

namespace studio {

using namespace TesselTools;


namespace {

// Scripted runs stop waiting for a dialog after this many frames without an event for it.
constexpr int kMaxIdleModalFrames = 600;

std::string Narrow(const std::wstring& s) { return ToUTF8(s); }
std::wstring Wide(const std::string& s) { return FromUTF8Path(s); }

} // namespace

App::App() : history_(std::filesystem::path()) {}

// Teardown runs in reverse of openWindow(): the viewport goes before the graphics window it was
// built on, and both go while the GL context still exists. The ImGui backends shut down before
// their context is destroyed. A null window_ means GLFW never started or openWindow() already
// terminated it, so nothing is left to undo there.
App::~App() {
    doc_.reset();
    viewport_.reset();
    gw_.reset();
    if (window_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(window_);
        glfwTerminate();
    }
    SetWindowingPlatform(nullptr);
}

bool App::openWindow(int width, int height, bool visible) {
    if (!glfwInit()) return note("cannot open a window: no display (set DISPLAY, or run under xvfb-run)"), false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // macOS grants a core profile context only when forward compatibility is requested too.
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    window_ = glfwCreateWindow(width, height, "Tessel Cache Studio", nullptr, nullptr);
    if (!window_) return note("cannot create an OpenGL 3.3 window"), glfwTerminate(), false;
    glfwSetWindowPos(window_, 0, 0);
    glfwMakeContextCurrent(window_);
    // Needs the context made current just above. Scripted runs turn vertical sync off, so their
    // frames do not wait for the display.
    glfwSwapInterval(scripted_ ? 0 : 1);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // a studio run leaves no files behind
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    std::string error;
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(window_, &fbw, &fbh);
    // The panel's width is taken off the framebuffer and the rest belongs to the viewport. The
    // floor of 1 keeps the size positive when the window is narrower than the panel.
    gw_ = GLGraphicsWindow::CreateForCurrentContext(std::max(fbw - panelWidth_, 1), std::max(fbh, 1), error);
    if (!gw_) return note("cannot draw the viewport: " + error), false;
    viewport_ = std::make_unique<Viewport>(*gw_);
    viewport_->resize(std::max(fbw - panelWidth_, 1), std::max(fbh, 1));
    return true;
}

// message_ holds just the latest text, while messages_ keeps them all in order.
void App::note(const std::string& message) {
    message_ = message;
    messages_.push_back(message);
    std::cerr << "tscache-studio: " << message << '\n';
}

// Returns 2 if the script cannot be loaded and 1 if the window cannot open, the script fails or an
// output cannot be written. An input that fails to open is only noted and leaves the status alone.
int App::run(const RunOptions& options) {
    // Set before openWindow(), which reads it to choose the swap interval.
    scripted_ = !options.script.empty();
    if (scripted_) {
        std::vector<ScriptEvent> events;
        std::string error;
        if (!LoadScriptEvents(options.script, events, error)) return note(error), 2;
        script_.assign(events.begin(), events.end());
    }
    SetWindowingPlatform(this);
    RolloutServices services;
    services.dialogs = this;
    services.fileDialogs = this;
    services.messages = this;
    services.history = &history_;
    services.defaultFolder = prompts().defaultFolder;
    doc_ = std::make_unique<Document>(services);
    if (!openWindow(options.width, options.height, true)) return 1;
    if (!options.input.empty()) {
        const std::string error = doc_->open(options.input);
        if (!error.empty()) note(error);
        viewport_->frameScene(*doc_);
    }
    while (frame()) {
        // An empty queue is not enough to stop: the last event may still have a frame to settle or
        // playback frames to run.
        if (scripted_ && script_.empty() && waitFrames_ == 0 && playFrames_ == 0) break;
        if (!failure_.empty()) break;
    }
    if (!failure_.empty()) note("script: " + failure_);
    int status = failure_.empty() ? 0 : 1;
    if (scripted_) {
        // One more frame, so the picture shows the state after the last event.
        frame();
        // The outputs are attempted independently, and also after a script failure, so one that
        // fails does not prevent the next.
        if (!options.screenshot.empty() && !writeScreenshot(options.screenshot)) status = 1;
        if (!options.saveScene.empty()) {
            const std::string error = doc_->saveScene(options.saveScene);
            if (!error.empty()) note(error), status = 1;
        }
        if (!options.report.empty() && !writeReport(options.report)) status = 1;
    }
    return status;
}

bool App::frame() {
    // Idle, the window waits for input instead of spinning; playing and scripted runs go on.
    if (!scripted_ && !busy_ && !doc_->playing()) glfwWaitEventsTimeout(0.02);
    else glfwPollEvents();
    // The close request stays set, so a dialog loop that ends here is followed by the end of the
    // main loop as well.
    if (glfwWindowShouldClose(window_)) return false;
    if (scripted_ && busy_ && !script_.empty() && script_.front().kind == EventKind::Key && script_.front().text == "escape") {
        // While an operation runs the script can only press Escape, as a person can.
        script_.pop_front();
        // Held until the next CancelKeyPressed() call takes it. Any other event at the front stays
        // queued until the operation ends.
        escape_ = true;
    }
    if (scripted_ && failure_.empty() && !busy_) {
        if (waitFrames_ > 0) {
            --waitFrames_;
        } else if (playFrames_ > 0) {
            // Scripted playback advances one tick per frame regardless of elapsed time, so its
            // length is a count of frames, not a duration.
            doc_->tick();
            if (--playFrames_ == 0) doc_->setPlaying(false);
        } else if (!script_.empty()) {
            const ScriptEvent e = script_.front();
            script_.pop_front();
            const bool ok = modal_ ? applyToModal(e) : apply(e);
            // A more specific reason, such as the one runModal() sets for a dialog left open, is
            // kept.
            if (!ok && failure_.empty()) failure_ = "an event could not be applied";
            // An event applied in frame n is followed by a frame that only counts this down, so
            // the next event is applied in frame n + 2 at the earliest.
            waitFrames_ = 1; // ImGui shows the change on the next frame
        }
    } else if (!scripted_ && !busy_) {
        static auto last = std::chrono::steady_clock::now();
        const auto now = std::chrono::steady_clock::now();
        const double fps = double(doc_->ip().GetFrameRate());
        // Ticks at most once per frame period: at 25 frames per second, a pass 30 ms after the
        // last tick does nothing and one at 40 ms ticks. Late passes still advance by a single
        // tick, so slow drawing slows playback instead of skipping.
        if (doc_->playing() && std::chrono::duration<double>(now - last).count() >= 1.0 / fps) {
            doc_->tick();
            last = now;
        }
    }
    // From here to the buffer swap CancelKeyPressed() must not start another frame, because ImGui
    // frames cannot nest.
    inFrame_ = true;
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(window_, &fbw, &fbh);
    const int vw = std::max(fbw - panelWidth_, 1), vh = std::max(fbh, 1);
    if (vw != viewport_->width() || vh != viewport_->height()) {
        gw_->SetSize(vw, vh);
        viewport_->resize(vw, vh);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    drawUi();
    ImGui::Render();
    glViewport(0, 0, fbw, fbh);
    glClearColor(0.1f, 0.1f, 0.11f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // While an operation runs the scene is not evaluated: only timer work happens then.
    if (!busy_) viewport_->draw(*doc_);
    // Drawn after the viewport so that the controls and dialogs lie on top of it.
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Read before the swap, after which the back buffer's contents are undefined.
    if (screenshotWanted_) {
        screenshotWanted_ = false;
        screenshot_ = ReadFramebuffer(fbw, fbh);
    }
    glfwSwapBuffers(window_);
    inFrame_ = false;
    if (!busy_) {
        // What the frame's controls asked for runs now, outside the frame: it may open a
        // dialog, whose loop draws frames of its own.
        std::vector<std::function<void()>> actions;
        // Swapped into a local list because an action may run nested frames that queue and run
        // actions themselves; iterating pending_ directly would break when it changes.
        actions.swap(pending_);
        for (auto& a : actions) a();
    }
    return true;
}

// Blocks until the dialog is done, the window closes or the script fails. The enclosing dialog is
// saved and restored, so a message box can open over another dialog and script events reach the
// innermost one.
bool App::runModal(ModalState& modal) {
    ModalState* outer = modal_;
    modal_ = &modal;
    int idle = 0;
    while (!modal.done && frame()) {
        // Only frames with nothing left in the script count. The 601st such frame fails the run,
        // which stops a script that forgot to close a dialog from hanging.
        if (scripted_ && script_.empty() && waitFrames_ == 0 && ++idle > kMaxIdleModalFrames) {
            failure_ = "the script ended while the dialog \"" + modal.title + "\" was open";
            modal.done = true, modal.ok = false;
        }
        if (!failure_.empty()) modal.done = true, modal.ok = false;
    }
    modal_ = outer;
    return modal.ok;
}

bool App::runGroupName(GroupNameDialog& dialog) {
    ModalState m;
    m.kind = ModalState::GroupName, m.title = Narrow(dialog.title()), m.name = &dialog, m.edit = Narrow(dialog.name());
    const bool ok = runModal(m);
    // The edited text reaches the dialog only on OK; cancelling leaves its name as it was.
    if (ok) dialog.setName(Wide(m.edit));
    return ok;
}

std::optional<ElementPick> App::runElementPicker(ElementPickerDialog& dialog) {
    ModalState m;
    m.kind = ModalState::ElementPicker, m.title = Narrow(dialog.title()), m.picker = &dialog, m.edit = Narrow(dialog.filter());
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    m.rect = dialog.openRect(PixelRect{0, 0, w, h});
    if (!runModal(m)) {
        dialog.close(m.rect);
        return std::nullopt;
    }
    return dialog.accept(m.rect);
}

bool App::runNodesByName(NodesByNameDialog& dialog) {
    ModalState m;
    m.kind = ModalState::NodesByName, m.title = Narrow(dialog.title()), m.nodes = &dialog;
    return runModal(m);
}

FileDialogAnswer App::showOpenDialog(const FileDialogRequest& request) { return runFileDialog(request); }
FileDialogAnswer App::showSaveDialog(const FileDialogRequest& request) { return runFileDialog(request); }

FileDialogAnswer App::runFileDialog(const FileDialogRequest& request) {
    FileBrowser browser(request);
    ModalState m;
    m.kind = ModalState::FileDialog, m.browser = &browser;
    m.title = request.title.empty() ? std::string("Choose a File") : Narrow(request.title);
    if (!runModal(m)) return {};
    return browser.answer(m.plus ? FileDialogAnswer::Button::Plus : FileDialogAnswer::Button::Ok);
}

CacheFilePrompts App::prompts() {
    std::error_code ec;
    // The error_code overload does not throw; if the current folder cannot be read, the default
    // folder is an empty path.
    return CacheFilePrompts{*this, *this, history_, std::filesystem::current_path(ec)};
}

void App::openFileCommand(bool import) {
    FileDialogRequest request;
    request.title = import ? L"Import glTF" : L"Open";
    request.patterns = import ? std::vector<std::wstring>{L"*.gltf", L"*.glb"}
                              : std::vector<std::wstring>{L"*.tsc", L"*.tss", L"*.gltf", L"*.glb"};
    request.fileMustExist = true;
    const std::optional<std::filesystem::path> file = PromptOpenFile(prompts(), request);
    if (!file) return;
    const std::string e = import ? doc_->importGltf(*file) : doc_->open(*file);
    viewport_->frameScene(*doc_);
    note(e.empty() ? "opened " + file->string() : e);
}

void App::saveSceneAsCommand() {
    FileDialogRequest request;
    request.title = L"Save Scene As";
    request.patterns = {L"*.tss"};
    request.defaultExtension = L"tss";
    // A scene that already has a file is offered under its own folder and name.
    if (!doc_->scenePath().empty()) {
        request.folder = doc_->scenePath().parent_path();
        request.fileName = WidePathText(doc_->scenePath().filename());
    }
    const std::optional<std::filesystem::path> file = PromptSaveFile(prompts(), request, L"Save Scene");
    if (!file) return;
    const std::string e = doc_->saveScene(*file);
    note(e.empty() ? "saved " + file->string() : e);
}

// A person confirms a message box; a scripted run notes it in its report instead, so a
// script need not know which messages an operation shows.
void App::warning(const std::wstring& text, const std::wstring& caption) { error(text, caption); }
void App::error(const std::wstring& text, const std::wstring& caption) {
    note(Narrow(caption) + ": " + Narrow(text));
    if (scripted_) return;
    ModalState m;
    m.kind = ModalState::Message, m.title = Narrow(caption), m.text = Narrow(text);
    runModal(m);
}

// Unlike error(), this opens its dialog in scripted runs too, so the script has to answer it. Left
// unanswered, it ends through runModal()'s idle limit and returns false.
bool App::askYesNo(const std::wstring& text, const std::wstring& caption) {
    ModalState m;
    m.kind = ModalState::YesNo, m.title = Narrow(caption), m.text = Narrow(text);
    return runModal(m);
}

// Called repeatedly by a running operation, it both reports Escape and keeps the window
// responsive. Frames are drawn at most about 30 times a second: an operation asking every
// millisecond gets one roughly every 33 ms, and the calls between only poll events.
bool App::CancelKeyPressed() {
    if (!window_) return false;
    // Read before the frame below, which may take a scripted Escape for the next call.
    bool pressed = escape_;
    escape_ = false;
    const double now = glfwGetTime();
    if (!inFrame_ && now - lastBusyFrame_ > 1.0 / 30.0) {
        // The status field keeps showing the progress; input is drawn but not acted on.
        busy_ = true;
        lastBusyFrame_ = now;
        frame();
        busy_ = false;
    } else {
        glfwPollEvents();
    }
    if (doc_ && doc_->object() && doc_->object()->progress().running()) {
        // Counts calls made while progress is running, including those that draw no frame.
        ++progressFrames_;
        maxProgressDone_ = std::max(maxProgressDone_, int(doc_->object()->progress().done()));
    }
    return pressed || glfwGetKey(window_, GLFW_KEY_ESCAPE) == GLFW_PRESS;
}

// Whole seconds on a clock that never runs backwards. Its origin is arbitrary, so only differences
// between two calls mean anything.
int64_t App::NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace studio
