"""What the module's tests share: the programs of the build, the example
files and simulated runs of every preset."""

import os
import subprocess

import pytest

CLI = os.environ.get("CORVELLA_CLI", "build/src/cli/corvella-cli")
SIMULATE = os.environ.get("CORVELLA_SIMULATE", "build/tools/corvella-simulate")
SOURCE = os.environ.get("CORVELLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples")


def example(name):
    return os.path.join(EXAMPLES, name)


def cli(*args, check=True):
    """Runs corvella-cli; returns (status, standard output, standard error)."""
    r = subprocess.run([CLI, *args], capture_output=True, text=True,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if check and r.returncode not in (0, 1):
        raise AssertionError(f"corvella-cli {' '.join(args)} exited {r.returncode}:\n{r.stderr}")
    return r.returncode, r.stdout, r.stderr


def simulate(out_prefix, *args):
    subprocess.run([SIMULATE, *args, "--layouts", "blr", "--out", out_prefix], check=True,
                   capture_output=True)
    return out_prefix + ".blr"


@pytest.fixture(scope="session")
def presets(tmp_path_factory):
    """{preset: path of its simulated run file}, for demo, plain and bench."""
    folder = tmp_path_factory.mktemp("presets")
    return {p: simulate(str(folder / p), "--preset", p, "--seed", "11") for p in ("demo", "plain", "bench")}
