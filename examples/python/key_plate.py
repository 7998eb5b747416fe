"""Keys the example plate from Python, three ways: with its path file, with masks built in the
script, and as a short sequence on one Keyer. Writes its results to out/python/.

    cmake --build build/test --target halvex_key_python
    PYTHONPATH=build/test/python /usr/bin/python3 examples/python/key_plate.py
"""

import os

import numpy as np
import OpenImageIO as oiio

import halvex_key

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join("out", "python")


def write(name, pixels):
    """Straight RGBA, as PNG holds it, or a one-channel matte."""
    path = os.path.join(OUT, name)
    if pixels.ndim == 2:
        pixels = pixels[:, :, np.newaxis]
    channels = pixels.shape[2]
    spec = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], channels, oiio.UINT8)
    spec.attribute("oiio:UnassociatedAlpha", 1)
    out = oiio.ImageOutput.create(path)
    if not (out and out.open(path, spec) and out.write_image(pixels) and out.close()):
        raise SystemExit(f"{path}: {oiio.geterror()}")
    print("wrote", path)


def main():
    os.makedirs(OUT, exist_ok=True)
    plate = oiio.ImageBuf(os.path.join(EXAMPLES, "plate.png")).get_pixels(oiio.UINT8)  # 240 x 320 x 3

    # 1. The path file the command line takes, and parameters by their panel names.
    result = halvex_key.key(plate, paths=os.path.join(EXAMPLES, "plate_paths.json"),
                            params={"Edge Feather": 1.5,
                                    "Cleanup Foreground/Cleanup 1/Path": "cleanup"})
    write("result.png", result)

    # 2. Masks from the script's own data (a tracker, a rotoscoping tool): a box inside the
    #    object and a wider box around it, as the path file's structure.
    def box(x0, y0, x1, y1):
        return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]]

    paths = {"masks": [{"name": "inside", "points": box(125, 75, 195, 165)},
                       {"name": "outside", "points": box(60, 20, 260, 215)}]}
    write("matte.png", halvex_key.matte(plate, paths=paths))

    # 3. A sequence: one Keyer keeps the effect loaded and its memory between frames; an
    #    animated mask moves with the frame number, and each frame is written into one buffer.
    moving = {"masks": [{"name": "inside",
                         "keys": [{"frame": 1, "points": box(125, 75, 195, 165)},
                                  {"frame": 3, "points": box(135, 80, 205, 170)}]},
                        {"name": "outside", "points": box(40, 10, 290, 230)}]}
    with halvex_key.Keyer() as keyer:
        out = np.empty(plate.shape[:2], np.uint8)
        for frame in (1, 2, 3):
            keyer.matte(plate, paths=moving, frame=frame, out=out)
            write(f"matte.{frame:04d}.png", out)


if __name__ == "__main__":
    main()
