"""What halvex-key render says besides the pixels, said through Python's warnings: values
clamped for the key, what a drawing's mapping and a trimap's tracing left out, and a frame that
keyed nothing, with render's own words."""

import os
import re
import warnings

import numpy as np
import pytest

import halvex_key
from conftest import PATHS_JSON, PLATE, render


def said_by_program(tmp_path, input_file, *options):
    """render's notes and warnings, each without its "halvex-key: note: FILE: " prefix."""
    said = render(input_file, "-o", os.path.join(tmp_path, "out.exr"), *options)
    return [re.sub(r"^halvex-key: (note|warning): ([^:]*: )?", "", line)
            for line in said.splitlines() if line.startswith("halvex-key: ")]


def said_by_module(call):
    """The result and what the call said, each warning as (category, text without "label: ")."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [(w.category, re.sub(r"^(image|trimap|[^:]*\.svg): ", "", str(w.message)))
                    for w in caught]


def test_clamped_values_are_counted_as_render_counts_them(tmp_path, keyer, plates):
    """The plate's rows of 1.5 and -0.25: both clamped in srgb, only the negative ones in log."""
    input_file, pixels, _ = plates["float32"]
    for space, count in (("auto", 15360), ("log", 7680)):
        expected = said_by_program(tmp_path, input_file, "--paths", PATHS_JSON, "--key-space", space)
        _, said = said_by_module(lambda: keyer.key(pixels, paths=PATHS_JSON, premultiplied=True,
                                                   key_space=space))
        assert said == [(halvex_key.HalvexKeyWarning,
                         expected[0].replace("--key-space log", 'key_space="log"'))]
        assert said[0][1].startswith(f"{count} values outside "), said[0][1]


INSIDE_OUT = {"masks": [
    {"name": "big", "points": [[40, 10], [290, 10], [290, 230], [40, 230]]},
    {"name": "small", "points": [[125, 75], [195, 75], [195, 165], [125, 165]]}]}


@pytest.mark.parametrize("paths", [None, INSIDE_OUT], ids=["no paths", "inside encloses outside"])
def test_a_frame_that_keys_nothing_warns_with_renders_reason(tmp_path, keyer, plate8, paths):
    options = []
    if paths is not None:
        paths_file = os.path.join(tmp_path, "paths.json")
        with open(paths_file, "w") as f:
            __import__("json").dump(paths, f)
        options = ["--paths", paths_file]
    expected = said_by_program(tmp_path, PLATE, *options)
    keyed, said = said_by_module(lambda: keyer.key(plate8, paths=paths))
    assert said == [(halvex_key.NothingKeyedWarning,
                     expected[0])], f"render said {expected}"
    assert expected[0].startswith("nothing was keyed, the output is the input: ")
    np.testing.assert_array_equal(keyed[..., :3], plate8)
    # As render's --strict: an error for scripts that ask for one.
    with warnings.catch_warnings():
        warnings.simplefilter("error", halvex_key.NothingKeyedWarning)
        with pytest.raises(halvex_key.NothingKeyedWarning, match="nothing was keyed"):
            halvex_key.matte(plate8, paths=paths)


def test_a_drawing_and_a_trimap_say_what_render_says(tmp_path, keyer, plate8, trimap):
    # A page of another shape than the plate is stretched onto it: render notes it.
    svg = os.path.join(tmp_path, "wide.svg")
    with open(svg, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="240" viewBox="0 0 640 240">'
                '<path id="inside" d="M 250 75 H 390 V 165 H 250 Z"/>'
                '<path id="outside" d="M 80 10 H 580 V 230 H 80 Z"/></svg>')
    expected = said_by_program(tmp_path, PLATE, "--paths", svg)
    paths = halvex_key.read_paths(svg)
    _, said = said_by_module(lambda: keyer.key(plate8, paths=paths))
    assert said == [(halvex_key.HalvexKeyWarning, expected[0])]
    assert "is stretched onto the 320 x 240 plate" in expected[0]
    # Once for a plate size, as render says it once for a sequence.
    _, said = said_by_module(lambda: keyer.key(plate8, paths=paths))
    assert said == []

    trimap_file, trimap_values = trimap
    expected = said_by_program(tmp_path, PLATE, "--trimap", trimap_file)
    _, said = said_by_module(lambda: keyer.key(plate8, trimap=trimap_values))
    assert said == [(halvex_key.HalvexKeyWarning, e) for e in expected]
    assert "background pixels lie inside the foreground" in expected[0]
