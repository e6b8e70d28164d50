"""The Dask example gives the --each table, and the notebook runs."""

import os
import subprocess
import sys

import pytest

import corvella
from conftest import EXAMPLES, SOURCE, cli, example, simulate

METHOD = example("demo-run.cvl")


@pytest.fixture(scope="module")
def twenty_runs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("runs")
    for seed in range(20):
        simulate(str(folder / f"run{seed:02d}"), "--preset", "demo", "--seed", str(100 + seed),
                 "--noise", str(0.05 + 0.01 * seed))
        os.remove(folder / f"run{seed:02d}.truth.json")
    return folder


def test_dask_table_is_the_each_table(twenty_runs, tmp_path):
    files = sorted(str(twenty_runs / f) for f in os.listdir(twenty_runs))
    each = tmp_path / "each.tsv"
    status, _, err = cli("--each", "--method", METHOD, "--table", str(each), "--jobs", "2", *files)
    assert status == 0, err
    dask = tmp_path / "dask.tsv"
    r = subprocess.run([sys.executable, os.path.join(EXAMPLES, "batch", "run_batch.py"), METHOD,
                        str(twenty_runs), str(dask), "--workers", "2"],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert dask.read_text() == each.read_text()
    rows = each.read_text().splitlines()
    assert rows[0] == corvella.EACH_HEADER
    assert len({row.split("\t")[0] for row in rows[1:]}) == 20


def test_each_rows_keep_a_failed_file_apart(twenty_runs, tmp_path):
    missing = str(tmp_path / "gone.blr")
    one = str(twenty_runs / "run00.blr")
    rows = [corvella.each_rows(f, METHOD) for f in (one, missing, one)]
    assert [failed for _, _, failed in rows] == [False, True, False]
    assert rows[0][0] == rows[2][0]
    assert rows[1][0].startswith(missing + "\t")
    _, out, _ = cli("--each", "--method", METHOD, "--table", "-", one, missing, one)
    assert corvella.each_table(r for r, _, _ in rows) == out


def test_the_notebook_runs():
    nbformat = pytest.importorskip("nbformat")
    from nbconvert.preprocessors import ExecutePreprocessor

    path = os.path.join(EXAMPLES, "python-demo.ipynb")
    with open(path, encoding="utf-8") as f:
        notebook = nbformat.read(f, as_version=4)
    # The kernel is this python3, with the module of the build on its path.
    ExecutePreprocessor(timeout=300, kernel_name="python3").preprocess(
        notebook, {"metadata": {"path": EXAMPLES}})
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    text = "".join(o.get("text", "") for o in outputs)
    assert "--set ZeroCheck=maybe" in text
