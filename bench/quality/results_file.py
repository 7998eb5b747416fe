"""Keeps a run's results beside its mattes, so the report can be rewritten without rerunning."""

import json
from dataclasses import asdict
from pathlib import Path

from dataset import Case
from run_cases import Result


def save(path: Path, results: list[Result]) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps([asdict(r) for r in results], indent=1))


def load(path: Path) -> list[Result]:
    if not path.is_file():
        raise SystemExit(f"quality: no earlier run in {path}")
    return [Result(**{**entry, "case": Case(**entry["case"])}) for entry in json.loads(path.read_text())]
