"""Means and medians per keyer and trimap, over the cases that produced a score."""

import statistics
from dataclasses import dataclass

from run_cases import Result


@dataclass
class Summary:
    keyer: str
    trimap: str
    cases: int
    scored: int
    mean_sad: float | None
    mean_mse: float | None
    median_seconds: float | None

    @property
    def complete(self) -> bool:
        return self.scored == self.cases


def summarise(results: list[Result], keyer: str, trimap: str) -> Summary:
    mine = [r for r in results if r.keyer == keyer and r.case.trimap == trimap]
    scored = [r for r in mine if r.ok]
    timed = [r.seconds for r in scored]
    return Summary(
        keyer, trimap, len(mine), len(scored),
        statistics.fmean(r.sad for r in scored) if scored else None,
        statistics.fmean(r.mse for r in scored) if scored else None,
        statistics.median(timed) if timed else None,
    )
