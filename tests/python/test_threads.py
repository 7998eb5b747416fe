"""Several Python threads keying at once on one Keyer, and Ctrl-C during a render."""

import _thread
import threading

import numpy as np
import pytest

import halvex_key
from conftest import PATHS_JSON, PATHS_SVG
from test_same_bytes import ANIMATED


def jobs(plates, trimap):
    """Eight different renders: every dtype, paths, trimaps, parameters and frames."""
    _, trimap_values = trimap
    listed = []
    for n in range(8):
        dtype = ("uint8", "uint16", "float32")[n % 3]
        _, pixels, premultiplied = plates[dtype]
        kwargs = [dict(paths=PATHS_JSON), dict(trimap=trimap_values),
                  dict(paths=PATHS_SVG, params={"Edge Feather": n, "Edge Thin": -n}),
                  dict(paths=ANIMATED, frame=3 * n)][n % 4]
        listed.append((pixels, dict(kwargs, premultiplied=premultiplied)))
    return listed


def test_eight_threads_at_once_each_get_their_single_threaded_bytes(plates, trimap):
    work = jobs(plates, trimap)
    with halvex_key.Keyer(threads=1) as serial:
        expected = [serial.key(pixels, **kwargs) for pixels, kwargs in work]

    results = [None] * len(work)
    errors = []
    start = threading.Barrier(len(work))

    def run(n, keyer):
        try:
            start.wait()
            pixels, kwargs = work[n]
            for _ in range(2):  # the second round reuses the sessions the first one made
                results[n] = keyer.key(pixels, **kwargs)
        except Exception as error:  # reported below, with the thread's job
            errors.append((n, error))

    with halvex_key.Keyer(threads=2) as shared:
        threads = [threading.Thread(target=run, args=(n, shared)) for n in range(len(work))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        # Renders overlapped only if the interpreter's lock was let go during them.
        assert shared.sessions > 1
    assert not errors
    for n, (result, wanted) in enumerate(zip(results, expected)):
        np.testing.assert_array_equal(result, wanted, err_msg=f"job {n}")


def test_ctrl_c_stops_a_render_and_the_keyer_goes_on(plate8):
    big = np.tile(plate8, (9, 12, 1))  # 2160 x 3840: a render of some hundreds of milliseconds
    scale = {"masks": [{"points": [[1500, 700], [2300, 700], [2300, 1500], [1500, 1500]]},
                       {"points": [[300, 100], [3500, 100], [3500, 2000], [300, 2000]]}]}
    with halvex_key.Keyer(threads=1) as keyer:
        timer = threading.Timer(0.05, _thread.interrupt_main)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                keyer.key(big, paths=scale)
        finally:
            timer.cancel()
        # Stopped during the render, not after it: the stopped render's session is gone.
        assert keyer.sessions == 0
        small = keyer.key(plate8, paths=PATHS_JSON)
    np.testing.assert_array_equal(small, halvex_key.key(plate8, paths=PATHS_JSON))
