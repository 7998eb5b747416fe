"""The keyers compared: ours through the real program, each peer through its small driver."""

from dataclasses import dataclass, field
from pathlib import Path


@dataclass(frozen=True)
class Keyer:
    name: str  # folder and column name
    label: str  # how the README names it
    program: Path
    arguments: tuple[str, ...]  # {image}, {trimap} and {output} are filled in per case
    is_peer: bool = False
    notes: str = field(default="", compare=False)

    def command(self, image: Path, trimap: Path, output: Path) -> list[str]:
        values = {"image": str(image), "trimap": str(trimap), "output": str(output)}
        return [str(self.program)] + [argument.format(**values) for argument in self.arguments]


def ours(cli: Path) -> Keyer:
    # One thread, like every peer, so that four cases at once use four cores and the times
    # compare the methods rather than their threading.
    return Keyer("halvex-key", "Halvex Key", cli,
                 ("render", "{image}", "--trimap", "{trimap}", "--matte", "--threads", "1",
                  "--quiet", "-o", "{output}"),
                 notes="defaults, one thread")


def peers(tools: Path) -> list[Keyer]:
    return [
        Keyer("gegl-global", "GEGL matting-global", tools / "peer-gegl",
              ("gegl:matting-global", "{image}", "{trimap}", "{output}"), True,
              "defaults (10 iterations), one thread"),
        # Without levels the solve runs on the full-resolution image; the default four levels
        # solve on a downsampled copy and blur every edge.
        Keyer("gegl-levin", "GEGL matting-levin", tools / "peer-gegl",
              ("gegl:matting-levin", "{image}", "{trimap}", "{output}",
               "levels=0", "active-levels=0"), True,
              "levels=0, active-levels=0 (full resolution), other defaults, one thread"),
        Keyer("alphamat", "OpenCV alphamat infoFlow", tools / "peer-alphamat",
              ("{image}", "{trimap}", "{output}"), True, "one thread"),
        Keyer("grabcut", "OpenCV grabCut (binary)", tools / "peer-grabcut",
              ("{image}", "{trimap}", "{output}"), True,
              "mask from the trimap, band as probable foreground, 5 iterations, one thread"),
    ]
