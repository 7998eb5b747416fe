"""The evaluation cases: every photograph of the data folder with each of its trimaps."""

from dataclasses import dataclass
from pathlib import Path

TRIMAPS = ("Trimap1", "Trimap2")


@dataclass(frozen=True, order=True)
class Case:
    image: str  # "GT01"
    trimap: str  # "Trimap1"

    def image_path(self, data: Path) -> Path:
        return data / "input_training_lowres" / f"{self.image}.png"

    def trimap_path(self, data: Path) -> Path:
        return data / "trimap_training_lowres" / self.trimap / f"{self.image}.png"

    def truth_path(self, data: Path) -> Path:
        return data / "gt_training_lowres" / f"{self.image}.png"


def find_cases(data: Path, images: list[str] | None = None) -> list[Case]:
    """All cases in the data folder, or those of the named images; every file must be there."""
    inputs = data / "input_training_lowres"
    if not inputs.is_dir():
        raise SystemExit(f"quality: no evaluation data in {data}")
    names = images or sorted(path.stem for path in inputs.glob("GT*.png"))
    cases = [Case(name, trimap) for trimap in TRIMAPS for name in names]
    for case in cases:
        for path in (case.image_path(data), case.trimap_path(data), case.truth_path(data)):
            if not path.is_file():
                raise SystemExit(f"quality: missing {path}")
    return cases
