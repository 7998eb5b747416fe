"""Frames of a sequence mapped over a Dask cluster of worker processes key to the same bytes as
in one process."""

import sys

import cloudpickle
import numpy as np
from dask.distributed import Client, LocalCluster

import halvex_key
from test_same_bytes import ANIMATED

# The workers cannot import this test folder: send the functions themselves.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def key_frame(image, frame):
    return halvex_key.key(image, paths=ANIMATED, frame=frame, threads=1)


def test_frames_keyed_on_worker_processes_match_one_process(plate8):
    frames = [0, 6, 12, 18, 24]
    sequence = [np.roll(plate8, 4 * frame, axis=1) for frame in frames]
    expected = [key_frame(image, frame) for image, frame in zip(sequence, frames)]

    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as client:
        futures = client.map(key_frame, sequence, frames)
        results = client.gather(futures)
        workers = client.run(lambda: __import__("os").getpid())

    assert len(set(workers.values())) == 2
    for frame, result, wanted in zip(frames, results, expected):
        np.testing.assert_array_equal(result, wanted, err_msg=f"frame {frame}")
