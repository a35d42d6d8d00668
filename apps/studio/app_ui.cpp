// The studio window's drawing: menu, tool bar, timeline, command panel, modal dialogs, and
// the mouse and keys of the viewport.

#include "apps/studio/app.h"
#include "apps/studio/panel_view.h"
#include "host/assets.h"
#include "host/text.h"
#include "host/undo.h"
#include "host/viewport/pick_mode.h"
#include "ui/file_prompts.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <cstring>

namespace studio {

using namespace TesselTools;

namespace {

// Draws one frame of the studio's interface with ImGui and turns mouse and key input into work for
// the document. drawUi is the entry: it takes keys, draws the menu, timeline and panel, handles
// the viewport mouse, and draws the open dialog last. Much of the work is put in pending_ as
// closures to run after the frame, since a dialog runs frames of its own and ImGui frames cannot
// nest. Drag state lives in App's members between frames, a dialog's state in the ModalState
// behind modal_, whose done flag ends the dialog.
constexpr float kTimelineHeight = 64.0f;
constexpr int kPathBuffer = 4096;

// An ImGui text edit over a std::string of bounded size.
bool EditText(const char* label, std::string& text, ImGuiInputTextFlags flags = 0) {
    char buffer[kPathBuffer];
    // Text longer than 4095 bytes is cut, as the last byte holds the terminator.
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    const bool changed = ImGui::InputText(label, buffer, sizeof buffer, flags);
    // With EnterReturnsTrue the caller's string changes only in the frame Enter is pressed;
    // without the flag it follows the buffer in each frame.
    if (changed || (flags & ImGuiInputTextFlags_EnterReturnsTrue) == 0) text = buffer;
    return changed;
}

// ImGui's text is UTF-8, as paths are here.
std::filesystem::path Utf8Path(const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); }

const char* ToolName(DragKind k) {
    switch (k) {
    case DragKind::Select: return "Select";
    case DragKind::Move: return "Move";
    case DragKind::Rotate: return "Rotate";
    case DragKind::Scale: return "Scale";
    default: return "";
    }
}

} // namespace

// While a long operation runs, keys and viewport mouse are skipped and the menu, timeline and
// panel are greyed out. drawModal stays outside the disabled block, so a dialog raised meanwhile
// can still be answered.
void App::drawUi() {
    if (!busy_) handleKeys();
    ImGui::BeginDisabled(busy_);
    drawMenu();
    drawTimeline();
    drawPanel();
    ImGui::EndDisabled();
    if (!busy_) handleViewportMouse();
    drawModal();
}

void App::drawMenu() {
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("File")) {
        if (ImGui::MenuItem("Open...")) pending_.push_back([this] { openFileCommand(false); });
        if (ImGui::MenuItem("Save Scene", nullptr, false, !doc_->scenePath().empty()))
            pending_.push_back([this] {
                const std::string e = doc_->saveScene(doc_->scenePath());
                note(e.empty() ? "saved " + doc_->scenePath().string() : e);
            });
        if (ImGui::MenuItem("Save Scene As...")) pending_.push_back([this] { saveSceneAsCommand(); });
        if (ImGui::MenuItem("Import glTF...")) pending_.push_back([this] { openFileCommand(true); });
        ImGui::Separator();
        if (ImGui::MenuItem("New Cache Object")) pending_.push_back([this] { doc_->newCacheObject(); });
        ImGui::Separator();
        if (ImGui::MenuItem("Quit")) glfwSetWindowShouldClose(window_, GLFW_TRUE);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
        const std::string u = doc_->undoLabel(), r = doc_->redoLabel();
        if (ImGui::MenuItem(("Undo " + u).c_str(), "Ctrl+Z", false, !u.empty())) pending_.push_back([this] { doc_->undo(); });
        if (ImGui::MenuItem(("Redo " + r).c_str(), "Ctrl+Y", false, !r.empty())) pending_.push_back([this] { doc_->redo(); });
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        if (ImGui::MenuItem("Frame All")) viewport_->frameScene(*doc_);
        ImGui::EndMenu();
    }
    // The sub-object level and the viewport tool, always in sight.
    ImGui::Separator();
    static const char* kLevels[] = {"Object", "Elements", "Gizmo"};
    // The button comes before the object test in the condition, so all three are drawn even with
    // no cache object; a click then does nothing.
    for (int l = 0; l < 3; ++l)
        if (ImGui::RadioButton(kLevels[l], doc_->level() == l) && doc_->object())
            pending_.push_back([this, l] { doc_->setLevel(l); });
    ImGui::Separator();
    for (DragKind k : {DragKind::Select, DragKind::Move, DragKind::Rotate, DragKind::Scale})
        if (ImGui::RadioButton(ToolName(k), tool_ == k)) tool_ = k;
    ImGui::Separator();
    ImGui::TextDisabled("%s", message_.c_str());
    ImGui::EndMainMenuBar();
}

void App::drawTimeline() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // With the default panel width of 360 and a 1280 by 720 display, the timeline is 920 wide with
    // its top at 656, and the slider below gets 660.
    const float width = size.x - float(panelWidth_);
    ImGui::SetNextWindowPos(ImVec2(0.0f, size.y - kTimelineHeight));
    ImGui::SetNextWindowSize(ImVec2(width, kTimelineHeight));
    ImGui::Begin("Timeline", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::Button(doc_->playing() ? "Stop" : "Play")) doc_->setPlaying(!doc_->playing());
    ImGui::SameLine();
    float frame = float(doc_->frame());
    ImGui::SetNextItemWidth(width - 260.0f);
    if (ImGui::SliderFloat("##frame", &frame, float(doc_->firstFrame()), float(doc_->lastFrame()), "frame %.0f"))
        doc_->setFrame(std::round(frame));
    ImGui::SameLine();
    ImGui::Text("%d fps", doc_->ip().GetFrameRate());
    int range[2] = {int(std::lround(doc_->firstFrame())), int(std::lround(doc_->lastFrame()))};
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::InputInt2("range", range, ImGuiInputTextFlags_EnterReturnsTrue) && range[1] >= range[0]) {
        const TimeValue tpf = doc_->ip().GetTicksPerFrame();
        // The products are made in 64 bits because a large frame number can pass the 32-bit range:
        // at 160 ticks a frame, frame 20,000,000 is tick 3,200,000,000, above INT32_MAX. Such a
        // range is ignored, and the fields show the old one again next frame.
        const int64_t lo = int64_t(range[0]) * tpf, hi = int64_t(range[1]) * tpf;
        if (std::abs(lo) < INT32_MAX && std::abs(hi) < INT32_MAX) doc_->ip().SetAnimRange(Interval(TimeValue(lo), TimeValue(hi)));
    }
    ImGui::SameLine();
    int fps = doc_->ip().GetFrameRate();
    ImGui::SetNextItemWidth(90.0f);
    // A rate outside 1 to 4800 is dropped, so zero and negative rates do not reach SetFrameRate.
    if (ImGui::InputInt("fps", &fps, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue) && fps >= 1 && fps <= 4800)
        doc_->ip().SetFrameRate(fps);
    ImGui::End();
}

void App::drawPanel() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float top = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(ImVec2(size.x - float(panelWidth_), top));
    ImGui::SetNextWindowSize(ImVec2(float(panelWidth_), size.y - top));
    ImGui::Begin("Command Panel", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    DrawRollouts(doc_->rollouts(), pending_, ImGui::GetIO().KeyShift);
    ImGui::End();
}

void App::drawModal() {
    if (!modal_) return;
    ModalState& m = *modal_;
    // BeginPopupModal draws only a popup opened under the same id, so both calls need the same
    // title at the same level of the ID stack. Repeating the call each frame leaves a popup that
    // is already up as it is.
    ImGui::OpenPopup(m.title.c_str());
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (m.kind == ModalState::ElementPicker) {
        // Where the model says it opens (where it last closed), no smaller than it allows.
        ImGui::SetNextWindowPos(ImVec2(float(m.rect.x), float(m.rect.y)), ImGuiCond_Appearing);
        // The Appearing condition applies the stored size on the first frame alone, so that the
        // person can then resize the window; the switch below reads position and size back into
        // m.rect each frame.
        ImGui::SetNextWindowSize(ImVec2(float(m.rect.width), float(m.rect.height)), ImGuiCond_Appearing);
        ImGui::SetNextWindowSizeConstraints(ImVec2(float(m.picker->minWidth()), float(m.picker->minHeight())), ImVec2(1e5f, 1e5f));
    } else {
        ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(m.title.c_str(), nullptr, m.kind == ModalState::ElementPicker ? 0 : ImGuiWindowFlags_AlwaysAutoResize))
        return;
    auto close = [&m](bool ok) {
        m.done = true, m.ok = ok;
        ImGui::CloseCurrentPopup();
    };
    switch (m.kind) {
    case ModalState::GroupName:
        ImGui::SetNextItemWidth(260.0f);
        // Focus is asked for once; asking in each frame would keep pulling it back from the
        // buttons.
        if (!m.opened) ImGui::SetKeyboardFocusHere(), m.opened = true;
        if (EditText("##1068", m.edit, ImGuiInputTextFlags_EnterReturnsTrue)) close(true);
        break;
    case ModalState::ElementPicker: {
        ElementPickerDialog& p = *m.picker;
        const ImVec2 at = ImGui::GetWindowPos(), extent = ImGui::GetWindowSize();
        m.rect = PixelRect{int(at.x), int(at.y), int(extent.x), int(extent.y)};
        ImGui::TextUnformatted(ToUTF8(p.prompt()).c_str());
        ImGui::TextUnformatted("Filter :");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        if (EditText("##1085", m.edit)) p.setFilter(FromUTF8Path(m.edit));
        if (ImGui::BeginListBox("##1053", ImVec2(-1.0f, ImGui::GetContentRegionAvail().y - 60.0f))) {
            for (size_t i = 0; i < p.items().size(); ++i) {
                ImGui::PushID(int(i));
                if (ImGui::Selectable(ToUTF8(p.items()[i]).c_str(), bool(p.selection()[i]), ImGuiSelectableFlags_AllowDoubleClick)) {
                    p.clickItem(int(i), ListClickModifiers());
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) close(true);
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        if (ImGui::Button("All")) p.selectAll();
        ImGui::SameLine();
        if (ImGui::Button("None")) p.selectNone();
        ImGui::SameLine();
        if (ImGui::Button("Invert")) p.invert();
        break;
    }
    case ModalState::NodesByName: {
        NodesByNameDialog& n = *m.nodes;
        if (ImGui::BeginListBox("##nodes", ImVec2(320.0f, 200.0f))) {
            for (size_t i = 0; i < n.items().size(); ++i) {
                ImGui::PushID(int(i));
                if (ImGui::Selectable(ToUTF8(n.items()[i]).c_str(), bool(n.selection()[i])))
                    n.clickItem(int(i), ListClickModifiers());
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        break;
    }
    case ModalState::FileDialog: drawFileDialog(m); break;
    case ModalState::Message:
        ImGui::TextUnformatted(m.text.c_str());
        if (ImGui::Button("OK")) close(true);
        break;
    case ModalState::YesNo:
        ImGui::TextUnformatted(m.text.c_str());
        if (ImGui::Button("Yes")) close(true);
        ImGui::SameLine();
        if (ImGui::Button("No")) close(false);
        break;
    }
    // Group name, element picker and node list share these buttons; the other kinds drew their
    // own. The done test leaves them out in the frame where Enter or a double click already closed
    // the dialog, so a second close cannot change the answer.
    if (m.kind != ModalState::YesNo && m.kind != ModalState::Message && m.kind != ModalState::FileDialog && !m.done) {
        if (ImGui::Button(m.kind == ModalState::NodesByName ? ToUTF8(m.nodes->buttonText()).c_str() : "OK")) close(true);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) close(false);
    }
    ImGui::EndPopup();
}

// The folder browser: the folder field with Up, the History combo, the entries, the
// listing's note, the file name field with "+" when saving, the last error, OK and Cancel.
void App::drawFileDialog(ModalState& m) {
    FileBrowser& b = *m.browser;
    auto close = [&m](bool ok, bool plus) {
        m.done = true, m.ok = ok, m.plus = plus;
        ImGui::CloseCurrentPopup();
    };
    const std::string folder = ToUTF8(WidePathText(b.folder()));
    // The field is refilled only when the browser's folder changes. After a typed path that goTo
    // does not enter, the folder is the same and the text stays to be corrected.
    if (m.shownFolder != folder) m.shownFolder = m.edit = folder;
    ImGui::TextUnformatted("Look in:");
    ImGui::SameLine(80.0f);
    ImGui::SetNextItemWidth(420.0f);
    if (EditText("##1137", m.edit, ImGuiInputTextFlags_EnterReturnsTrue)) b.goTo(Utf8Path(m.edit));
    ImGui::SameLine();
    if (ImGui::Button("Up")) b.up();
    const std::vector<std::filesystem::path>& history = b.request().history;
    ImGui::TextUnformatted("History:");
    ImGui::SameLine(80.0f);
    ImGui::SetNextItemWidth(420.0f);
    if (ImGui::BeginCombo("##1021", history.empty() ? "" : "recent folders", ImGuiComboFlags_HeightLarge)) {
        for (size_t i = 0; i < history.size(); ++i)
            if (ImGui::Selectable((ToUTF8(WidePathText(history[i])) + "##h" + std::to_string(i)).c_str())) b.chooseHistory(int(i));
        ImGui::EndCombo();
    }
    int clicked = -1;
    bool twice = false;
    if (ImGui::BeginListBox("##1120", ImVec2(500.0f, 14.0f * ImGui::GetTextLineHeightWithSpacing()))) {
        for (size_t i = 0; i < b.entries().size(); ++i) {
            const FileBrowser::Entry& e = b.entries()[i];
            const bool folderLike = e.kind == FileBrowser::EntryKind::Parent || e.kind == FileBrowser::EntryKind::Folder;
            // The ##e suffix is not shown but is part of the ImGui ID, so two entries with one
            // text stay distinct. Folders and the parent are shown in brackets, as [maps].
            const std::string text = (folderLike ? "[" + ToUTF8(e.name) + "]" : ToUTF8(e.name)) + "##e" + std::to_string(i);
            if (e.kind == FileBrowser::EntryKind::Unreadable) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.6f, 0.6f, 0.6f, 1.0f));
            // Clicks act after the list is drawn: entering a folder replaces the entries.
            if (ImGui::Selectable(text.c_str(), b.chosenEntry() == int(i), ImGuiSelectableFlags_AllowDoubleClick))
                clicked = int(i), twice = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
            if (e.kind == FileBrowser::EntryKind::Unreadable) ImGui::PopStyleColor();
        }
        ImGui::EndListBox();
    }
    // A single click acts on the entry but does not close the dialog, hence the false after the
    // comma; a double click closes it if doubleClick returns true.
    if (clicked >= 0 && (twice ? b.doubleClick(clicked) : (b.click(clicked), false))) close(true, false);
    if (!b.listingNote().empty()) ImGui::TextDisabled("%s", ToUTF8(b.listingNote()).c_str());
    ImGui::TextUnformatted("File name:");
    ImGui::SameLine(80.0f);
    ImGui::SetNextItemWidth(420.0f);
    std::string name = ToUTF8(b.fileName());
    const bool enter = EditText("##1152", name, ImGuiInputTextFlags_EnterReturnsTrue);
    if (FromUTF8Path(name) != b.fileName()) b.setFileName(FromUTF8Path(name));
    if (b.request().numberedSave) {
        ImGui::SameLine();
        if (ImGui::Button("+")) close(true, true);
    }
    if (!b.error().empty()) ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "%s", ToUTF8(b.error()).c_str());
    // Once a double click or + has closed the dialog, confirm() must not run and Cancel must not
    // overwrite the answer.
    if (m.done) return;
    // The button stands left of the || so that it is drawn even in the frame Enter is pressed. If
    // confirm() is false the dialog stays open, and its error, drawn above, shows from the next
    // frame.
    if ((ImGui::Button("OK") || enter) && b.confirm()) close(true, false);
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) close(false, false);
}

void App::handleKeys() {
    ImGuiIO& io = ImGui::GetIO();
    // While a text field has the keyboard, Ctrl+Z and Escape belong to it and not to the document.
    if (io.WantTextInput) return;
    if (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z))) pending_.push_back([this] { doc_->undo(); });
    if (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Y))) pending_.push_back([this] { doc_->redo(); });
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) pending_.push_back([this] { PickModeEscape(doc_->ip()); });
}

// A gesture spans frames: a press inside the viewport starts it, later frames send the step since
// the last one, and the release ends it. The inside test guards the start alone, so a drag goes on
// beyond the viewport's edge.
void App::handleViewportMouse() {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 p = io.MousePos;
    const bool inside = p.x >= 0 && p.x < float(viewport_->width()) && p.y >= 0 && p.y < float(viewport_->height());
    if (modal_) return;
    if (!dragging_ && inside && !io.WantCaptureMouse) {
        if (io.MouseWheel != 0.0f) viewport_->camera().zoom(io.MouseWheel);
        for (int b = 0; b < 3; ++b)
            if (ImGui::IsMouseClicked(b)) {
                dragging_ = true, dragButton_ = b;
                dragX0_ = dragLastX_ = p.x, dragY0_ = dragLastY_ = p.y;
                // Begin goes through pending_ like the drag steps and the Accept at release, so
                // the queue's order keeps the steps between the two.
                if (b == 0 && (tool_ == DragKind::Move || tool_ == DragKind::Rotate || tool_ == DragKind::Scale))
                    pending_.push_back([] { theHold.Begin(); }); // one undo step for the whole drag
            }
        return;
    }
    if (!dragging_) return;
    // Both ends are cut to whole pixels before subtracting, so the steps add up over many frames:
    // 10.6 to 11.2 to 12.1 gives 1 and 1, the same as 10 to 12.
    const IPoint2 last{int(dragLastX_), int(dragLastY_)}, now{int(p.x), int(p.y)};
    const bool alt = io.KeyAlt;
    // The first match wins: right button or Alt with left orbits, middle pans, and what remains is
    // the left button with a tool. Camera moves act at once; tool steps wait in pending_ with
    // copies of the points, since the drag members change before they run.
    if (dragButton_ == 1 || (dragButton_ == 0 && alt)) viewport_->camera().orbit(float(now.x - last.x), float(now.y - last.y));
    else if (dragButton_ == 2) viewport_->camera().pan(float(now.x - last.x), float(now.y - last.y), viewport_->height());
    else if (tool_ != DragKind::Select && (now.x != last.x || now.y != last.y))
        pending_.push_back([this, k = tool_, last, now] { viewport_->drag(*doc_, k, last, now, false); });
    // min and max put the corners in order whichever way the mouse went: from 200,150 to 120,180
    // gives 120,150,200,180.
    if (dragButton_ == 0 && tool_ == DragKind::Select && !alt)
        viewport_->setRubberBand(IRect{int(std::min(dragX0_, double(p.x))), int(std::min(dragY0_, double(p.y))),
                                       int(std::max(dragX0_, double(p.x))), int(std::max(dragY0_, double(p.y)))});
    dragLastX_ = p.x, dragLastY_ = p.y;
    if (ImGui::IsMouseReleased(dragButton_)) {
        dragging_ = false;
        viewport_->setRubberBand({});
        const IPoint2 a{int(dragX0_), int(dragY0_)};
        const bool add = io.KeyCtrl;
        if (dragButton_ == 0 && tool_ == DragKind::Select && !alt) {
            // A move under 3 pixels on both axes is a click at the press point: 100,100 to 102,101
            // is one, while 100,100 to 103,100 is a rubber-band selection.
            const bool tiny = std::abs(now.x - a.x) < 3 && std::abs(now.y - a.y) < 3;
            pending_.push_back([this, a, now, add, tiny] {
                if (tiny) viewport_->click(*doc_, a, add);
                else viewport_->drag(*doc_, DragKind::Select, a, now, add);
            });
        } else if (dragButton_ == 1 && std::abs(now.x - a.x) < 3 && std::abs(now.y - a.y) < 3) {
            pending_.push_back([this] { viewport_->rightClick(*doc_); });
        } else if (dragButton_ == 0 && tool_ != DragKind::Select) {
            // Closes the hold opened at the press, after the final step queued above, and names
            // the undo step for the tool.
            pending_.push_back([k = tool_] { theHold.Accept(k == DragKind::Move ? L"Move" : k == DragKind::Rotate ? L"Rotate" : L"Scale"); });
        }
    }
}

} // namespace studio
