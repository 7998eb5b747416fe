"""What the module takes and refuses: arrays of every layout a script may hand it, out=, and
bad input of every kind as a Python exception with the command line's message, never a crash."""

import os

import numpy as np
import pytest

import halvex_key
from conftest import PATHS_JSON


@pytest.fixture(scope="module")
def keyed(keyer, plate8):
    return keyer.key(plate8, paths=PATHS_JSON)


def test_arrays_that_are_not_contiguous_or_native_give_the_same_bytes(keyer, plates, keyed, plate8):
    _, plate16, _ = plates["uint16"]
    wide = np.zeros(plate8.shape[:2] + (5,), np.uint8)
    wide[..., :3] = plate8
    views = [
        wide[..., :3],                                     # every pixel strided
        np.asfortranarray(plate8),
        np.ascontiguousarray(plate8[::-1])[::-1],          # negative row stride
    ]
    for view in views:
        np.testing.assert_array_equal(keyer.key(view, paths=PATHS_JSON), keyed)
    swapped = plate16.astype(plate16.dtype.newbyteorder(">"))
    np.testing.assert_array_equal(keyer.key(swapped, paths=PATHS_JSON),
                                  keyer.key(plate16, paths=PATHS_JSON))


def test_rgb_keys_as_rgba_with_full_alpha(keyer, plate8, keyed):
    rgba = np.dstack([plate8, np.full(plate8.shape[:2], 255, np.uint8)])
    np.testing.assert_array_equal(keyer.key(rgba, paths=PATHS_JSON), keyed)


def test_out_is_written_and_returned(keyer, plate8, keyed):
    out = np.full(plate8.shape[:2] + (4,), 7, np.uint8)
    assert keyer.key(plate8, paths=PATHS_JSON, out=out) is out
    np.testing.assert_array_equal(out, keyed)
    alpha = np.empty(plate8.shape[:2], np.uint8)
    assert keyer.matte(plate8, paths=PATHS_JSON, out=alpha) is alpha
    np.testing.assert_array_equal(alpha, keyed[..., 3])
    # Keying an RGBA array in place reads every pixel before writing any.
    rgba = np.dstack([plate8, np.full(plate8.shape[:2], 255, np.uint8)])
    keyer.key(rgba, paths=PATHS_JSON, out=rgba)
    np.testing.assert_array_equal(rgba, keyed)


def test_each_call_starts_from_the_panel_defaults(keyer, plate8, keyed):
    """Values and masks of one call never leak into the next on the same session."""
    keyer.key(plate8, paths=PATHS_JSON, params={"Invert Extraction": True, "Edge Feather": 20})
    keyer.key(plate8, paths=["M 0 0 H 10 V 10 Z"])
    np.testing.assert_array_equal(keyer.key(plate8, paths=PATHS_JSON), keyed)


def test_the_panel_and_about_text(keyer):
    rows = halvex_key.params()
    assert rows == keyer.params()
    by_name = {row["name"]: row for row in rows}
    feather = by_name["Edge Feather"]
    assert (feather["index"], feather["kind"], feather["default"], feather["min"], feather["max"]) == \
        (111, "slider", 0.0, 0.0, 100.0)
    assert by_name["Invert Extraction"]["default"] is False
    assert by_name["Foreground (Inside)"]["default"] == 1
    assert "Cleanup Background/Cleanup 8/Brush Pressure" in by_name
    assert "Extracts an object from an image based on inside and outside paths." in halvex_key.about()


SMALL = np.zeros((6, 8, 3), np.uint8)

BAD_INPUT = [
    # (what, keyword arguments, exception, words of the message)
    ("float64", dict(image=np.zeros((6, 8, 3))), ValueError, "dtype float64; expected uint8, uint16 or float32"),
    ("int32", dict(image=np.zeros((6, 8, 3), np.int32)), ValueError, "dtype int32"),
    ("two channels", dict(image=np.zeros((6, 8, 2), np.uint8)), ValueError, "shape (6, 8, 2)"),
    ("grey", dict(image=np.zeros((6, 8), np.uint8)), ValueError, "shape (6, 8)"),
    ("no pixels", dict(image=np.zeros((0, 8, 3), np.uint8)), ValueError, "0 pixels; an image needs at least one"),
    ("not an array", dict(image="plate.png"), ValueError, "dtype <U9"),
    ("trimap size", dict(trimap=np.zeros((5, 5), np.uint8)), ValueError,
     "trimap: the trimap is 5 x 5 pixels, the input 8 x 6"),
    ("trimap dtype", dict(trimap=np.zeros((6, 8), np.float32)), ValueError, "expected a (height, width) uint8"),
    ("trimap channels", dict(trimap=np.zeros((6, 8, 3), np.uint8)), ValueError, "expected a (height, width) uint8"),
    ("unknown name", dict(params={"Edge Fether": 1}), ValueError, "Edge Fether"),
    ("ambiguous name", dict(params={"Path": 1}), ValueError, "Cleanup Foreground/Cleanup 1/Path"),
    ("out of range", dict(params={"Edge Feather": 1000}), ValueError,
     'parameter "Edge Feather" (#111): 1000 is outside its range 0 .. 100'),
    ("not a number", dict(params={"Edge Feather": "wide"}), ValueError, '"wide" is not a number'),
    ("not a switch", dict(params={"Invert Extraction": 0.5}), ValueError, "is not on or off"),
    ("missing mask", dict(params={"Foreground (Inside)": 4}, paths=PATHS_JSON), ValueError,
     "mask 4 does not exist (the layer has 3 masks)"),
    ("mask name", dict(params={"Foreground (Inside)": "hair"}, paths=PATHS_JSON), ValueError,
     'no mask is named "hair"'),
    ("value type", dict(params={"Edge Feather": [1]}), TypeError, "list is not a number"),
    ("bad structure", dict(paths={"masks": [{"closed": True}]}), ValueError,
     'paths: masks[0]: has no "points" or "vertices"'),
    ("NaN point", dict(paths={"masks": [{"points": [[float("nan"), 0]]}]}), ValueError, "paths: "),
    ("bad path data", dict(paths=["M 1 1 L 5 5 A 1 1 0 2 0 3 3"]), ValueError,
     "paths: path 1: path data: expected a flag (0 or 1) for 'A'"),
    ("missing file", dict(paths="no_such_paths.json"), ValueError, "no_such_paths.json: no such file"),
    ("paths type", dict(paths=42), TypeError, "paths: expected"),
    ("downsample", dict(downsample=0), ValueError, "downsample 0: expected 1 .. 64"),
    ("downsample", dict(downsample=65), ValueError, "downsample 65: expected 1 .. 64"),
    ("frame type", dict(frame=1.5), TypeError, "frame: expected a whole number"),
    ("key space", dict(key_space="linear"), ValueError, "key_space linear: expected stored, srgb, log or auto"),
    ("key space type", dict(key_space=None), TypeError, "key_space: expected"),
    ("out shape", dict(out=np.zeros((6, 8, 3), np.uint8)), ValueError, "out: shape (6, 8, 3); expected (6, 8, 4)"),
    ("out dtype", dict(out=np.zeros((6, 8, 4), np.uint16)), ValueError, "out: dtype uint16; expected uint8"),
    ("out strided", dict(out=np.zeros((6, 8, 8), np.uint8)[..., :4]), ValueError, "C-contiguous"),
    ("out read-only", dict(out=np.zeros((6, 8, 4), np.uint8)), ValueError, "out: the array is read-only"),
]
BAD_INPUT[-1][1]["out"].flags.writeable = False


@pytest.mark.parametrize("what, kwargs, error, words", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_raises_with_the_message(keyer, what, kwargs, error, words):
    kwargs = dict(kwargs)
    image = kwargs.pop("image", SMALL)
    with pytest.raises(error) as raised:
        keyer.key(image, **kwargs)
    assert words in str(raised.value)


def test_the_native_layer_checks_arrays_itself(keyer):
    """Arrays that bypass the Python layer's conversions are refused, not read out of bounds."""
    native = keyer._native
    with pytest.raises(ValueError, match="C-contiguous"):
        native.key(np.zeros((6, 8, 4), np.uint8)[:, ::2], None, None, [], 0, 1, False, "auto", False,
                   np.zeros((6, 4, 4), np.uint8))
    with pytest.raises(ValueError, match="dtype >u2"):
        native.key(np.zeros((6, 8, 3), ">u2"), None, None, [], 0, 1, False, "auto", False, np.zeros((6, 8, 4), ">u2"))
    with pytest.raises(ValueError, match="2 dimensions; expected height x width x channels"):
        native.key(np.zeros((6, 8), np.uint8), None, None, [], 0, 1, False, "auto", False, np.zeros((6, 8, 4), np.uint8))


def test_a_bad_module_and_a_closed_keyer(tmp_path):
    with pytest.raises(ValueError, match="cannot load the effect module"):
        halvex_key.Keyer(module=tmp_path / "missing.so")
    for threads in (-1, 1025):
        with pytest.raises(ValueError, match=f"threads {threads}: expected 1 .. 1024, or 0 for as many"):
            halvex_key.Keyer(threads=threads)
    keyer = halvex_key.Keyer(threads=1)
    keyer.close()
    with pytest.raises(ValueError, match="the Keyer is closed"):
        keyer.key(SMALL)


def test_threads_0_is_what_the_process_may_run_on(plate8):
    """As the command line's --threads 0: the CPUs of the affinity mask (a farm's or taskset's
    limit), not the machine's core count."""
    cpus = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(cpus)})
        with halvex_key.Keyer(threads=0) as keyer:
            assert keyer.threads == 1
            np.testing.assert_array_equal(keyer.key(plate8, paths=PATHS_JSON),
                                          halvex_key.key(plate8, paths=PATHS_JSON, threads=3))
    finally:
        os.sched_setaffinity(0, cpus)
    with halvex_key.Keyer(threads=0) as keyer:
        assert 1 <= keyer.threads <= len(cpus)
