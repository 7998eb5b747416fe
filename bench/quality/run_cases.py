"""Runs a keyer over the cases, a few processes at once, timing and scoring each case."""

import os
import signal
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

from dataset import Case
from keyers import Keyer


@dataclass
class Result:
    keyer: str
    case: Case
    status: str  # "ok", "failed", "timeout" or "unscored"
    seconds: float | None = None  # wall clock of the keyer's whole process
    sad: float | None = None
    mse: float | None = None
    detail: str = ""

    @property
    def ok(self) -> bool:
        return self.status == "ok"


def matte_path(mattes: Path, keyer: Keyer, case: Case) -> Path:
    return mattes / keyer.name / case.trimap / f"{case.image}.png"


# The drivers ask their libraries for one thread; this also holds any OpenMP inside them.
SINGLE_THREADED = {**os.environ, "OMP_NUM_THREADS": "1"}


def last_line(text: str) -> str:
    lines = text.strip().splitlines()
    return lines[-1] if lines else ""


def run_with_timeout(command: list[str], timeout: float) -> tuple[int, str]:
    """Runs a keyer in a session of its own, so that on timeout it goes with all its children."""
    with subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          env=SINGLE_THREADED, start_new_session=True) as process:
        try:
            _, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise
        return process.returncode, stderr


def run_case(keyer: Keyer, case: Case, data: Path, mattes: Path, scorer: Path,
             timeout: float) -> Result:
    output = matte_path(mattes, keyer, case)
    output.parent.mkdir(parents=True, exist_ok=True)
    output.unlink(missing_ok=True)  # a stale matte must never be scored as this run's
    command = keyer.command(case.image_path(data), case.trimap_path(data), output)
    start = time.monotonic()
    try:
        returncode, stderr = run_with_timeout(command, timeout)
    except subprocess.TimeoutExpired:
        return Result(keyer.name, case, "timeout", detail=f"no result after {timeout:.0f} s")
    except OSError as error:
        return Result(keyer.name, case, "failed", detail=str(error))
    seconds = time.monotonic() - start
    if returncode != 0 or not output.is_file():
        return Result(keyer.name, case, "failed", seconds,
                      detail=f"exit {returncode}: {last_line(stderr)}")
    score = subprocess.run([str(scorer), str(output), str(case.truth_path(data)),
                            str(case.trimap_path(data))], capture_output=True, text=True)
    if score.returncode != 0:
        return Result(keyer.name, case, "unscored", seconds, detail=last_line(score.stderr))
    sad, mse, _band_pixels = score.stdout.split()
    return Result(keyer.name, case, "ok", seconds, float(sad), float(mse))


def run_keyer(keyer: Keyer, cases: list[Case], data: Path, mattes: Path, scorer: Path,
              jobs: int, timeout: float) -> list[Result]:
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda case: run_case(keyer, case, data, mattes, scorer, timeout),
                             cases))
