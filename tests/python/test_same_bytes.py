"""A frame keyed from Python and by halvex-key render gives the same bytes: every dtype with
paths, with a trimap and with parameters, and the options the two share."""

import json
import os
import warnings

import numpy as np
import OpenImageIO as oiio
import pytest

import halvex_key
from conftest import PATHS_JSON, PATHS_SVG, read_pixels, render, write_pixels

OUTPUT = {"uint8": ("png", oiio.UINT8), "uint16": ("png", oiio.UINT16), "float32": ("exr", oiio.FLOAT)}

# The same settings as --set arguments and as a params dict; names qualified, by index, in
# percent, a switch and a path by its mask name.
SETS = ["Edge Feather=1.5", "Edge Thin=-2", "Blend with Original=25%", "Invert Extraction=off",
        "Cleanup Foreground/Cleanup 1/Path=cleanup", "#29=12"]
PARAMS = {"Edge Feather": 1.5, "Edge Thin": -2, "Blend with Original": "25%",
          "Invert Extraction": False, "Cleanup Foreground/Cleanup 1/Path": "cleanup", "#29": 12}


def keyed_by_program(tmp_path, input_file, extension, type_desc, *options):
    output = os.path.join(tmp_path, "out." + extension)
    render(input_file, "-o", output, *options)
    return read_pixels(output, type_desc)


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "float32"])
@pytest.mark.parametrize("inputs", ["paths", "trimap", "params"])
def test_key_matches_the_program(tmp_path, keyer, plates, trimap, dtype, inputs):
    input_file, pixels, premultiplied = plates[dtype]
    extension, type_desc = OUTPUT[dtype]
    trimap_file, trimap_values = trimap
    if inputs == "paths":
        options = ["--paths", PATHS_JSON]
        with open(PATHS_JSON) as f:
            kwargs = {"paths": json.load(f)}
    elif inputs == "trimap":
        options = ["--trimap", trimap_file]
        kwargs = {"trimap": trimap_values}
    else:
        options = ["--paths", PATHS_SVG] + [a for s in SETS for a in ("--set", s)]
        kwargs = {"paths": PATHS_SVG, "params": PARAMS}

    expected = keyed_by_program(tmp_path, input_file, extension, type_desc, *options)
    keyed = keyer.key(pixels, premultiplied=premultiplied, **kwargs)

    assert keyed.dtype == pixels.dtype
    assert keyed.shape == pixels.shape[:2] + (4,)
    np.testing.assert_array_equal(keyed, expected)
    # The frame was really keyed: some alpha is neither the input's nor uniform.
    assert 0 < np.count_nonzero(keyed[..., 3] != keyed[0, 0, 3]) < keyed[..., 3].size


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "float32", "half"])
def test_every_key_space_matches_the_program(tmp_path, keyer, plates, dtype):
    """key_space= as --key-space: an integer array keys as an sRGB PNG it was read from, a
    float32 array as the EXR, float or half (written as float to compare every bit)."""
    input_file, pixels, premultiplied = plates[dtype]
    if dtype == "uint8":
        # The example plate is tagged linear (gamma 1.0), as oiiotool wrote it; PNGs mostly say
        # sRGB, as OpenImageIO writes them.
        input_file = os.path.join(tmp_path, "plate_srgb.png")
        write_pixels(input_file, pixels, oiio.UINT8)
    extension, type_desc = OUTPUT.get(dtype, OUTPUT["float32"])
    keyed = {}
    for space in ("auto", "stored", "srgb", "log"):
        expected = keyed_by_program(tmp_path, input_file, extension, type_desc, "--paths",
                                    PATHS_JSON, "--key-space", space, "-d", dtype_name(type_desc))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", halvex_key.HalvexKeyWarning)  # the clamped floats
            keyed[space] = keyer.key(pixels, paths=PATHS_JSON, premultiplied=premultiplied,
                                     key_space=space)
        np.testing.assert_array_equal(keyed[space], expected, err_msg=space)
    # The defaults: integer arrays as stored, which sRGB-encoded values are already in; float
    # arrays, scene-linear, in srgb.
    same = ("auto", "stored") if dtype.startswith("uint") else ("auto", "srgb")
    np.testing.assert_array_equal(keyed[same[0]], keyed[same[1]])
    if dtype.startswith("uint"):
        np.testing.assert_array_equal(keyed["srgb"], keyed["stored"])
    else:
        assert not np.array_equal(keyed["stored"], keyed["srgb"])
    assert not np.array_equal(keyed["log"], keyed["stored"])


def dtype_name(type_desc):
    return {oiio.UINT8: "uint8", oiio.UINT16: "uint16", oiio.FLOAT: "float"}[type_desc]


ANIMATED = {"masks": [
    {"name": "inside", "keys": [{"frame": 0, "points": [[125, 75], [195, 75], [195, 165], [125, 165]]},
                                {"frame": 24, "points": [[145, 85], [215, 85], [215, 175], [145, 175]]}]},
    {"name": "outside", "points": [[40, 10], [290, 10], [290, 230], [40, 230]]}]}


@pytest.mark.parametrize("option", ["matte", "downsample", "frame"])
def test_options_match_the_program(tmp_path, keyer, plate8, option):
    from conftest import PLATE
    if option == "matte":
        expected = keyed_by_program(tmp_path, PLATE, "png", oiio.UINT8, "--paths", PATHS_JSON, "--matte")
        keyed = keyer.matte(plate8, paths=PATHS_JSON)
        assert keyed.shape == plate8.shape[:2]
        np.testing.assert_array_equal(keyed, expected[..., 0])
        return
    if option == "downsample":
        expected = keyed_by_program(tmp_path, PLATE, "png", oiio.UINT8, "--paths", PATHS_JSON,
                                    "--downsample", "3")
        keyed = keyer.key(plate8, paths=PATHS_JSON, downsample=3)
        assert keyed.shape == (80, 107, 4)  # 240 / 3, ceil(320 / 3)
    else:
        paths_file = os.path.join(tmp_path, "animated.json")
        with open(paths_file, "w") as f:
            json.dump(ANIMATED, f)
        expected = keyed_by_program(tmp_path, PLATE, "png", oiio.UINT8, "--paths", paths_file,
                                    "--frames", "12")
        keyed = keyer.key(plate8, paths=ANIMATED, frame=12)
        assert not np.array_equal(keyed, keyer.key(plate8, paths=ANIMATED, frame=0))
    np.testing.assert_array_equal(keyed, expected)


def test_every_form_of_paths_gives_the_same_masks(keyer, plate8, tmp_path):
    """The JSON file, its structure, an SVG file and SVG path data are one reading."""
    with open(PATHS_JSON) as f:
        structure = json.load(f)
    as_arrays = {"masks": [dict(m, points=np.array(m["points"], np.float64)) if "points" in m else m
                           for m in structure["masks"]]}
    path_data = ["M 125 75 H 195 V 165 H 125 Z",
                 "M 160 2 C 212.47 2 255 48.56 255 106 S 212.47 210 160 210 S 65 163.44 65 106 "
                 "S 107.53 2 160 2 Z",
                 "m 150 62 l 22 0"]
    expected = keyer.key(plate8, paths=PATHS_JSON)
    for paths in (structure, as_arrays, PATHS_SVG, halvex_key.read_paths(PATHS_JSON),
                  __import__("pathlib").Path(PATHS_JSON)):
        np.testing.assert_array_equal(keyer.key(plate8, paths=paths), expected)
    # SVG path data has the JSON's geometry but no mask names, so the cleanup path goes by number.
    from_data = keyer.key(plate8, paths=path_data, params={"Cleanup Foreground/Cleanup 1/Path": 3})
    by_number = keyer.key(plate8, paths=PATHS_JSON, params={"Cleanup Foreground/Cleanup 1/Path": 3})
    np.testing.assert_array_equal(from_data, by_number)
    one = keyer.key(plate8, paths=path_data[0])
    np.testing.assert_array_equal(one, keyer.key(plate8, paths=path_data[:1]))
