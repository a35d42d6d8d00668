"""Tessel Cache in Blender: record many animated objects into one cache file, play it
through one mesh object, and explode it back into keyframed objects. The system's work is
the tesselcache module's; this add-on joins it to Blender's data."""

bl_info = {
    "name": "Tessel Cache",
    "description": "Record, play and explode geometry-animation caches of many pieces",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Object properties > Tessel Cache; Scene properties > Tessel Cache Record",
    "category": "Animation",
}

from . import properties, runtime, record, playback, elements, explode  # noqa: E402

_CLASSES = (*record.CLASSES, *playback.CLASSES, *elements.CLASSES, *explode.CLASSES)


def _menu(self, context):
    self.layout.operator(playback.TESSELCACHE_OT_add_cache_object.bl_idname, text="Tessel Cache", icon="MOD_EXPLODE")


def register():
    import bpy
    properties.register()
    for c in _CLASSES:
        bpy.utils.register_class(c)
    bpy.types.VIEW3D_MT_add.append(_menu)
    playback.register_handlers()


def unregister():
    import bpy
    playback.unregister_handlers()
    bpy.types.VIEW3D_MT_add.remove(_menu)
    for c in reversed(_CLASSES):
        bpy.utils.unregister_class(c)
    properties.unregister()
    runtime.reset()
