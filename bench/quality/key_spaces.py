"""How the encoding the key works in changes its mattes on scene-linear plates.

The 27 photographs are decoded to linear values (linearize: the exact sRGB curve) and written as
a 16-bit TIFF and a half-float OpenEXR file, as a camera's linear export or a renderer would
hand them over. Each is keyed with --key-space stored, srgb and log, and scored over the
trimap's band like every other run; the photographs as stored (8-bit sRGB PNG) are the
reference. Run through scripts/quality.sh --key-spaces."""

import statistics
import subprocess
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

from dataset import TRIMAPS, Case, find_cases
from run_cases import SINGLE_THREADED, last_line

# (label, extension of the linear file, or None for the photograph as stored)
PLATES = (("8-bit sRGB PNG (the photographs)", None),
          ("linear 16-bit TIFF", "tif"),
          ("linear half-float OpenEXR", "exr"))
SPACES = ("stored", "srgb", "log")


@dataclass(frozen=True)
class Run:
    case: Case
    plate: str  # a label of PLATES
    space: str
    sad: float | None
    detail: str = ""


def linear_plates(tools: Path, data: Path, work: Path, images: list[str]) -> None:
    """Writes each photograph's linear files once; they depend on nothing but the photograph."""
    for image in images:
        for _, extension in PLATES:
            if extension is None:
                continue
            out = work / f"{image}.{extension}"
            if out.is_file():
                continue
            out.parent.mkdir(parents=True, exist_ok=True)
            source = Case(image, TRIMAPS[0]).image_path(data)
            subprocess.run([str(tools / "linearize"), str(source), str(out)], check=True)


def key_and_score(cli: Path, scorer: Path, data: Path, work: Path, case: Case, plate: tuple,
                  space: str, timeout: float) -> Run:
    label, extension = plate
    image = case.image_path(data) if extension is None else work / f"{case.image}.{extension}"
    matte = work / "mattes" / space / (extension or "png") / case.trimap / f"{case.image}.png"
    matte.parent.mkdir(parents=True, exist_ok=True)
    matte.unlink(missing_ok=True)
    command = [str(cli), "render", str(image), "--trimap", str(case.trimap_path(data)), "--matte",
               "--threads", "1", "--quiet", "--key-space", space, "-o", str(matte)]
    keyed = subprocess.run(command, capture_output=True, text=True, env=SINGLE_THREADED,
                           timeout=timeout)
    if keyed.returncode != 0:
        return Run(case, label, space, None, f"exit {keyed.returncode}: {last_line(keyed.stderr)}")
    score = subprocess.run([str(scorer), str(matte), str(case.truth_path(data)),
                            str(case.trimap_path(data))], capture_output=True, text=True)
    if score.returncode != 0:
        return Run(case, label, space, None, last_line(score.stderr))
    return Run(case, label, space, float(score.stdout.split()[0]))


def table(runs: list[Run]) -> list[str]:
    """Mean SAD per plate and key space, one column per trimap, as the README shows it."""
    lines = ["| plate | key space | " + " | ".join(f"{t} mean SAD" for t in TRIMAPS) + " |",
             "|---|---|" + "---:|" * len(TRIMAPS)]
    for label, _ in PLATES:
        for space in SPACES:
            cells = []
            for trimap in TRIMAPS:
                scored = [r.sad for r in runs if r.plate == label and r.space == space
                          and r.case.trimap == trimap and r.sad is not None]
                total = [r for r in runs if r.plate == label and r.space == space and r.case.trimap == trimap]
                if not total:
                    break
                mean = f"{statistics.fmean(scored):.2f}" if scored else "-"
                cells.append(mean if len(scored) == len(total) else f"{mean} ({len(scored)}/{len(total)})")
            if cells:
                lines.append(f"| {label} | {space} | " + " | ".join(cells) + " |")
    return lines


def measure(cli: Path, tools: Path, data: Path, work: Path, jobs: int, timeout: float,
            images: list[str] | None) -> int:
    cases = find_cases(data, images)
    work = work / "key-spaces"
    linear_plates(tools, data, work, sorted({c.image for c in cases}))
    tasks = [(case, plate, space) for case in cases for plate in PLATES for space in SPACES
             # An sRGB photograph keyed in srgb is keyed as stored: no run of its own.
             if not (plate[1] is None and space == "srgb")]
    scorer = tools / "score-matte"
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = list(pool.map(lambda t: key_and_score(cli, scorer, data, work, *t, timeout), tasks))
    print("\n".join(table(runs)))
    failed = [r for r in runs if r.sad is None]
    for r in failed:
        print(f"{r.plate}, {r.space}, {r.case.image} {r.case.trimap}: {r.detail}")
    return 1 if failed else 0
