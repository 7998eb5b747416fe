"""Scores Halvex Key's mattes, and optionally the peers', against the benchmark's ground truth.

Run through scripts/quality.sh, which builds the programs and passes their paths."""

import argparse
import sys
from pathlib import Path

import key_spaces
import keyers as keyer_table
import machine
import picture
import readme_section
import regression
import results_file
import tables
from dataset import TRIMAPS, find_cases
from run_cases import matte_path, run_keyer
from summary import summarise

HERE = Path(__file__).resolve().parent


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", type=Path, required=True, help="the halvex-key program")
    parser.add_argument("--tools", type=Path, required=True, help="the built scorer and peer drivers")
    parser.add_argument("--data", type=Path, required=True, help="alphamatting-training-lowres")
    parser.add_argument("--work", type=Path, required=True, help="where the mattes are written")
    parser.add_argument("--peers", action="store_true", help="also run the peers, write the README section")
    parser.add_argument("--images", help="comma-separated subset, e.g. GT01,GT04 (no README section)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--report-only", action="store_true",
                        help="print the table and write the README section from the last run")
    parser.add_argument("--record-regression", action="store_true",
                        help="write bench/quality/regression.txt from our current mattes and stop")
    parser.add_argument("--key-spaces", action="store_true",
                        help="key the photographs as scene-linear files in each key space, "
                             "print the mean SADs and stop")
    return parser.parse_args()


def main() -> int:
    args = parse_arguments()
    ours = keyer_table.ours(args.cli)
    if args.key_spaces:
        return key_spaces.measure(args.cli, args.tools, args.data, args.work, args.jobs, args.timeout,
                                  args.images.split(",") if args.images else None)
    if args.record_regression:
        regression.record(HERE / "regression.txt", ours, args.data, args.work / "regression")
        print(f"recorded {HERE / 'regression.txt'}")
        return 0

    mattes = args.work / "mattes"
    saved = args.work / "results.json"
    if args.report_only:
        results = results_file.load(saved)
        ran = {r.keyer for r in results}
        keyers = [k for k in [ours] + keyer_table.peers(args.tools) if k.name in ran]
    else:
        cases = find_cases(args.data, args.images.split(",") if args.images else None)
        keyers = [ours] + (keyer_table.peers(args.tools) if args.peers else [])
        scorer = args.tools / "score-matte"
        results = []
        for keyer in keyers:
            print(f"running {keyer.name} on {len(cases)} cases", file=sys.stderr, flush=True)
            results += run_keyer(keyer, cases, args.data, mattes, scorer, args.jobs, args.timeout)
        results_file.save(saved, results)

    names = [k.name for k in keyers]
    summaries = {(k.name, t): summarise(results, k.name, t) for t in TRIMAPS for k in keyers}
    lines = tables.per_image_table(results, names) + [""]
    problems = tables.failures(results)
    if problems:
        lines += ["cases without a score:"] + problems + [""]
    lines += tables.summary_table([summaries[(n, t)] for t in TRIMAPS for n in names]) + [""]
    lines += tables.closing_lines(results, ours.name)
    print("\n".join(lines))

    # The README shows only complete runs: every case, ours and the peers.
    every_case = {r.case for r in results} == set(find_cases(args.data))
    if len(keyers) > 1 and every_case:
        write_readme_section(results, summaries, keyers, args, mattes)
    return 0 if all(r.ok for r in results if r.keyer == ours.name) else 1


def write_readme_section(results, summaries, keyers, args, mattes) -> None:
    ours, peers = keyers[0], keyers[1:]
    best_peer = min(peers, key=lambda k: (summaries[(k.name, "Trimap1")].mean_sad or float("inf")))
    peer_scored = {r.case for r in results if r.keyer == best_peer.name and r.ok}
    scored = sorted((r for r in results if r.keyer == ours.name and r.case.trimap == "Trimap1"
                     and r.ok and r.case in peer_scored), key=lambda r: r.sad)
    if not scored:
        print("quality: no case scored for both us and the best peer; README section not written",
              file=sys.stderr)
        return
    rows = [scored[0].case, scored[len(scored) // 2].case, scored[-1].case]
    image = HERE / "comparison.png"
    picture.draw_comparison(image, rows, args.data,
                            lambda case: matte_path(mattes, ours, case),
                            lambda case: matte_path(mattes, best_peer, case))
    readme_section.write_section(HERE / "README-section.md", summaries, keyers,
                                 machine.describe_machine(), image, rows, best_peer,
                                 HERE / "notes.md")
    print(f"wrote {HERE / 'README-section.md'} and {image}", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
