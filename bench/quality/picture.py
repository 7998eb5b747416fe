"""The comparison picture: image | trimap | our matte | ground truth | best peer, one row per image."""

import subprocess
from pathlib import Path

from dataset import Case

TILE = "180x150"  # five tiles make a row of about 900 pixels


def tile(path: Path, channels: str) -> list[str]:
    # Grey files (trimaps as RGB, one-channel mattes) repeat their first channel, so that every
    # tile has three channels and the mosaic can put them side by side.
    return [str(path), "--ch", channels, "--fit:pad=1", TILE]


def draw_comparison(output: Path, rows: list[Case], data: Path, our_matte, peer_matte) -> None:
    arguments = ["oiiotool"]
    for case in rows:
        arguments += tile(case.image_path(data), "0,1,2")
        arguments += tile(case.trimap_path(data), "0,0,0")
        arguments += tile(our_matte(case), "0,0,0")
        arguments += tile(case.truth_path(data), "0,0,0")
        arguments += tile(peer_matte(case), "0,0,0")
    arguments += ["--mosaic:pad=2", f"5x{len(rows)}", "-d", "uint8", "-o", str(output)]
    subprocess.run(arguments, check=True)
