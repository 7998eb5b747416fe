"""Fixtures of the Python module's tests: the example plate as uint8, uint16 and float32 files
and arrays, a trimap, and the real halvex-key program to compare with.

ctest runs these with Debian's python3, PYTHONPATH at the built package and HALVEX_KEY_PROGRAM
naming the program."""

import os
import subprocess

import numpy as np
import OpenImageIO as oiio
import pytest

import halvex_key

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
PLATE = os.path.join(EXAMPLES, "plate.png")
PATHS_JSON = os.path.join(EXAMPLES, "plate_paths.json")
PATHS_SVG = os.path.join(EXAMPLES, "plate_paths.svg")


def program():
    path = os.environ.get("HALVEX_KEY_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("HALVEX_KEY_PROGRAM must name the built halvex-key (ctest sets it)")
    return path


def read_pixels(path, type_desc):
    """A file's samples as stored, straight alpha left as it is, height x width x channels."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    buf = oiio.ImageBuf(path, 0, 0, config)
    pixels = buf.get_pixels(type_desc)
    if buf.has_error or pixels is None:
        raise AssertionError(f"{path}: {buf.geterror()}")
    return pixels if pixels.ndim == 3 else pixels[:, :, np.newaxis]


def write_pixels(path, pixels, type_desc, straight=True):
    channels = pixels.shape[2] if pixels.ndim == 3 else 1
    spec = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], channels, type_desc)
    if straight and channels == 4:
        spec.attribute("oiio:UnassociatedAlpha", 1)
    out = oiio.ImageOutput.create(path)
    assert out and out.open(path, spec), oiio.geterror()
    assert out.write_image(pixels), out.geterror()
    out.close()


def render(*args):
    """Runs halvex-key render and returns what it said; fails the test with its message when it
    fails."""
    result = subprocess.run([program(), "render", "--quiet", *map(str, args)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"halvex-key render {' '.join(map(str, args))}: {result.stderr}")
    return result.stderr


@pytest.fixture(scope="session")
def plate8():
    return read_pixels(PLATE, oiio.UINT8)


def _plate16(plate8):
    """RGBA with every 16-bit code in use and an alpha ramp, so that the 16-bit mapping and
    straight alpha both matter."""
    rng = np.random.default_rng(17)
    rgb = plate8.astype(np.uint16) * 257 + rng.integers(0, 257, plate8.shape, dtype=np.uint16)
    h, w, _ = plate8.shape
    alpha = np.linspace(40000, 65535, w, dtype=np.uint16)[np.newaxis, :].repeat(h, axis=0)
    return np.dstack([rgb, alpha])


def _plate_float(plate8):
    """Premultiplied RGBA floats, as EXR holds them, with an alpha ramp and colour below 0 and
    above 1, which the key sees clamped."""
    rng = np.random.default_rng(71)
    rgb = plate8.astype(np.float32) / np.float32(255) + rng.normal(0, 0.01, plate8.shape).astype(np.float32)
    rgb[0:8, :, :] = 1.5
    rgb[8:16, :, :] = -0.25
    h, w, _ = plate8.shape
    alpha = np.linspace(0.55, 1.0, h, dtype=np.float32)[:, np.newaxis].repeat(w, axis=1)
    return np.dstack([rgb * alpha[..., np.newaxis], alpha]).astype(np.float32)


@pytest.fixture(scope="session")
def plates(tmp_path_factory, plate8):
    """dtype name -> (file, the array that file holds, whether its colour is premultiplied)."""
    folder = tmp_path_factory.mktemp("plates")
    plate16 = os.path.join(folder, "plate16.png")
    write_pixels(plate16, _plate16(plate8), oiio.UINT16)
    plate_float = os.path.join(folder, "plate_float.exr")
    write_pixels(plate_float, _plate_float(plate8), oiio.FLOAT, straight=False)
    plate_half = os.path.join(folder, "plate_half.exr")
    write_pixels(plate_half, _plate_float(plate8), oiio.HALF, straight=False)
    return {
        "uint8": (PLATE, plate8, False),
        "uint16": (plate16, read_pixels(plate16, oiio.UINT16), False),
        "float32": (plate_float, read_pixels(plate_float, oiio.FLOAT), True),
        # A half EXR as a script reads it: float32 of the half values.
        "half": (plate_half, read_pixels(plate_half, oiio.FLOAT), True),
    }


@pytest.fixture(scope="session")
def trimap(tmp_path_factory, plate8):
    """(file, array): foreground inside the example's inside box, unknown in a band around it."""
    h, w, _ = plate8.shape
    values = np.zeros((h, w), np.uint8)
    values[40:200, 90:230] = 128
    values[75:165, 125:195] = 255
    values[100:110, 150:160] = 0  # a hole of background inside the foreground
    path = os.path.join(tmp_path_factory.mktemp("trimap"), "trimap.png")
    write_pixels(path, values[:, :, np.newaxis], oiio.UINT8)
    return path, values


@pytest.fixture(scope="session")
def keyer():
    with halvex_key.Keyer(threads=2) as shared:
        yield shared
