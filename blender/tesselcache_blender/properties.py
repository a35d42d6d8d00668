"""Blender properties of a cache object, made from the module's own parameter table: one
property per parameter of the playback rollouts, grouped as the rollouts group them."""

import bpy

import tesselcache as tc

# The rollouts the Object properties panel shows, in panel order. Recording has its own
# operator; File Info and About show no parameters.
PANEL_ROLLOUTS = ("Cache File", "Playback", "Viewport / Render", "Per-Element Control", "Explode to Objects")
# Node parameters name nodes of the module's scene, which Blender does not have: the light
# and the explode source are Blender objects (below) turned into nodes when used, and the
# recorded nodes are the record operator's selection. The group frames travel with the groups.
_NOT_MIRRORED = {"node", "node_list", "float_list"}

TABLE = tc.parameter_table()
ENTRIES = {}   # name -> table entry, for every mirrored parameter
BY_ROLLOUT = {}  # rollout title -> [names]
for _e in TABLE:
    rollout = "Cache File" if _e["type"] == "filename" else _e["rollout"]
    if rollout in PANEL_ROLLOUTS and _e["type"] not in _NOT_MIRRORED and _e["scriptable"]:
        ENTRIES[_e["name"]] = _e
        BY_ROLLOUT.setdefault(rollout, []).append(_e["name"])


def _updater(name):
    def update(self, context):
        from . import runtime
        obj = self.id_data
        if getattr(obj, "tesselcache", None) is None or not obj.tesselcache.is_cache:
            return
        runtime.push_param(obj, name)
        if name == "fileName":
            runtime.player(obj).params  # the reader opens on the next build
            from . import elements
            elements.refresh(obj)
        runtime.play(context.scene)
    return update


def _label(e):
    return e["label"] or e["name"]


def _property(e):
    common = {"name": _label(e), "description": e["tooltip"] or e["name"], "update": _updater(e["name"])}
    lo, hi = e["range"] if e["range"] else (None, None)
    if e["control"] in ("combo", "radio"):
        values = e["radio_values"] or list(range(len(e["items"])))
        labels = e["items"] or [str(v) for v in values]
        items = [(str(v), text, text) for v, text in zip(values, labels)]
        return bpy.props.EnumProperty(items=items, default=str(int(e["default"])), **common)
    if e["type"] == "bool":
        return bpy.props.BoolProperty(default=bool(e["default"]), **common)
    if e["type"] == "int":
        lo = -2**31 if lo is None else max(int(lo), -2**31)
        hi = 2**31 - 1 if hi is None else min(int(hi), 2**31 - 1)
        return bpy.props.IntProperty(default=int(e["default"]), min=lo, max=hi, **common)
    if e["type"] in ("float", "world"):
        extra = {"subtype": "DISTANCE"} if e["type"] == "world" else {}
        kw = {}
        if lo is not None:
            kw = {"min": lo, "max": hi}
        return bpy.props.FloatProperty(default=float(e["default"]), precision=3, **kw, **extra, **common)
    return bpy.props.StringProperty(default=e["default"], subtype="FILE_PATH", **common)


Params = type("TESSELCACHE_PG_params", (bpy.types.PropertyGroup,),
              {"__annotations__": {name: _property(e) for name, e in ENTRIES.items()}})


def _point_light(self, obj):
    return obj.type == "LIGHT" and obj.data.type == "POINT"


def _replay(self, context):
    from . import runtime
    obj = self.id_data
    if getattr(obj, "tesselcache", None) is not None and obj.tesselcache.is_cache:
        runtime.forget_topology(obj)
        runtime.play(context.scene)


class TESSELCACHE_PG_element(bpy.types.PropertyGroup):
    index: bpy.props.IntProperty()  # element number, from 1


class TESSELCACHE_PG_object(bpy.types.PropertyGroup):
    is_cache: bpy.props.BoolProperty(default=False)
    uid: bpy.props.StringProperty(options={"HIDDEN", "SKIP_SAVE"})
    params: bpy.props.PointerProperty(type=Params)
    # Node parameters from Blender objects: the module gets a light node of its own that
    # follows the point light (triggerOmni) over the frame range.
    trigger_light: bpy.props.PointerProperty(
        type=bpy.types.Object, name="Trigger Light", poll=_point_light, update=_replay,
        description="The point light whose sphere (its custom distance) activates the elements it reaches")
    explode_source: bpy.props.PointerProperty(
        type=bpy.types.Object, name="Explode Source",
        description="The object whose data every exploded object shares and whose matrix places them")
    # The object's selection and groups in its own save form (base64), and the group frames.
    state: bpy.props.StringProperty(options={"HIDDEN"})
    element_frames: bpy.props.StringProperty(options={"HIDDEN"})
    status: bpy.props.StringProperty(options={"SKIP_SAVE"})
    # The element list (names from the cache) and its filter, which follows the cache's
    # own wildcard rules.
    elements: bpy.props.CollectionProperty(type=TESSELCACHE_PG_element)
    element_index: bpy.props.IntProperty()
    element_filter: bpy.props.StringProperty(name="Filter", default="*")
    group_name: bpy.props.StringProperty(name="Group", description="The group the group operations work on")


CLASSES = (Params, TESSELCACHE_PG_element, TESSELCACHE_PG_object)


def register():
    for c in CLASSES:
        bpy.utils.register_class(c)
    bpy.types.Object.tesselcache = bpy.props.PointerProperty(type=TESSELCACHE_PG_object)


def unregister():
    del bpy.types.Object.tesselcache
    for c in reversed(CLASSES):
        bpy.utils.unregister_class(c)
