// Scripted events applied to the studio: to the panel, the viewport and the document, or
// to the modal dialog that is open; and what a scripted run leaves behind.

#include "apps/studio/app.h"
#include "host/file_replace.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "host/viewport/pick_mode.h"

#include <nlohmann/json.hpp>

namespace studio {

using namespace TesselTools;

namespace {

// Replays a scripted run's events against the studio and records what the run left behind.
// App::apply sends an event to the command panel, the viewport or the document, while applyToModal
// takes events for the dialog in modal_ and passes those for a file dialog on to
// applyToFileDialog. Their fail helpers put the reason in failure_ and return false, and
// writeReport later stores that reason beside the document's state. The report also takes its
// width and height from screenshot_, so a report that is to give the picture's size has to follow
// writeScreenshot.
DragKind DragKindOf(const std::string& s) {
    if (s == "orbit") return DragKind::Orbit;
    if (s == "pan") return DragKind::Pan;
    if (s == "zoom") return DragKind::Zoom;
    if (s == "move") return DragKind::Move;
    if (s == "rotate") return DragKind::Rotate;
    if (s == "scale") return DragKind::Scale;
    return DragKind::Select;
}

// The message box answers.
constexpr int kYes = 6, kNo = 7;

} // namespace

bool App::apply(const ScriptEvent& e) {
    CacheRollouts& panel = doc_->rollouts();
    auto fail = [this](const std::string& why) { return failure_ = why, false; };
    // Hands back the control only if a person could use it now: the panel is open and the control
    // exists, is visible and is enabled. Otherwise the reason is in failure_ and the pointer is
    // null, so a caller just returns false.
    auto needControl = [&](int id) -> const TesselTools::PanelControl* {
        const TesselTools::PanelControl* c = panel.isOpen() ? panel.control(id) : nullptr;
        if (!c) return fail("no control " + std::to_string(id) + " in the panel"), nullptr;
        if (!panel.visible(id) || !panel.enabled(id)) return fail("control " + std::to_string(id) + " is not enabled"), nullptr;
        return c;
    };
    switch (e.kind) {
    case EventKind::Open:
    case EventKind::Import: {
        const std::string error = e.kind == EventKind::Open ? doc_->open(e.text) : doc_->importGltf(e.text);
        if (!error.empty()) return fail(error);
        viewport_->frameScene(*doc_);
        return true;
    }
    case EventKind::Save: {
        const std::string error = doc_->saveScene(e.text);
        return error.empty() || fail(error);
    }
    case EventKind::New: doc_->newCacheObject(); return true;
    case EventKind::Level:
        if (!doc_->object()) return fail("no cache object to edit");
        doc_->setLevel(int(e.number));
        return true;
    case EventKind::Click:
        if (!needControl(e.id)) return false;
        panel.click(e.id, Modifiers{e.shift});
        return true;
    case EventKind::Type:
        if (!needControl(e.id)) return false;
        if (!e.isNumber) return fail("control " + std::to_string(e.id) + " takes a number");
        panel.setValue(e.id, e.number, Modifiers{e.shift});
        return true;
    case EventKind::Select:
        if (!needControl(e.id)) return false;
        // An item number of 0 or more is one click, with Shift and Ctrl as held; below 0, the
        // whole list in e.items goes to the panel at once.
        if (e.clickItem >= 0) panel.clickListItem(e.id, e.clickItem, Modifiers{e.shift, e.ctrl});
        else panel.selectListItems(e.id, e.items);
        return true;
    case EventKind::Spin: {
        const TesselTools::PanelControl* c = needControl(e.id);
        if (!c) return false;
        if (c->kind != TesselTools::ControlKind::Spinner) return fail("control " + std::to_string(e.id) + " is no spinner");
        // A spinner drag is a begin, then the values in script order, then an end: 1, 2, 5 make
        // three drag calls between the two.
        panel.beginDrag(e.id);
        for (double v : e.values) panel.drag(e.id, v);
        if (e.cancel) panel.cancelDrag(e.id);
        panel.endDrag(e.id, true);
        return true;
    }
    case EventKind::Drag:
        viewport_->drag(*doc_, DragKindOf(e.text), IPoint2{e.x0, e.y0}, IPoint2{e.x1, e.y1}, e.ctrl);
        return true;
    case EventKind::Pick: viewport_->click(*doc_, IPoint2{e.x0, e.y0}, e.ctrl); return true;
    case EventKind::Key:
        // Escape ends a pick mode; otherwise it waits for the next operation to cancel.
        if (e.text == "escape") {
            if (!PickModeEscape(doc_->ip())) escape_ = true;
            return true;
        }
        if (!e.ctrl) return fail("keys z and y need ctrl");
        if (e.text == "z") return doc_->undo() || fail("nothing to undo");
        return doc_->redo() || fail("nothing to redo");
    case EventKind::Frame: doc_->setFrame(e.number); return true;
    case EventKind::Play:
        doc_->setPlaying(true);
        // The count is cut to a whole number: 2.9 gives 2, and 0.5 gives 0, which stops playback
        // within this same event.
        playFrames_ = int(e.number);
        if (playFrames_ == 0) doc_->setPlaying(false);
        return true;
    case EventKind::Stop: doc_->setPlaying(false); return true;
    case EventKind::Wait: waitFrames_ = int(e.number); return true;
    }
    return false;
}

// Wait and Escape are tested first so that they work in every kind of dialog, the file dialog
// included. Escape here closes the dialog with ok false, which for a Yes/No box is the same as No,
// and leaves escape_ alone.
bool App::applyToModal(const ScriptEvent& e) {
    ModalState& m = *modal_;
    auto fail = [this, &m](const std::string& why) { return failure_ = why + " while \"" + m.title + "\" is open", false; };
    if (e.kind == EventKind::Wait) return waitFrames_ = int(e.number), true;
    if (e.kind == EventKind::Key && e.text == "escape") return m.done = true, m.ok = false, true;
    if (m.kind == ModalState::FileDialog) return applyToFileDialog(e);
    if (e.kind == EventKind::Type) {
        if (e.isNumber) return fail("a dialog takes text");
        // The numbers are those in the labels drawModal gives its edits, ##1068 and ##1085. An
        // edit counts only in its own dialog, so typing into 1085 while a group name is asked for
        // fails.
        const bool nameEdit = m.kind == ModalState::GroupName && e.id == 1068;
        const bool filterEdit = m.kind == ModalState::ElementPicker && e.id == 1085;
        if (!nameEdit && !filterEdit) return fail("no edit " + std::to_string(e.id));
        m.edit = e.text;
        if (filterEdit) m.picker->setFilter(FromUTF8Path(e.text));
        return true;
    }
    if (e.kind == EventKind::Select) {
        const Modifiers mods{e.shift, e.ctrl};
        if (m.kind == ModalState::ElementPicker && e.id == 1053) {
            if (e.clickItem >= 0) return m.picker->clickItem(e.clickItem, mods), true;
            return m.picker->selectItems(e.items), true;
        }
        if (m.kind == ModalState::NodesByName) {
            if (e.clickItem >= 0) return m.nodes->clickItem(e.clickItem, mods), true;
            return m.nodes->selectItems(e.items), true;
        }
        return fail("no list " + std::to_string(e.id));
    }
    if (e.kind != EventKind::Click) return fail("this event cannot be made");
    // A Yes/No box is settled before the OK and Cancel test below, so the clicks it takes are 6
    // and 7; a Message box goes on and closes with either OK or Cancel.
    if (m.kind == ModalState::YesNo) {
        if (e.id != kYes && e.id != kNo) return fail("answer with 6 (Yes) or 7 (No)");
        return m.done = true, m.ok = e.id == kYes, true;
    }
    if (e.id == kDialogOk || e.id == kDialogCancel) return m.done = true, m.ok = e.id == kDialogOk, true;
    if (m.kind == ModalState::ElementPicker) {
        if (e.id == 1116) return m.picker->selectAll(), true;
        if (e.id == 1117) return m.picker->selectNone(), true;
        if (e.id == 1118) return m.picker->invert(), true;
    }
    return fail("no button " + std::to_string(e.id));
}

// The file dialog takes typed folders and names, clicks on its entries and the History
// list, OK, "+" and Cancel. What it refuses is shown in it, as to a person, and noted.
bool App::applyToFileDialog(const ScriptEvent& e) {
    ModalState& m = *modal_;
    FileBrowser& b = *m.browser;
    auto fail = [this, &m](const std::string& why) { return failure_ = why + " while \"" + m.title + "\" is open", false; };
    // Returns true even when the browser refused, so the event counts as applied and failure_
    // stays unset; fail is kept for events that do not fit the dialog.
    auto refused = [this, &b](bool ok) {
        if (!ok) note("file dialog: " + ToUTF8(b.error()));
        return true;
    };
    switch (e.kind) {
    case EventKind::Type:
        if (e.isNumber) return fail("a dialog takes text");
        if (e.id == kFileNameFieldID) return b.setFileName(FromUTF8Path(e.text)), true;
        // The u8string marks the bytes as UTF-8. A path built from the plain string would be read
        // in the platform's narrow encoding, which on Windows can garble folder names beyond
        // ASCII.
        if (e.id == kFolderFieldID) return refused(b.goTo(std::filesystem::path(std::u8string(e.text.begin(), e.text.end()))));
        return fail("no edit " + std::to_string(e.id));
    case EventKind::Select:
        // One entry can be named either way: clickItem 4, or items holding just 4. A list of two
        // or none fails.
        if (e.clickItem < 0 && e.items.size() != 1) return fail("click one item of list " + std::to_string(e.id));
        if (e.id == kEntryListID) {
            const int item = e.clickItem >= 0 ? e.clickItem : e.items.front();
            if (item >= int(b.entries().size())) return fail("no entry " + std::to_string(item));
            b.click(item);
            return refused(b.error().empty());
        }
        if (e.id == kHistoryComboID) return refused(b.chooseHistory(e.clickItem >= 0 ? e.clickItem : e.items.front()));
        return fail("no list " + std::to_string(e.id));
    case EventKind::Click:
        if (e.id == kDialogCancel) return m.done = true, m.ok = false, true;
        // Without numberedSave in the request there is no + button, so the click goes on to the
        // test below. With it the dialog closes without confirm(), and plus tells the answer apart
        // from OK.
        if (e.id == kNumberedSaveID && b.request().numberedSave) return m.done = true, m.ok = true, m.plus = true, true;
        if (e.id != kDialogOk) return fail("no button " + std::to_string(e.id));
        if (b.confirm()) m.done = true, m.ok = true;
        return refused(m.done);
    default: return fail("this event cannot be made");
    }
}

// The flag has to be raised before frame(), so that this extra frame supplies screenshot_ for
// WritePicture. A picture that cannot be written is noted with its path and gives false.
bool App::writeScreenshot(const std::string& path) {
    screenshotWanted_ = true;
    frame();
    std::string error;
    if (!WritePicture(screenshot_, path, error)) return note(path + ": " + error), false;
    return true;
}

bool App::writeReport(const std::string& path) {
    nlohmann::json r;
    r["frame"] = doc_->frame();
    r["time"] = doc_->ip().GetTime();
    r["undoLabel"] = doc_->undoLabel();
    r["redoLabel"] = doc_->redoLabel();
    r["level"] = doc_->level();
    r["progressFrames"] = progressFrames_;
    r["maxProgressDone"] = maxProgressDone_;
    r["messages"] = messages_;
    r["failure"] = failure_;
    r["width"] = screenshot_.width;
    r["height"] = screenshot_.height;
    r["viewport"] = {viewport_->width(), viewport_->height()};
    // Each node with where its box's centre lies in the viewport, so a later run can pick it.
    nlohmann::json nodes = nlohmann::json::array(), onScreen = nlohmann::json::object();
    const ScreenMapping map(viewport_->camera().view(), viewport_->width(), viewport_->height());
    for (INode* n : doc_->ip().GetScene().Nodes()) {
        const std::string name = ToUTF8(n->GetName());
        nodes.push_back(name);
        const Box3 box = NodeWorldBox(*n, doc_->ip().GetTime());
        Point3 s;
        // A node with an empty box, or a centre that WorldToScreen cannot map, appears in nodes
        // but not in nodeScreen. Coordinates are cut to whole pixels, 412.7 to 412. Names are the
        // keys, so of two nodes with one name the later one's position stays.
        if (!box.IsEmpty() && map.WorldToScreen(box.Center(), s)) onScreen[name] = {int(s.x), int(s.y)};
    }
    r["nodes"] = nodes;
    r["nodeScreen"] = onScreen;
    // The keys set in this block are missing from the report when the document has no cache
    // object, so a reader must test for them.
    if (tsCache_obj* obj = doc_->object()) {
        r["selection"] = obj->elementSelection().toVector();
        r["file"] = ToUTF8Path(obj->cachePath().wstring());
        r["status"] = ToUTF8(doc_->rollouts().statusPaint(200, 20).text);
        nlohmann::json groups = nlohmann::json::array();
        const ElementGroupList& list = obj->playbackState().groups;
        for (int32_t i = 0; i < list.size(); ++i) groups.push_back(ToUTF8(list[i].name()));
        r["groups"] = groups;
        // The node pick buttons as they read, and whether a pick still runs.
        const CacheRollouts& panel = doc_->rollouts();
        r["pickCaptions"] = {{"1092", ToUTF8(panel.text(1092))}, {"1141", ToUTF8(panel.text(1141))}};
        r["picking"] = doc_->ip().GetCurPickMode() != nullptr;
        // The gizmo's transform in object space, rows x, y, z, translation.
        const Matrix3 g = obj->gizmo().GetValue(doc_->ip().GetTime());
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < 4; ++i) rows.push_back({g[i].x, g[i].y, g[i].z});
        r["gizmo"] = rows;
    }
    std::string error;
    if (!ReplaceFileWith(path, r.dump(2) + "\n", error)) return note(path + ": " + error), false;
    return true;
}

} // namespace studio
