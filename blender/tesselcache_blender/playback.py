"""Playback: a Blender mesh object driven by a cache object, updated on every frame change
in the viewport, in playback and in renders, and the Object properties panel of its
parameters, grouped as the rollouts group them."""

import os

import bpy
from bpy.app.handlers import persistent

from . import elements, properties, runtime


class TESSELCACHE_OT_add_cache_object(bpy.types.Operator):
    """Add a mesh object that plays a Tessel Cache file"""
    bl_idname = "tesselcache.add_cache_object"
    bl_label = "Add Tessel Cache Object"
    bl_options = {"REGISTER", "UNDO"}

    filepath: bpy.props.StringProperty(subtype="FILE_PATH")

    def invoke(self, context, event):
        context.window_manager.fileselect_add(self)
        return {"RUNNING_MODAL"}

    def execute(self, context):
        path = os.path.abspath(bpy.path.abspath(self.filepath))
        if not os.path.isfile(path):
            self.report({"ERROR"}, f"No cache file at {self.filepath}")
            return {"CANCELLED"}
        name = os.path.splitext(os.path.basename(path))[0] or "TesselCache"
        obj = bpy.data.objects.new(name, bpy.data.meshes.new(name))
        context.collection.objects.link(obj)
        obj.tesselcache.is_cache = True
        obj.tesselcache.params.fileName = self.filepath
        co = runtime.player(obj)
        # The cache plays from the frame it was recorded at.
        tpf = runtime.ticks_per_frame(context.scene)
        try:
            start = int(round(co.cacheStart / tpf))
        except RuntimeError as e:
            bpy.data.objects.remove(obj)
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        obj.tesselcache.params.playStart = start
        runtime.store_state(obj)
        elements.refresh(obj)
        for o in context.selected_objects:
            o.select_set(False)
        obj.select_set(True)
        context.view_layer.objects.active = obj
        runtime.play(context.scene)
        return {"FINISHED"}


# Handlers ---------------------------------------------------------------------------

@persistent
def on_frame_change(scene, depsgraph=None):
    runtime.play(scene)


@persistent
def on_render_init(scene, *args):
    for obj in runtime.cache_objects(scene):
        co = runtime.player(obj)
        co.render_begin(runtime.current_tick(scene))
        runtime.forget_topology(obj)
    runtime.play(scene)


@persistent
def on_render_done(scene, *args):
    for obj in runtime.cache_objects(scene):
        runtime.player(obj).render_end(runtime.current_tick(scene))
        runtime.forget_topology(obj)
    runtime.play(scene)


@persistent
def on_render_frame(scene, *args):
    runtime.play(scene)


@persistent
def on_save(*args):
    # The groups drop elements past the cache's end when saved, as the object's own save does.
    for scene in bpy.data.scenes:
        for obj in runtime.cache_objects(scene):
            runtime.store_state(obj)


@persistent
def on_load(*args):
    runtime.reset()
    for scene in bpy.data.scenes:
        for obj in runtime.cache_objects(scene):
            obj.tesselcache.uid = ""
            runtime.player(obj)
            elements.refresh(obj)
        runtime.play(scene)


@persistent
def on_undo(*args):
    # Blender's undo put back the properties: the cache objects follow them.
    for scene in bpy.data.scenes:
        for obj in runtime.cache_objects(scene):
            co = runtime.player(obj, create=False)
            if co is None:
                runtime.player(obj)
            else:
                runtime.push_all(obj, co)
        runtime.play(scene)


HANDLERS = (
    (bpy.app.handlers.frame_change_post, on_frame_change),
    (bpy.app.handlers.render_init, on_render_init),
    (bpy.app.handlers.render_pre, on_render_frame),
    (bpy.app.handlers.render_complete, on_render_done),
    (bpy.app.handlers.render_cancel, on_render_done),
    (bpy.app.handlers.save_pre, on_save),
    (bpy.app.handlers.load_post, on_load),
    (bpy.app.handlers.undo_post, on_undo),
    (bpy.app.handlers.redo_post, on_undo),
)


# Panel ------------------------------------------------------------------------------

class _CachePanel:
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"

    @classmethod
    def poll(cls, context):
        return context.object is not None and context.object.tesselcache.is_cache


def _draw_rollout(layout, obj, rollout):
    params = obj.tesselcache.params
    col = layout.column()
    for name in properties.BY_ROLLOUT.get(rollout, []):
        row = col.row()
        # A check box enables its dependants only while it is on.
        for other, e in properties.ENTRIES.items():
            if name in e["enables"] and not getattr(params, other):
                row.enabled = False
        row.prop(params, name)
    return col


class TESSELCACHE_PT_cache(_CachePanel, bpy.types.Panel):
    bl_label = "Tessel Cache"

    def draw(self, context):
        obj = context.object
        if obj.tesselcache.status:
            self.layout.label(text=obj.tesselcache.status, icon="ERROR")


def _rollout_panel(title, order, closed):
    ident = "TESSELCACHE_PT_" + "".join(c for c in title.lower() if c.isalnum())

    def draw(self, context):
        col = _draw_rollout(self.layout, context.object, title)
        if title == "Playback":
            col.prop(context.object.tesselcache, "trigger_light")
        if title == "Per-Element Control":
            elements.draw(col, context.object)
        if title == "Explode to Objects":
            col.prop(context.object.tesselcache, "explode_source")
            col.operator("tesselcache.explode", icon="MOD_EXPLODE")

    return type(ident, (_CachePanel, bpy.types.Panel), {
        "bl_label": title, "bl_parent_id": "TESSELCACHE_PT_cache", "bl_order": order,
        "bl_options": {"DEFAULT_CLOSED"} if closed else set(), "draw": draw})


def _panels():
    opened = dict(__import__("tesselcache").rollouts())
    return [_rollout_panel(t, i, not opened.get(t, True)) for i, t in enumerate(properties.PANEL_ROLLOUTS)]


CLASSES = (TESSELCACHE_OT_add_cache_object, TESSELCACHE_PT_cache, *_panels())


def register_handlers():
    for handlers, fn in HANDLERS:
        if fn not in handlers:
            handlers.append(fn)


def unregister_handlers():
    for handlers, fn in HANDLERS:
        if fn in handlers:
            handlers.remove(fn)
