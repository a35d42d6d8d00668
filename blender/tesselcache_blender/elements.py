"""Element selection and groups: the element list filtered by the cache's wildcard rules,
and the group operations of the script interface. Every change is stored back into the
object's Blender data (its save form), so Blender's undo and the .blend file hold it."""

import bpy

from . import runtime

# The group operations of the panel: (label, script function, its arguments from the
# panel's values).
GROUP_MODES = [(m, m, "") for m in ("delete", "holdIn", "holdOut", "delay", "setFrame", "setMatID")]


def refresh(obj):
    """The element list from the cache's names (element numbers from 1)."""
    props = obj.tesselcache
    props.elements.clear()
    co = runtime.player(obj)
    try:
        names = co.getElementNames()
    except RuntimeError:
        return
    for index, name in names:
        item = props.elements.add()
        item.name, item.index = name, index


def selection(obj):
    return set(runtime.player(obj).getElementSelection())


class TESSELCACHE_UL_elements(bpy.types.UIList):
    def draw_item(self, context, layout, data, item, icon, active_data, active_propname, index=0):
        selected = item.index in _selected_cache.get(data.id_data.name, ())
        layout.label(text=f"{item.index}: {item.name}", icon="CHECKBOX_HLT" if selected else "CHECKBOX_DEHLT")

    def filter_items(self, context, data, propname):
        # The filter is the object's own (element_filter), matched by the cache's rules.
        obj = data.id_data
        items = getattr(data, propname)
        shown = {i for i, _ in runtime.player(obj).getElementNames(pattern=obj.tesselcache.element_filter or "*")}
        _selected_cache[obj.name] = selection(obj)
        flags = [self.bitflag_filter_item if it.index in shown else 0 for it in items]
        return flags, []


_selected_cache = {}


def _filtered(obj):
    return [i for i, _ in runtime.player(obj).getElementNames(pattern=obj.tesselcache.element_filter or "*")]


class _CacheOperator:
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return context.object is not None and context.object.tesselcache.is_cache

    def execute(self, context):
        obj = context.object
        try:
            self.apply(obj, runtime.player(obj))
        except RuntimeError as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        runtime.store_state(obj)
        runtime.forget_topology(obj)
        runtime.play(context.scene)
        return {"FINISHED"}


class TESSELCACHE_OT_select_elements(_CacheOperator, bpy.types.Operator):
    """Select the elements whose names match the filter"""
    bl_idname = "tesselcache.select_elements"
    bl_label = "Select Elements"
    action: bpy.props.EnumProperty(items=[("SET", "Set", ""), ("ADD", "Add", ""), ("REMOVE", "Remove", ""),
                                          ("ACTIVE", "Toggle Active", "")], default="SET")

    def apply(self, obj, co):
        if self.action == "ACTIVE":
            props = obj.tesselcache
            if not 0 <= props.element_index < len(props.elements):
                return
            chosen = {props.elements[props.element_index].index}
            current = selection(obj)
            co.setElementSelection(indices=sorted(current ^ chosen))
            return
        chosen = set(_filtered(obj))
        current = selection(obj)
        new = chosen if self.action == "SET" else current | chosen if self.action == "ADD" else current - chosen
        co.setElementSelection(indices=sorted(new))


class TESSELCACHE_OT_group(_CacheOperator, bpy.types.Operator):
    """A group operation on the named group"""
    bl_idname = "tesselcache.group"
    bl_label = "Group Operation"
    action: bpy.props.EnumProperty(items=[
        ("ADD", "Add Group", "A new group of the selected elements"),
        ("DELETE", "Delete", ""), ("DELETE_ALL", "Delete All", ""), ("RENAME", "Rename", ""),
        ("SET_ELEMENTS", "Set From Selection", ""), ("ADD_ELEMENTS", "Add Selection", ""),
        ("REMOVE_ELEMENTS", "Remove Selection", ""), ("UNIQUE", "Make Unique", ""),
        ("SELECT", "Select Elements", "Select the group's elements"),
        ("MODE", "Mode", ""), ("ENABLED", "Enabled", ""), ("DELAY", "Delay", ""), ("MATID", "Material ID", ""),
        ("AGE", "Delete Age", ""), ("DISTANCE", "Delete Distance", "")])
    group: bpy.props.StringProperty()
    new_name: bpy.props.StringProperty()
    mode: bpy.props.EnumProperty(items=GROUP_MODES, default="delay")
    enabled: bpy.props.BoolProperty(default=True)
    by: bpy.props.BoolProperty(default=True)
    value: bpy.props.FloatProperty()
    mat_id: bpy.props.IntProperty(default=1, min=1, max=99)

    def invoke(self, context, event):
        if self.action in ("RENAME", "MODE", "ENABLED", "DELAY", "MATID", "AGE", "DISTANCE"):
            return context.window_manager.invoke_props_dialog(self)
        return self.execute(context)

    def apply(self, obj, co):
        g, sel = self.group or obj.tesselcache.group_name, sorted(selection(obj))
        a = self.action
        if a == "ADD":
            if not co.addGroup(groupName=g, addSelected=True):
                raise RuntimeError(f"A group named {g} exists already")
        elif a == "DELETE":
            co.deleteGroup(g)
        elif a == "DELETE_ALL":
            co.deleteAllGroups()
        elif a == "RENAME":
            co.renameGroup(g, self.new_name)
        elif a == "SET_ELEMENTS":
            co.setGroupElements(g, sel)
        elif a == "ADD_ELEMENTS":
            co.addGroupElements(g, sel)
        elif a == "REMOVE_ELEMENTS":
            co.removeGroupElements(g, sel)
        elif a == "UNIQUE":
            co.makeGroupElementsUnique(g)
        elif a == "SELECT":
            co.setElementSelection(indices=sorted(co.getGroupElements(g)))
        elif a == "MODE":
            co.setGroupMode(g, self.mode)
        elif a == "ENABLED":
            co.setGroupEnabled(g, self.enabled)
        elif a == "DELAY":
            co.setGroupDelay(g, self.value)
        elif a == "MATID":
            co.setGroupMatID(g, self.mat_id)
        elif a == "AGE":
            co.setGroupDeleteByAge(g, self.by)
            co.setGroupDeleteAge(g, self.value)
        elif a == "DISTANCE":
            co.setGroupDeleteByDistance(g, self.by)
            co.setGroupDeleteDistance(g, self.value)


def draw(layout, obj):
    props = obj.tesselcache
    box = layout.box()
    box.label(text="Elements")
    box.prop(props, "element_filter")
    box.template_list("TESSELCACHE_UL_elements", "", props, "elements", props, "element_index", rows=6)
    row = box.row(align=True)
    for action, text in (("SET", "Select"), ("ADD", "Add"), ("REMOVE", "Remove"), ("ACTIVE", "Toggle")):
        row.operator(TESSELCACHE_OT_select_elements.bl_idname, text=text).action = action
    box = layout.box()
    box.label(text="Groups")
    box.prop(props, "group_name")
    try:
        co = runtime.player(obj)
        group = props.group_name
        if group and co.getGroupElements(group) is not None:
            box.label(text=f"{group}: {co.getGroupMode(group)}, {len(co.getGroupElements(group))} elements")
    except RuntimeError:
        pass
    grid = box.grid_flow(columns=2, align=True)
    for action in ("ADD", "DELETE", "RENAME", "DELETE_ALL", "SET_ELEMENTS", "ADD_ELEMENTS", "REMOVE_ELEMENTS",
                   "UNIQUE", "SELECT", "MODE", "ENABLED", "DELAY", "MATID", "AGE", "DISTANCE"):
        grid.operator(TESSELCACHE_OT_group.bl_idname, text=action.replace("_", " ").title()).action = action


CLASSES = (TESSELCACHE_UL_elements, TESSELCACHE_OT_select_elements, TESSELCACHE_OT_group)
