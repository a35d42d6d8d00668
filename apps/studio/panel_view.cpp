/*
 * Draws the rollout panel with ImGui from the state held in CacheRollouts, keeping hardly any
 * state of its own. Drawing only reads the model; what the user does is pushed to actions as a
 * callable for the caller to run. That way the controls and lists being walked don't change under
 * the loops. The callables hold the panel by reference, so it must outlive them, and take ids and
 * values by copy. A widget shows a new value once the model has taken it.
 */
#include "apps/studio/panel_view.h"

#include "apps/studio/icons.h"
#include "host/text.h"

#include <imgui.h>

#include <string>

namespace studio {

using namespace TesselTools;

namespace {

std::string U8(const std::wstring& s) { return ToUTF8(s); }

// ImGui shows only the part before "##" but uses the whole text as the identity, so controls with
// equal captions stay apart.
std::string Label(const PanelControl& c) { return U8(c.caption) + "##" + std::to_string(c.id); }

void Tooltip(const CacheRollouts& panel, const PanelControl& c) {
    // Disabled controls get their tooltip as well; by default ImGui reports them as not hovered.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    const std::wstring tip = panel.tooltip(c.id);
    // Passed through "%s" so that a percent sign in the tip is not read as a format.
    if (!tip.empty()) ImGui::SetTooltip("%s", U8(tip).c_str());
}

// A button with our image left of its caption, or the caption alone.
bool Button(const PanelControl& c, bool pressed) {
    if (pressed) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool clicked = false;
    if (!c.image.strip.empty()) {
        // Images are at least 16 pixels wide. The button adds a 3 pixel margin around: an image of
        // 24 gets a button of 30 and starts 3 in from its corner.
        const float side = float(std::max(c.image.size, 16));
        // The button's label is the same for each image, so the control's id is what tells them
        // apart.
        ImGui::PushID(c.id);
        clicked = ImGui::Button("##img", ImVec2(side + 6.0f, side + 6.0f));
        const ImVec2 lo = ImGui::GetItemRectMin();
        DrawIcon(ImGui::GetWindowDrawList(), c.image.strip, c.image.index, ImVec2(lo.x + 3.0f, lo.y + 3.0f), side);
        ImGui::PopID();
        if (!c.caption.empty()) {
            ImGui::SameLine();
            ImGui::TextUnformatted(U8(c.caption).c_str());
        }
    } else {
        clicked = ImGui::Button(Label(c).c_str());
    }
    // Must follow the same flag as the push above, or ImGui's style stack is left unbalanced.
    if (pressed) ImGui::PopStyleColor();
    return clicked;
}

// Two widgets edit one number: a field that sets a typed value, and a drag bracketed by beginDrag
// and endDrag.
void Spinner(CacheRollouts& panel, const PanelControl& c, Actions& actions) {
    double v = panel.number(c.id);
    const int id = c.id;
    ImGui::PushID(id);
    ImGui::TextUnformatted(U8(c.caption).c_str());
    ImGui::SameLine(120.0f);
    ImGui::SetNextItemWidth(110.0f);
    double typed = v;
    const char* format = c.integer ? "%.0f" : "%.3f";
    // Reports only when Enter is pressed, so half-typed numbers don't reach the model.
    if (ImGui::InputDouble("##typed", &typed, 0.0, 0.0, format, ImGuiInputTextFlags_EnterReturnsTrue))
        actions.push_back([&panel, id, typed] { panel.setValue(id, typed); });
    ImGui::SameLine();
    // The arrows: a drag of their own, one undo step for the whole drag.
    ImGui::SetNextItemWidth(40.0f);
    double dragged = v;
    const double lo = c.minValue, hi = c.maxValue;
    const bool changed = ImGui::DragScalar("##drag", ImGuiDataType_Double, &dragged, float(c.step), &lo, &hi, "<>");
    // The order of these pushes matters: begin, then change, then cancel or end. When several
    // happen in one frame, the model still gets them in sequence.
    if (ImGui::IsItemActivated()) actions.push_back([&panel, id] { panel.beginDrag(id); });
    if (changed) actions.push_back([&panel, id, dragged] { panel.drag(id, dragged); });
    // A right click while the arrows are held cancels the drag at once; the model ignores
    // the rest of the gesture.
    if (ImGui::IsItemActive() && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        actions.push_back([&panel, id] { panel.cancelDrag(id); });
    // Queued after a cancelled drag as well, since releasing the mouse deactivates the widget
    // either way.
    if (ImGui::IsItemDeactivated()) actions.push_back([&panel, id] { panel.endDrag(id, true); });
    if (panel.keyBracket(id)) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(0.9f, 0.3f, 0.3f, 1.0f), "[ ]");
    }
    ImGui::PopID();
}

void Combo(CacheRollouts& panel, const PanelControl& c, Actions& actions) {
    const int current = int(panel.number(c.id));
    // An index outside the items, such as -1 for no choice, shows an empty preview instead of
    // reading past the list.
    const std::string preview = current >= 0 && current < int(c.items.size()) ? U8(c.items[size_t(current)]) : "";
    if (!c.caption.empty()) {
        ImGui::TextUnformatted(U8(c.caption).c_str());
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo(("##" + std::to_string(c.id)).c_str(), preview.c_str())) {
        for (size_t i = 0; i < c.items.size(); ++i) {
            const int id = c.id, item = int(i);
            // The item already chosen can be clicked too, and queues setValue again.
            if (ImGui::Selectable(U8(c.items[i]).c_str(), item == current))
                actions.push_back([&panel, id, item] { panel.setValue(id, double(item)); });
        }
        ImGui::EndCombo();
    }
}

void List(CacheRollouts& panel, const PanelControl& c, Actions& actions) {
    const std::vector<std::wstring>& items = panel.listItems(c.id);
    const std::vector<bool> selected = panel.listSelection(c.id);
    const int id = c.id;
    if (ImGui::BeginListBox(("##" + std::to_string(id)).c_str(), ImVec2(-1.0f, 5.0f * ImGui::GetTextLineHeightWithSpacing()))) {
        for (size_t i = 0; i < items.size(); ++i) {
            // The selection may be shorter than the items; rows beyond it count as not selected.
            const bool on = i < selected.size() && selected[i];
            const int item = int(i);
            // Rows are identified by position, because two items may have the same text.
            ImGui::PushID(item);
            if (ImGui::Selectable(U8(items[i]).c_str(), on, ImGuiSelectableFlags_AllowDoubleClick)) {
                // The modifier keys are read now and stored in the action, as they may have been
                // released by the time it runs.
                const Modifiers mods = ListClickModifiers();
                actions.push_back([&panel, id, item, mods] { panel.clickListItem(id, item, mods); });
                // A double click queues the plain click first, so the row's click is handled
                // before its double click.
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                    actions.push_back([&panel, id, item] { panel.doubleClickItem(id, item); });
            }
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
}

void DrawControl(CacheRollouts& panel, const PanelControl& c, Actions& actions, bool shift) {
    const int id = c.id;
    const Modifiers mods{shift};
    switch (c.kind) {
    case ControlKind::GroupBox:
        ImGui::Spacing();
        ImGui::TextDisabled("%s", U8(c.caption).c_str());
        ImGui::Separator();
        break;
    // The model's text wins; the caption stands in while that text is empty.
    case ControlKind::Label: ImGui::TextUnformatted(U8(panel.text(id).empty() ? c.caption : panel.text(id)).c_str()); break;
    case ControlKind::Status:
        ImGui::TextUnformatted(U8(c.caption).c_str());
        ImGui::SameLine(120.0f);
        // This one control is painted as a progress bar or text by DrawStatusField; other status
        // controls are plain text.
        if (id == 1025) {
            DrawStatusField(panel, ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight() + 4.0f);
        } else {
            ImGui::TextUnformatted(U8(panel.text(id)).c_str());
        }
        break;
    case ControlKind::Button: {
        // A node pick button shows the node it holds and stays pressed while it picks.
        PanelControl shown = c;
        shown.caption = panel.text(id);
        if (Button(shown, panel.number(id) != 0.0)) actions.push_back([&panel, id, mods] { panel.click(id, mods); });
        break;
    }
    case ControlKind::CheckButton:
        if (Button(c, panel.number(id) != 0.0)) actions.push_back([&panel, id, mods] { panel.click(id, mods); });
        break;
    case ControlKind::CheckBox: {
        // ImGui flips this local copy, which is then dropped. The model does its own toggle in
        // click(), and the box is drawn from it next time.
        bool on = panel.number(id) != 0.0;
        if (ImGui::Checkbox(Label(c).c_str(), &on)) actions.push_back([&panel, id, mods] { panel.click(id, mods); });
        break;
    }
    case ControlKind::Radio:
        if (ImGui::RadioButton(Label(c).c_str(), panel.number(id) != 0.0))
            actions.push_back([&panel, id, mods] { panel.click(id, mods); });
        break;
    case ControlKind::Spinner: Spinner(panel, c, actions); break;
    case ControlKind::FloatEdit: {
        double v = panel.number(id);
        ImGui::TextUnformatted(U8(c.caption).c_str());
        ImGui::SameLine(120.0f);
        ImGui::SetNextItemWidth(110.0f);
        if (ImGui::InputDouble(("##" + std::to_string(id)).c_str(), &v, 0.0, 0.0, "%.3f", ImGuiInputTextFlags_EnterReturnsTrue))
            actions.push_back([&panel, id, v] { panel.setValue(id, v); });
        break;
    }
    case ControlKind::Edit: ImGui::TextUnformatted(U8(panel.text(id)).c_str()); break;
    case ControlKind::Combo: Combo(panel, c, actions); break;
    case ControlKind::List: List(panel, c, actions); break;
    }
    // The hover test looks at the item drawn last, so this has to follow the switch directly. A
    // group box is only a heading and gets no tooltip.
    if (c.kind != ControlKind::GroupBox) Tooltip(panel, c);
}

} // namespace

Modifiers ListClickModifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    return Modifiers{io.KeyShift, io.KeyCtrl};
}

// Paints at the cursor with the window's draw list. The model lays the bar out in whole pixels
// relative to the field, so its rectangle is shifted by lo here.
void DrawStatusField(const CacheRollouts& panel, float width, float height) {
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    // Fractions are cut off and each side is at least 1, so a squeezed column doesn't ask the
    // model for an empty or negative field.
    const int w = std::max(int(width), 1), h = std::max(int(height), 1);
    const StatusPaint paint = panel.statusPaint(w, h);
    ImDrawList* d = ImGui::GetWindowDrawList();
    const ImVec2 hi(lo.x + float(w), lo.y + float(h));
    d->AddRectFilled(lo, hi, IM_COL32(30, 30, 34, 255));
    if (paint.bar) {
        const ImVec2 a(lo.x + float(paint.fill.x), lo.y + float(paint.fill.y));
        const ImVec2 b(a.x + float(paint.fill.width), a.y + float(paint.fill.height));
        d->AddRectFilled(a, b, IM_COL32(240, 170, 60, 255));
        // Sunken edges: shadow above and left with black inside, highlight below and right.
        d->AddLine(a, ImVec2(b.x, a.y), IM_COL32(90, 90, 90, 255));
        d->AddLine(a, ImVec2(a.x, b.y), IM_COL32(90, 90, 90, 255));
        d->AddLine(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x, a.y + 1), IM_COL32(0, 0, 0, 255));
        d->AddLine(ImVec2(a.x + 1, a.y + 1), ImVec2(a.x + 1, b.y), IM_COL32(0, 0, 0, 255));
        d->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1), IM_COL32(230, 230, 230, 255));
        d->AddLine(ImVec2(b.x - 1, a.y), ImVec2(b.x - 1, b.y), IM_COL32(230, 230, 230, 255));
    } else {
        d->AddText(ImVec2(lo.x + 3.0f, lo.y + 2.0f), IM_COL32(230, 230, 230, 255), ToUTF8(paint.text).c_str());
    }
    // Draw list shapes take no room in the layout; the dummy item reserves it, and is also what
    // the tooltip's hover test sees.
    ImGui::Dummy(ImVec2(float(w), float(h)));
}

void DrawRollouts(CacheRollouts& panel, Actions& actions, bool shift) {
    if (!panel.isOpen()) {
        ImGui::TextDisabled("No cache object. File > Open a cache, or File > New Cache Object.");
        return;
    }
    for (const Rollout& r : panel.rollouts()) {
        // The model's state is forced on each frame, overriding what ImGui remembers, so a rollout
        // opened or closed by other code shows correctly.
        ImGui::SetNextItemOpen(panel.expanded(r.map), ImGuiCond_Always);
        const bool open = ImGui::CollapsingHeader((U8(r.title) + "##rollout" + std::to_string(r.map)).c_str());
        // The header returns the state after a click: if the model says expanded and the user
        // clicks, open is false and setExpanded(map, false) is queued.
        if (open != panel.expanded(r.map)) {
            const int map = r.map;
            actions.push_back([&panel, map, open] { panel.setExpanded(map, open); });
        }
        // Leaves before PushID, so the push and the pop below stay paired.
        if (!open) continue;
        ImGui::PushID(r.map);
        for (const PanelControl& c : r.controls) {
            if (!panel.visible(c.id)) continue;
            // Disabled controls are still drawn, greyed and without input, whereas invisible ones
            // are skipped and take no space.
            ImGui::BeginDisabled(!panel.enabled(c.id));
            DrawControl(panel, c, actions, shift);
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }
}

} // namespace studio
