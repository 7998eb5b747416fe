"""Records the hashes of our mattes for a few images, which tests/quality checks on every build.

The matte is written as binary PGM: its bytes are the pixels and a fixed header, so the hash
changes exactly when a pixel does, independent of any PNG encoder."""

import hashlib
import subprocess
from pathlib import Path

from dataset import Case
from keyers import Keyer

IMAGES = ("GT01", "GT04", "GT25")  # a hard edge, hair, and a background seen through holes
TRIMAP = "Trimap1"


def record(path: Path, keyer: Keyer, data: Path, scratch: Path) -> None:
    scratch.mkdir(parents=True, exist_ok=True)
    lines = ["# image trimap sha256-of-matte.pgm, from: scripts/quality.sh --record-regression"]
    for image in IMAGES:
        case = Case(image, TRIMAP)
        output = scratch / f"{image}.pgm"
        output.unlink(missing_ok=True)
        subprocess.run(keyer.command(case.image_path(data), case.trimap_path(data), output),
                       check=True)
        lines.append(f"{image} {TRIMAP} {hashlib.sha256(output.read_bytes()).hexdigest()}")
    path.write_text("\n".join(lines) + "\n")
