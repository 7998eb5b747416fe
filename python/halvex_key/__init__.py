"""Halvex Key for pipeline scripts: key numpy arrays with the same effect, the same readers and
the same rounding as ``halvex-key render``, so that a frame keyed here and from the command line
gives the same bytes.

    import halvex_key
    rgba = halvex_key.key(plate, paths="plate_paths.json", params={"Edge Feather": 1.5})

    with halvex_key.Keyer(threads=4) as keyer:       # for sequences: keeps the effect loaded
        for n, frame in enumerate(frames):
            alpha = keyer.matte(frame, trimap=trimaps[n], frame=n)

Images are height x width x 3 (RGB, keyed with full alpha) or x 4 (RGBA) arrays of uint8,
uint16 or float32, straight (not premultiplied) unless ``premultiplied=True``. The result has
the input's dtype.

``key_space`` chooses the encoding the key works in, as render's --key-space does: "stored",
"srgb", "log" or "auto" (the default). An array carries no colour-space tag, so it is taken as
the files it most often comes from: float32 as scene-linear (as an EXR), keyed in srgb by
default; uint8 and uint16 as sRGB-encoded (as a PNG), keyed as stored by default. A float32 array
read from an EXR is keyed as render keys that EXR, an array read from a PNG as render keys the
PNG. Values outside what the key space holds are clamped for the key; pixels the key leaves
alone keep them, in the result too.

Bad input raises ValueError with the command line's message (TypeError for an argument of the
wrong kind); a failure the effect reports raises RuntimeError. What render says as notes and
warnings (values clamped for the key, what an SVG drawing's mapping or a trimap's tracing left
out, a frame that keyed nothing) is said through Python's warnings module as HalvexKeyWarning;
a frame that keyed nothing as its subclass NothingKeyedWarning, which
``warnings.simplefilter("error", halvex_key.NothingKeyedWarning)`` turns into an error, as
render's --strict does.
"""

import json
import os
import re
import warnings

import numpy as np

from . import _native

__all__ = ["Keyer", "key", "matte", "params", "about", "read_paths", "Paths", "MODULE",
           "HalvexKeyWarning", "NothingKeyedWarning"]


class HalvexKeyWarning(UserWarning):
    """What halvex-key render says as a note or a warning, said by the module."""


class NothingKeyedWarning(HalvexKeyWarning):
    """The image came back unkeyed, as its input; the message says why (the paths, mostly)."""

Paths = _native.Paths

# The effect module the package was built with, beside this file.
MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "halvex_key.so")

_IMAGE_DTYPES = (np.dtype(np.uint8), np.dtype(np.uint16), np.dtype(np.float32))

# SVG path data begins with a moveto and a number: "M 10 10 L ...", "m-4.5,2 ...".
_PATH_DATA = re.compile(r"\s*[Mm]\s*[-+.\d]")


def _json_value(value):
    """numpy numbers and arrays inside a paths structure, as JSON takes them."""
    if isinstance(value, (np.ndarray, np.generic)):
        return value.tolist()
    raise TypeError(f"paths: {type(value).__name__} is not a number, list, dict or string")


def read_paths(paths):
    """Reads masks once, for passing to many calls: the JSON path file's structure as dicts and
    lists ({"masks": [...]}), the name of a JSON or SVG path file (str or os.PathLike), one SVG
    path-data string, or a list of them (one mask each, named "path 1", "path 2", ...)."""
    if isinstance(paths, Paths):
        return paths
    if isinstance(paths, dict):
        try:
            text = json.dumps(paths, allow_nan=False, default=_json_value)
        except ValueError as error:  # NaN or infinity
            raise ValueError(f"paths: {error}") from None
        return Paths.from_json(text, "paths")
    if isinstance(paths, str) and _PATH_DATA.match(paths) and not os.path.exists(paths):
        return Paths.from_path_data([paths], "paths")
    if isinstance(paths, (str, os.PathLike)):
        return Paths.from_file(os.fspath(paths))
    if isinstance(paths, (list, tuple)) and all(isinstance(d, str) for d in paths):
        return Paths.from_path_data(list(paths), "paths")
    raise TypeError(
        "paths: expected a dict like {\"masks\": [...]}, a path file name, or SVG path-data "
        f"strings, not {type(paths).__name__}")


def _value_text(name, value):
    """A parameter value as the command line's --set NAME=VALUE takes it."""
    if isinstance(value, (bool, np.bool_)):
        return "on" if value else "off"
    if value is None:
        return "none"
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        return repr(float(value))
    if isinstance(value, str):
        return value
    raise TypeError(f"params: \"{name}\": {type(value).__name__} is not a number, bool or string")


def _param_pairs(params):
    if params is None:
        return []
    if not isinstance(params, dict):
        raise TypeError(f"params: expected a dict of panel names to values, not {type(params).__name__}")
    pairs = []
    for name, value in params.items():
        if not isinstance(name, str):
            raise TypeError(f"params: names are strings (\"Edge Feather\", \"#29\"), not {name!r}")
        pairs.append((name, _value_text(name, value)))
    return pairs


def _image_array(image):
    array = np.asarray(image)
    if array.dtype.kind not in "uif" or array.dtype.newbyteorder("=") not in _IMAGE_DTYPES:
        raise ValueError(f"image: dtype {array.dtype}; expected uint8, uint16 or float32")
    if array.ndim != 3 or array.shape[2] not in (3, 4):
        raise ValueError(f"image: shape {array.shape}; expected (height, width, 3) or (height, width, 4)")
    # No copy when the array is already C-contiguous in the machine's byte order.
    return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))


def _trimap_array(trimap):
    if trimap is None:
        return None
    array = np.asarray(trimap)
    if array.dtype != np.uint8 or array.ndim != 2:
        raise ValueError(f"trimap: {array.dtype} array of shape {array.shape}; expected a "
                         "(height, width) uint8 array: 0 background, 255 foreground, between unknown")
    return np.ascontiguousarray(array)


class Keyer:
    """The effect loaded once and kept, with the memory of its renders, for many calls.

    Several Python threads may call one Keyer at once: each call renders on a session of its
    own (made when every other is busy, then kept), with the interpreter's lock released.
    ``threads`` is each render's thread count, as the command line's --threads: 1 .. 1024, or 0
    for as many as the process may run on (its CPU affinity and cgroup quota)."""

    def __init__(self, *, threads=0, module=None):
        self._native = _native.Keyer(os.fspath(module) if module is not None else MODULE, int(threads))

    def key(self, image, *, paths=None, trimap=None, params=None, frame=0, downsample=1,
            premultiplied=False, key_space="auto", out=None):
        """The keyed image: an array of the input's dtype, (height, width, 4), RGBA.

        paths: see read_paths(). trimap: a (height, width) uint8 array traced into inside and
        outside masks as the command line's --trimap. params: panel names (qualified where they
        repeat, or "#INDEX") to values: numbers, "25%", True/False, mask numbers or names for
        paths. frame: the time animated masks are looked up at. downsample: render at 1/N, as a
        proxy; the result is ceil(height / N) x ceil(width / N). key_space: "stored", "srgb",
        "log" or "auto", as the command line's --key-space (see the module's help). out: an
        array of exactly the result's shape and dtype, C-contiguous, to write into; it is
        returned."""
        return self._run(image, paths, trimap, params, frame, downsample, premultiplied,
                         key_space, out, False)

    def matte(self, image, *, paths=None, trimap=None, params=None, frame=0, downsample=1,
              premultiplied=False, key_space="auto", out=None):
        """The keyed alpha alone: (height, width), of the input's dtype; arguments as key()."""
        return self._run(image, paths, trimap, params, frame, downsample, premultiplied,
                         key_space, out, True)

    def params(self):
        """The panel as halvex-key params --json lists it: one dict per row with index, name,
        kind, default and, for sliders, min, max and how the panel shows them."""
        return json.loads(self._native.panel_json())

    def about(self):
        """The module's about text."""
        return self._native.about()

    @property
    def threads(self):
        """Each render's thread count, with 0 resolved as the command line resolves it."""
        return self._native.threads

    @property
    def sessions(self):
        """How many sessions the keyer keeps: the most calls that have run on it at once."""
        return self._native.sessions

    def close(self):
        """Ends the effect's sessions and frees their memory; later calls raise ValueError."""
        self._native.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _run(self, image, paths, trimap, params, frame, downsample, premultiplied, key_space,
             out, matte_only):
        """Keys for key() and matte(), and for the module's functions of those names: the
        warnings are said at their caller, two frames up."""
        if not isinstance(key_space, str):
            raise TypeError(f"key_space: expected \"stored\", \"srgb\", \"log\" or \"auto\", not {key_space!r}")
        array = _image_array(image)
        masks = read_paths(paths) if paths is not None else None
        pairs = _param_pairs(params)
        trimap_array = _trimap_array(trimap)
        frame = _whole_number("frame", frame)
        downsample = _whole_number("downsample", downsample)
        if out is None:
            height = _native.Keyer.proxy_size(array.shape[0], downsample)
            width = _native.Keyer.proxy_size(array.shape[1], downsample)
            shape = (height, width) if matte_only else (height, width, 4)
            out = np.empty(shape, dtype=array.dtype)
        elif not isinstance(out, np.ndarray):
            raise TypeError(f"out: expected a numpy array, not {type(out).__name__}")
        keyed, notes, not_keyed = self._native.key(array, masks, trimap_array, pairs, frame,
                                                   downsample, bool(premultiplied), key_space,
                                                   matte_only, out)
        for note in notes:
            warnings.warn(note, HalvexKeyWarning, stacklevel=3)
        if not_keyed:
            warnings.warn(f"image: nothing was keyed, the output is the input: {not_keyed}",
                          NothingKeyedWarning, stacklevel=3)
        return keyed


def _whole_number(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: expected a whole number, not {value!r}")
    if not -2**31 <= int(value) < 2**31:
        raise ValueError(f"{name}: {value} is out of range")
    return int(value)


def key(image, *, paths=None, trimap=None, params=None, frame=0, threads=0, downsample=1,
        premultiplied=False, key_space="auto", module=None):
    """Keys one image with a Keyer made for the call; see Keyer.key(). threads: the render's
    threads, as the command line's --threads (0: as many as the process may run on, by its CPU
    affinity and cgroup quota). For sequences, make a Keyer once instead."""
    with Keyer(threads=threads, module=module) as keyer:
        return keyer._run(image, paths, trimap, params, frame, downsample, premultiplied,
                          key_space, None, False)


def matte(image, *, paths=None, trimap=None, params=None, frame=0, threads=0, downsample=1,
          premultiplied=False, key_space="auto", module=None):
    """The keyed alpha alone, (height, width); see Keyer.matte()."""
    with Keyer(threads=threads, module=module) as keyer:
        return keyer._run(image, paths, trimap, params, frame, downsample, premultiplied,
                          key_space, None, True)


def params(*, module=None):
    """The panel, one dict per row; see Keyer.params()."""
    with Keyer(threads=1, module=module) as keyer:
        return keyer.params()


def about(*, module=None):
    """The module's about text."""
    with Keyer(threads=1, module=module) as keyer:
        return keyer.about()
