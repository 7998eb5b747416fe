"""What keying from Python costs beyond the render itself, for a 4K frame, and what eight Python
threads keying at once gain over the same renders one after another.

    bench/python/binding_bench.sh          # builds in Release, then runs this

Every figure is the median of the repetitions (HALVEX_BENCH_REPETITIONS, default 5). The render
alone is timed inside the module around the effect's render call, so it and the whole call are
measured on the same frame in the same process."""

import os
import statistics
import threading
import time

import numpy as np

import halvex_key

REPETITIONS = int(os.environ.get("HALVEX_BENCH_REPETITIONS", "5"))
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
WIDTH, HEIGHT = 3840, 2160


def plate_4k():
    """The example plate scaled up twelve times (cropped to 2160 rows) and its masks with it."""
    import OpenImageIO as oiio
    small = oiio.ImageBuf(os.path.join(EXAMPLES, "plate.png")).get_pixels(oiio.UINT8)
    scale = WIDTH // small.shape[1]
    big = np.repeat(np.repeat(small, scale, axis=0), scale, axis=1)[:HEIGHT]
    rows = (big.shape[0] - HEIGHT) // 2
    big = np.ascontiguousarray(big[rows:rows + HEIGHT])
    inside = [[125, 75], [195, 75], [195, 165], [125, 165]]
    outside = [[40, 10], [290, 10], [290, 230], [40, 230]]
    paths = {"masks": [{"points": [[x * scale, y * scale - rows] for x, y in shape]}
                       for shape in (inside, outside)]}
    return big, paths


def as_dtype(plate, dtype):
    if dtype == np.uint8:
        return plate
    if dtype == np.uint16:
        return plate.astype(np.uint16) * 257
    return plate.astype(np.float32) / np.float32(255)


def overhead(keyer, image, paths):
    masks = halvex_key.read_paths(paths)
    out = np.empty(image.shape[:2] + (4,), image.dtype)
    keyer.key(image, paths=masks, out=out)  # warm: the session's memory is made once
    totals, parts = [], []
    for _ in range(REPETITIONS):
        start = time.perf_counter()
        keyer.key(image, paths=masks, out=out)
        totals.append(time.perf_counter() - start)
        parts.append(halvex_key._native.last_times())
    median = {name: statistics.median(p[name] for p in parts) for name in parts[0]}
    return statistics.median(totals), median


def wall_time(run):
    samples = []
    for _ in range(REPETITIONS):
        start = time.perf_counter()
        run()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def eight_threads_against_serial(threads, image, paths):
    masks = halvex_key.read_paths(paths)
    frames = [np.roll(image, 16 * n, axis=1) for n in range(8)]
    with halvex_key.Keyer(threads=threads) as keyer:
        def serial():
            for frame in frames:
                keyer.key(frame, paths=masks)

        def concurrent():
            workers = [threading.Thread(target=keyer.key, args=(frame,), kwargs={"paths": masks})
                       for frame in frames]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()

        concurrent()  # warm: eight sessions with their memory
        return wall_time(serial), wall_time(concurrent)


def main():
    plate, paths = plate_4k()
    cores = os.cpu_count()
    print(f"machine: {cores} cores, load average {os.getloadavg()[0]:.1f}; "
          f"4K = {WIDTH} x {HEIGHT}, median of {REPETITIONS}")
    print(f"{'4K frame, all cores':<24} {'call ms':>8} {'render ms':>10} {'in ms':>7} {'out ms':>7} "
          f"{'overhead ms':>12} {'overhead':>9}")
    with halvex_key.Keyer(threads=0) as keyer:
        for dtype in (np.uint8, np.uint16, np.float32):
            total, part = overhead(keyer, as_dtype(plate, dtype), paths)
            extra = total - part["render"]
            print(f"{np.dtype(dtype).name + ' RGB':<24} {total * 1e3:8.1f} {part['render'] * 1e3:10.1f} "
                  f"{part['setup_and_input'] * 1e3:7.1f} {part['output'] * 1e3:7.1f} {extra * 1e3:12.1f} "
                  f"{extra / part['render']:8.1%}")
    print()
    print(f"{'8 frames of 4K uint8':<24} {'one after another s':>20} {'8 threads at once s':>20} {'gain':>6}")
    for threads in (1, 0):
        serial, concurrent = eight_threads_against_serial(threads, plate, paths)
        label = "1 thread each" if threads == 1 else "all cores each"
        print(f"{label:<24} {serial:20.2f} {concurrent:20.2f} {serial / concurrent:5.2f}x")


if __name__ == "__main__":
    main()
