"""Tessel Cache from Python: scenes, cache objects and cache files, with numpy arrays.

Times are ticks (4800 a second), intervals (start, end) tuples of ticks, element numbers
of the script functions count from 1 (BitArray), names are strings.
"""

import collections.abc as _abc
import keyword as _keyword

from ._core import *  # noqa: F401,F403
from ._core import BitArray, CacheObject, _interfaces

_abc.MutableSet.register(BitArray)

# Script functions that run long: their methods take a progress callback,
# progress(done, total, text), which answers False to cancel.
_LONG_WORK = frozenset({"record", "explode", "reduceKeys"})

# How the table's value kinds read in signatures (the order of the descriptor's type enum).
KIND_ANNOTATIONS = (
    "None", "bool", "int", "float", "str", "str | os.PathLike", "str", "int",
    "tuple[int, int]", "BitArray", "Iterable[int] | BitArray", "Node", "list[Node]",
    "Any", "list", "Any",
)


def _annotation(kind):
    return KIND_ANNOTATIONS[kind] if 0 <= kind < len(KIND_ANNOTATIONS) else "Any"


def _arg_name(name):
    return name + "_" if _keyword.iskeyword(name) else name


def signature_text(f, with_self=True):
    """The Python signature of a published function, as its method takes it."""
    parts = ["self"] if with_self else []
    positional = [p for p in f["params"] if not p["keyword"]]
    keywords = [p for p in f["params"] if p["keyword"]]
    parts += [f"{_arg_name(p['name'])}: {_annotation(p['kind'])}" for p in positional]
    if keywords or f["name"] in _LONG_WORK:
        parts.append("*")
    for p in keywords:
        default = "None" if p["default"] is None else repr(p["default"])
        parts.append(f"{_arg_name(p['name'])}: {_annotation(p['kind'])} | None = {default}")
    if f["name"] in _LONG_WORK:
        parts.append("progress: Callable[[int, int, str], bool | None] | None = None")
    return f"{f['name']}({', '.join(parts)}) -> {_annotation(f['kind'])}"


def docstring(f):
    lines = [f["description"] or f["name"], ""]
    for p in f["params"]:
        default = f" (keyword, default {p['default_text']})" if p["keyword"] else ""
        lines.append(f"{p['name']}: {p['type']}{default}. {p['description']}".rstrip(" ."))
    lines.append(f"Answers: {f['result']}.")
    if f["name"] in _LONG_WORK:
        lines.append("progress(done, total, text) is called as the work goes on; False cancels.")
    return "\n".join(lines)


def _make_method(f):
    positional = [p for p in f["params"] if not p["keyword"]]
    keywords = [p for p in f["params"] if p["keyword"]]
    params = [_arg_name(p["name"]) for p in positional]
    kw = [_arg_name(p["name"]) for p in keywords]
    long_work = f["name"] in _LONG_WORK
    head = ["self"] + params
    if kw or long_work:
        head.append("*")
    head += [f"{k}=_d[{i}]" for i, k in enumerate(kw)]
    if long_work:
        head.append("progress=None")
    call_kw = ", ".join(f"{p['name']!r}: {_arg_name(p['name'])}" for p in keywords)
    src = (f"def {f['name']}({', '.join(head)}):\n"
           f"    return self._invoke({f['id']}, ({''.join(a + ', ' for a in params)}), {{{call_kw}}}"
           f"{', progress' if long_work else ''})\n")
    scope = {"_d": [p["default"] for p in keywords]}
    exec(src, scope)  # noqa: S102 - the source is made from the table above, not from input
    method = scope[f["name"]]
    method.__doc__ = docstring(f)
    method.__qualname__ = f"CacheObject.{f['name']}"
    method.__module__ = __name__
    return method


def _make_property(p):
    getter, setter = p["getter"], p["setter"]

    def get(self):
        return self._invoke(getter, (), {})

    def put(self, value):
        self._invoke(setter, (value,), {})

    doc = f"{p['description'] or p['name']} ({p['type']}{', read-only' if setter < 0 else ''})"
    return property(get, put if setter >= 0 else None, doc=doc)


def _bind_interfaces():
    for interface in _interfaces():
        for f in interface["functions"]:
            if hasattr(CacheObject, f["name"]):
                raise ImportError(f"published function {f['name']} hides an attribute of CacheObject")
            setattr(CacheObject, f["name"], _make_method(f))
        for p in interface["properties"]:
            if hasattr(CacheObject, p["name"]):
                raise ImportError(f"published property {p['name']} hides an attribute of CacheObject")
            setattr(CacheObject, p["name"], _make_property(p))


_bind_interfaces()
