"""The README's quality section: the summary table, the machine, the picture and the notes."""

from pathlib import Path

from dataset import TRIMAPS, Case
from keyers import Keyer
from summary import Summary


def number(value: float | None, digits: int) -> str:
    return "–" if value is None else f"{value:.{digits}f}"


def results_table(summaries: dict[tuple[str, str], Summary], keyers: list[Keyer]) -> list[str]:
    lines = ["| keyer | trimap | mean SAD | mean MSE | median s | scored |",
             "|---|---|---:|---:|---:|---:|"]
    for trimap in TRIMAPS:
        for keyer in keyers:
            s = summaries[(keyer.name, trimap)]
            name = f"**{keyer.label}**" if not keyer.is_peer else keyer.label
            lines.append(f"| {name} | {trimap} | {number(s.mean_sad, 2)} | {number(s.mean_mse, 4)} | "
                         f"{number(s.median_seconds, 2)} | {s.scored}/{s.cases} |")
    return lines


def write_section(path: Path, summaries: dict[tuple[str, str], Summary], keyers: list[Keyer],
                  machine: str, picture: Path, picture_rows: list[Case], best_peer: Keyer,
                  notes: Path) -> None:
    settings = "\n".join(f"- {k.label}: {k.notes}." for k in keyers)
    rows = ", ".join(case.image for case in picture_rows)
    text = "\n".join([
        "## Quality against ground truth",
        "",
        "<!-- Written by scripts/quality.sh --peers; edit bench/quality/notes.md instead. -->",
        "",
        "The 27 photographs of the alpha-matting benchmark's low-resolution training set, each with",
        "its narrow (Trimap1) and wide (Trimap2) trimap. SAD is the sum of absolute alpha errors",
        "(alpha 0 … 1) over the trimap's unknown band, divided by 1000; MSE is the mean squared",
        "error over the band; lower is better. Times are the wall clock of each program's whole",
        "run (reading, matting, writing), one thread per case, four cases at once.",
        "",
        *results_table(summaries, keyers),
        "",
        f"Machine: {machine}.",
        "",
        settings,
        "",
        f"![image, trimap, Halvex Key, ground truth, {best_peer.label}]({picture.name})",
        "",
        f"From left: image, Trimap1, Halvex Key's matte, ground truth, {best_peer.label} (the peer",
        f"with the lowest mean SAD on Trimap1). Rows: {rows}, our best, median and worst image",
        "by SAD on Trimap1.",
        "",
        notes.read_text().strip() if notes.is_file() else "",
        "",
    ])
    path.write_text(text)
    splice_into_readme(path.parent.parent.parent / "README.md", text,
                       picture.relative_to(path.parent.parent.parent))


BEGIN = "<!-- quality:begin -->"
END = "<!-- quality:end -->"


def splice_into_readme(readme: Path, section: str, picture_from_root: Path) -> None:
    """Replaces the README's quality section (between the markers) with the new one, its
    picture linked from the repository's root."""
    if not readme.is_file():
        return
    text = readme.read_text()
    begin, end = text.find(BEGIN), text.find(END)
    if begin < 0 or end < begin:
        return
    section = section.replace(f"]({picture_from_root.name})", f"]({picture_from_root})")
    readme.write_text(text[:begin + len(BEGIN)] + "\n" + section.strip() + "\n" + text[end:])
