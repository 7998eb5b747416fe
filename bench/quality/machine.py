"""A one-line name of the machine the times were taken on."""

import os
import platform
from pathlib import Path


def read_field(path: str, prefix: str) -> str | None:
    try:
        for line in Path(path).read_text().splitlines():
            if line.startswith(prefix):
                return line.split("=" if "=" in prefix else ":", 1)[1].strip().strip('"')
    except OSError:
        pass
    return None


def describe_machine() -> str:
    cpu = read_field("/proc/cpuinfo", "model name") or platform.processor() or "unknown CPU"
    system = read_field("/etc/os-release", "PRETTY_NAME=") or platform.system()
    return f"{cpu}, {os.cpu_count()} logical cores, {system}, {platform.machine()}"
