"""The console report: one row per image and trimap, then the means, ours last."""

from dataset import TRIMAPS
from run_cases import Result
from summary import Summary, summarise

CELL = 24  # "  12.345 0.01234  1.23s" fits


def cell(result: Result | None) -> str:
    if result is None:
        return "-".rjust(CELL)
    if not result.ok:
        return result.status.rjust(CELL)
    return f"{result.sad:8.3f} {result.mse:8.5f} {result.seconds:5.2f}s".rjust(CELL)


def number(value: float | None, digits: int) -> str:
    return "-" if value is None else f"{value:.{digits}f}"


def per_image_table(results: list[Result], keyers: list[str]) -> list[str]:
    lines = ["image  trimap  " + "".join(name.rjust(CELL) for name in keyers),
             " " * 15 + "".join("SAD      MSE  time".rjust(CELL) for _ in keyers)]
    by_case = {(r.keyer, r.case): r for r in results}
    for case in sorted({r.case for r in results}, key=lambda c: (c.trimap, c.image)):
        lines.append(f"{case.image:6} {case.trimap:7} " +
                     "".join(cell(by_case.get((name, case))) for name in keyers))
    return lines


def failures(results: list[Result]) -> list[str]:
    return [f"{r.keyer} {r.case.image} {r.case.trimap}: {r.status}: {r.detail}"
            for r in results if not r.ok]


def summary_table(summaries: list[Summary]) -> list[str]:
    lines = [f"{'keyer':14} {'trimap':8} {'scored':>7} {'mean SAD':>9} {'mean MSE':>9} {'median s':>9}"]
    for s in summaries:
        lines.append(f"{s.keyer:14} {s.trimap:8} {f'{s.scored}/{s.cases}':>7} "
                     f"{number(s.mean_sad, 3):>9} {number(s.mean_mse, 5):>9} "
                     f"{number(s.median_seconds, 2):>9}")
    return lines


def closing_lines(results: list[Result], ours: str) -> list[str]:
    """Our means per trimap, Trimap1 last: the line a reader or a script looks for."""
    lines = []
    for trimap in reversed(TRIMAPS):
        s = summarise(results, ours, trimap)
        note = "" if s.complete else f" ({s.cases - s.scored} of {s.cases} cases without a score)"
        lines.append(f"{trimap}: mean SAD {number(s.mean_sad, 3)}, mean MSE {number(s.mean_mse, 5)}{note}")
    return lines
