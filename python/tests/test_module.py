"""The module against the command line: the same files and changes give the
same JSON text, tables and files; refusals and failures raise as documented."""

import json
import math
import os
import re
import warnings

import pandas as pd
import pytest

import corvella
from conftest import cli, example

DEMO_METHOD = example("demo-run.cvl")
DEMO_TEXT = example("demo-run.txt")

def cli_json(*args):
    status, out, err = cli(*args, "--allow-damaged", "--json", "-")
    return out


def set_args(sets):
    args = []
    for name, value in sets:
        args += ["--set", f"{name}={value}"]
    return args


def loaded(path, sets=(), **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", corvella.CorvellaWarning)
        run = corvella.load(path, allow_damaged=True, **options)
        for name, value in sets:
            run.set(name, value)
    return run


@pytest.mark.parametrize("case", ["demo-with-data", "method-on-next-run", "demo-changed"])
def test_json_is_the_command_lines_on_the_demo(case):
    if case == "demo-with-data":
        run, args = loaded(DEMO_METHOD, with_data=True), ["--with-data", DEMO_METHOD]
    elif case == "method-on-next-run":
        run, args = loaded(DEMO_TEXT, method=DEMO_METHOD), [DEMO_METHOD, DEMO_TEXT]
    else:
        sets = [("FitFcTab", "3"), ("Rmax1Box", "20"), ("FloatCheck", "0"), ("ZeroCheck", "1"),
                ("StartZeroBox", "5"), ("StopZeroBox", "30")]
        run, args = loaded(DEMO_METHOD, sets, with_data=True), ["--with-data", DEMO_METHOD, *set_args(sets)]
    assert run.to_json() == cli_json(*args)


@pytest.mark.parametrize("preset", ["demo", "plain", "bench"])
def test_json_is_the_command_lines_on_simulated_runs(presets, preset):
    path = presets[preset]
    assert loaded(path).to_json() == cli_json(path)
    # The demo's method on each, then changes a user makes; where the
    # command line refuses one, the module refuses it with the same text.
    sets = [("ZeroCheck", "1"), ("StartZeroBox", "2"), ("StopZeroBox", "20"), ("FitFcTab", "3"),
            ("FloatCheck", "0"), ("Rmax1Box", "25"), ("BlankAverageButton", "1")]
    status, out, err = cli(DEMO_METHOD, path, *set_args(sets), "--json", "-", check=False)
    if status == 2:
        refused = err.splitlines()[0].removeprefix("corvella-cli: ")
        with pytest.raises(ValueError) as error:
            loaded(path, sets, method=DEMO_METHOD)
        assert str(error.value) == refused
        sets = sets[:3] + sets[-1:]
        status, out, err = cli(DEMO_METHOD, path, *set_args(sets), "--json", "-")
    assert status in (0, 1), err
    changed = loaded(path, sets, method=DEMO_METHOD)
    assert changed.to_json() == out
    if preset == "demo":
        report = json.loads(out)
        assert sum(a["kd"] is not None for g in report["affinity"] for a in g["analytes"]) >= 4


def test_tables_are_the_json_flattened():
    run = loaded(DEMO_METHOD, with_data=True)
    report = json.loads(run.to_json())
    affinity = run.affinity()
    want = [(g["flowCell"], a["name"], a["kd"]) for g in report["affinity"] for a in g["analytes"]]
    assert list(zip(affinity.flowCell, affinity.name, affinity.kd)) == want
    assert "cells" not in affinity.columns
    assert (affinity.ligand == affinity.flowCell.map(lambda f: f"Flow cell {f}")).all()

    kinetics = run.kinetics()
    assert set(["kon", "koff", "KD", "rmax", "model"]) <= set(kinetics.columns)
    assert "curves" not in kinetics.columns
    per_curve = run.kinetics(curves=True)
    want_curves = sum(len(a["curves"]) for g in report["kinetics"] for a in g["analytes"])
    assert len(per_curve) == want_curves > 0
    assert set(["flowCell", "analyte", "injection", "offset"]) <= set(per_curve.columns)

    offrate = run.offrate()
    assert len(offrate) == sum(len(g["analytes"]) for g in report["offrate"])
    assert run.warnings == report["warnings"]


def read_pair_table(path):
    # The stage dump: a title row of X/Y pairs, then one row per point index.
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    titles = lines[0].split("\t")
    curves = [([], [], []) for _ in range(len(titles) // 2)]
    for line in lines[1:]:
        if not line.strip():
            continue
        cells = line.split("\t")
        for c in range(len(curves)):
            t, r = cells[2 * c], cells[2 * c + 1] if 2 * c + 1 < len(cells) else ""
            if t == "":
                continue
            code = 0
            if ":" in r:
                r, code = r.split(":")
            curves[c][0].append(float(t))
            curves[c][1].append(float(r))
            curves[c][2].append(int(code))
    return curves


def test_curves_are_the_stage_the_command_line_dumps(tmp_path):
    run = loaded(DEMO_METHOD, with_data=True)
    dump = tmp_path / "stage5.txt"
    cli("--with-data", DEMO_METHOD, "--dump-stage", "5", str(dump))
    want = read_pair_table(dump)
    got = run.curves(stage=5)
    assert list(got.columns) == ["curve", "flow_cell", "injection", "time", "response", "hide"]
    assert got.curve.nunique() == len(want)
    for c, (t, r, h) in enumerate(want):
        rows = got[got.curve == c]
        assert rows.time.tolist() == t
        assert rows.response.tolist() == r
        assert rows.hide.tolist() == h
    raw = run.curves()
    report = json.loads(run.to_json())
    assert len(raw) == sum(c["points"] for c in report["curves"])
    firsts = raw.groupby("curve").first()
    assert firsts.flow_cell.tolist() == [c["flowCell"] for c in report["curves"]]
    assert firsts.injection.tolist() == [c["injection"] for c in report["curves"]]
    with pytest.raises(ValueError, match="the stage must be a number from 0 to 12"):
        run.curves(stage=13)


def test_a_refused_change_raises_the_command_lines_text():
    run = loaded(DEMO_METHOD, with_data=True)
    status, _, err = cli("--with-data", DEMO_METHOD, "--set", "ZeroCheck=maybe", check=False)
    assert status == 2
    text = err.splitlines()[0].removeprefix("corvella-cli: ")
    with pytest.raises(ValueError) as refused:
        run.set("ZeroCheck", "maybe")
    assert str(refused.value) == text
    # Nothing changed: the run still gives what it gave.
    assert run.to_json() == cli_json("--with-data", DEMO_METHOD)


def test_a_failed_load_raises_load_error_with_the_message(tmp_path):
    junk = tmp_path / "junk.txt"
    junk.write_bytes(b"\x00\x01 nothing a reader knows\n")
    with pytest.raises(corvella.LoadError, match="Unreadable format"):
        corvella.load(str(junk))
    with pytest.raises(corvella.LoadError, match="could not be loaded"):
        corvella.load(str(tmp_path / "missing.blr"))


def test_messages_become_warnings(tmp_path):
    table = tmp_path / "cells.txt"
    table.write_text("x Fc=1 - 1_X\tx Fc=1 - 1_Y\n0\t1\n1\tabc\n2\t3\n3\t4\n")
    with pytest.warns(corvella.CorvellaWarning, match="cells are not numbers"):
        run = corvella.load(str(table))
    assert any("cells are not numbers" in m["text"] for m in run.messages)
    # What a change raises is there before anything else is read, as in
    # the command line's JSON.
    run = loaded(DEMO_METHOD, with_data=True)
    run.set("SchemeGrid[13]", "-5uM")
    assert any("negative" in m["text"] for m in run.messages)
    assert run.messages == json.loads(run.to_json())["messages"]


def test_saved_method_comes_back_with_the_same_constants(tmp_path):
    sets = [("FitFcTab", "2"), ("Rmax1Box", "12.5"), ("FloatCheck", "0")]
    run = loaded(DEMO_METHOD, sets, with_data=True)
    saved = tmp_path / "m.cvl"
    run.save_method(str(saved), with_data=True)
    back = loaded(str(saved), with_data=True)
    a, b = run.affinity(), back.affinity()
    assert a.name.tolist() == b.name.tolist()
    for x, y in zip(a.kd, b.kd):
        assert (x is None and y is None) or (math.isnan(x) and math.isnan(y)) or x == pytest.approx(y, rel=1e-4)
    # The command line's saved file is the same, bar the time it was saved.
    cli_saved = tmp_path / "cli.cvl"
    cli("--with-data", DEMO_METHOD, *set_args(sets), "--save-method", str(cli_saved), "--save-data")
    stamp = re.compile(rb"\d{1,2}:\d\d:\d\d|\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}")
    assert stamp.sub(b"-", saved.read_bytes()) == stamp.sub(b"-", cli_saved.read_bytes())


def test_no_file_is_replaced_unasked(tmp_path):
    run = loaded(DEMO_METHOD, with_data=True)
    notes = tmp_path / "notes.txt"
    notes.write_text("a user's notes\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", corvella.CorvellaWarning)
        with pytest.raises(OSError):
            run.save_method(str(notes))
        assert notes.read_text() == "a user's notes\n"
        with pytest.raises(OSError):
            run.export(str(notes))
        assert notes.read_text() == "a user's notes\n"
        run.export(str(notes), force=True)
    assert notes.read_text() != "a user's notes\n"
    # The question's own text answers it too.
    question = [m["text"] for m in run.messages if m["caption"] == "Replace File"][-1]
    notes.write_text("a user's notes\n")
    other = loaded(DEMO_METHOD, with_data=True, answers={question: True})
    with pytest.warns(corvella.CorvellaWarning, match=r"Do you want to replace it\? \[answered Yes\]"):
        other.export(str(notes))
    assert notes.read_text() != "a user's notes\n"


def test_export_and_report_are_the_command_lines(tmp_path):
    run = loaded(DEMO_METHOD, with_data=True)
    mine, theirs = tmp_path / "mine.txt", tmp_path / "theirs.txt"
    run.export(str(mine), group=2, layout="biosensor")
    cli("--with-data", DEMO_METHOD, "--export", str(theirs), "--group", "2", "--layout", "biosensor")
    assert mine.read_bytes() == theirs.read_bytes()
    with pytest.raises(ValueError, match="there is no result group 99"):
        run.export(str(tmp_path / "none.txt"), group=99)
    with pytest.raises(ValueError, match="use --layout binding"):
        run.export(str(tmp_path / "none.txt"), view="ligand", conc=True, time=False, layout="clamp")
    # The export's view does not stay: the JSON is still the default view's.
    assert run.to_json() == cli_json("--with-data", DEMO_METHOD)
    pdf = tmp_path / "r.pdf"
    run.report(str(pdf), experiment="From Python")
    assert pdf.read_bytes().startswith(b"%PDF")
    assert pdf.stat().st_size > 10000


def test_settings_are_the_listed_ones():
    run = loaded(DEMO_METHOD, with_data=True)
    run.set("ZeroCheck", True)
    _, out, _ = cli("--with-data", DEMO_METHOD, "--set", "ZeroCheck=1", "--list-settings")
    listed = dict(line.split("=", 1) for line in out.splitlines() if not line.startswith("#"))
    assert run.settings() == listed
    assert listed["ZeroCheck"] in ("1", "true")


def test_a_sensor_folder_loads_as_on_the_command_line(tmp_path):
    # The demo plate's raw files: any one of them brings the folder.
    path = example("demo-sensors-raw/SensorB3.frd")
    sets = [("ZeroCheck", "1"), ("StartZeroBox", "-50"), ("StopZeroBox", "-5"), ("Ref1Button", "1"),
            ("OffFcTab", "2"), ("StartOffBox", "150"), ("KinCheck", "1"), ("InjStartBox", "0")]
    run = loaded(path, sets)
    assert run.to_json() == cli_json(path, *set_args(sets))
    assert set(run.curves(stage=0)["flow_cell"]) == {1, 2, 3, 4}
    # Six columns: the choice is asked for, as --columns asks it.
    folder = tmp_path / "plate"
    folder.mkdir()
    for f in os.listdir(example("demo-sensors-results")):
        (folder / f).write_bytes(open(os.path.join(example("demo-sensors-results"), f), "rb").read())
        if f[1] in "12" and f[2] == "R":
            (folder / (f[0] + str(int(f[1]) + 4) + f[2:])).write_bytes((folder / f).read_bytes())
    with pytest.raises(corvella.LoadError, match=r"6 columns \(1, 2, 3, 4, 5, 6\)"):
        corvella.load(folder / "A1Results.txt")
    chosen = corvella.load(folder / "A1Results.txt", columns=[6, 2, 5])
    assert chosen.to_json() == cli_json("--columns", "2,5,6", str(folder / "A1Results.txt"))
    with pytest.raises(ValueError, match="one to four plate columns"):
        corvella.load(folder / "A1Results.txt", columns=[1, 2, 3, 4, 5])
