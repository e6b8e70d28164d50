"""Corvella from Python: the same loads, changes, fits and files as the window
and corvella-cli, driven from a script.

    import corvella
    run = corvella.load("run.blr")                              # the window's Load
    run = corvella.load("method.cvl", with_data=True)          # with the method's own data
    run = corvella.load("next-week.txt", method="method.cvl")  # a saved method on a new run
    run.set("ZeroCheck", 1)                                     # a change, exactly as --set
    run.affinity(); run.offrate(); run.kinetics()               # pandas tables
    run.to_json()                                               # the text of corvella-cli --json -

Every call goes through the command line's own code. Before anything is read
(constants, curves, JSON, settings, a saved file) the run that the changes
left waiting, and a scheme edit's re-run, are done, as the command line does
before its output.

Messages: a load that fails raises LoadError with the program's message; a
change that --set would refuse raises ValueError with the command line's
text; every other message becomes a CorvellaWarning through Python's
warnings module. Questions are never shown: each takes its answer from
`answers` ({question text: bool}, given to load), No by default; force=True
on a save, export or report answers Yes to replacing an existing file.

Neither the module nor corvella.each_rows reads or writes the window's recent
lists.
"""

import json
import os
import warnings as _warnings

import pandas as _pd

from . import _corvella

__all__ = ["load", "Run", "LoadError", "CorvellaWarning", "each_rows", "each_table", "EACH_HEADER"]

EACH_HEADER = _corvella.EACH_HEADER


class LoadError(Exception):
    """A file could not be loaded (or was damaged, or a method's data was
    missing); the text is the program's message."""


class CorvellaWarning(UserWarning):
    """A message the program raised: "caption: text"."""


def _value_text(value):
    # What --set reads: booleans as 1/0, numbers and text as written.
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def load(path, with_data=False, method=None, clear_method=False, allow_damaged=False,
         answers=None, columns=None):
    """Loads `path` as the window's Load command does and processes it.

    with_data     load the data a method file carries or names (the open
                  dialog's "Load associated data")
    method        a method file loaded first, whose settings the new run takes
                  (as `corvella-cli METHOD PATH`)
    clear_method  every setting back to its default before the data is read
                  (the open dialog's "Clear method")
    allow_damaged keep what a damaged run file held instead of raising
    answers       {question text: True/False} for the questions a load may
                  ask ("Do you want to try and find it?"); No by default
    columns       the plate columns to load (at most four, e.g. [1, 2, 5, 6])
                  from a folder of sensor files with more than four columns
                  (as --columns)

    `path` may also be a list of files, loaded one after another as the
    command line loads its file arguments.
    """
    paths = [path] if isinstance(path, (str, os.PathLike)) else list(path)
    if method is not None:
        paths = [method] + paths
    run = Run(answers)
    if columns is not None:
        columns = sorted({int(c) for c in columns})
        if not 1 <= len(columns) <= 4 or not all(1 <= c <= 12 for c in columns):
            raise ValueError("columns needs one to four plate columns from 1 to 12, e.g. [1, 2, 5, 6]")
    run._load([os.fspath(p) for p in paths], with_data, clear_method, allow_damaged, columns or [])
    return run


class Run:
    """One loaded run, its settings and its results."""

    def __init__(self, answers=None):
        self._session = _corvella.Session({str(k): bool(v) for k, v in (answers or {}).items()})

    # -- loading and changing ------------------------------------------------

    def _load(self, paths, with_data, clear_method, allow_damaged, columns=()):
        why = self._session.load(paths, bool(with_data), bool(clear_method), bool(allow_damaged),
                                 list(columns))
        if why:
            self._warn()
            raise LoadError(why)
        self._warn()

    def set(self, name, value):
        """Changes a control as the user would (named as for --set: ZeroCheck,
        StartZeroBox, SchemeGrid[13], FitFcTab, ...). A change the program
        refuses raises ValueError with the command line's text."""
        error = self._session.set(str(name), _value_text(value))
        self._warn()
        if error:
            raise ValueError(error)

    def settings(self):
        """{control name: value} as corvella-cli --list-settings prints them."""
        result = dict(self._session.settings())
        self._warn()
        return result

    # -- results -------------------------------------------------------------

    def to_json(self):
        """The JSON report, the same text as corvella-cli --json - prints for
        the same files and changes."""
        text = self._session.to_json()
        self._warn()
        return text

    def _report(self):
        return json.loads(self.to_json())

    def curves(self, stage=0):
        """The curves of a stage (0 raw ... 12; see the Data page) as a table
        with one row per point: curve (its number in the stage), flow_cell,
        injection, time, response and hide (the point's hide code, 0 for a
        point that is shown). For the bound stages 9 and 10 "time" holds the
        records' x values."""
        columns = self._session.curves(int(stage))
        self._warn()
        return _pd.DataFrame(columns, copy=False)

    def affinity(self):
        """The affinity fits: one row per flow cell and analyte, the JSON's
        keys as columns (a flow cell's own keys repeated on its rows). The
        display cells ("cells") are left out."""
        return _flat(self._report()["affinity"])

    def offrate(self):
        """The off-rate fits: one row per flow cell and analyte."""
        return _flat(self._report()["offrate"])

    def kinetics(self, curves=False):
        """The kinetic fits: one row per flow cell and analyte, the JSON's
        keys as columns. Nested values (per-curve values, quality) are left
        out; curves=True gives instead the per-curve table (local Rmax,
        offset, bulk and drift), one row per flow cell, analyte and curve."""
        groups = self._report()["kinetics"]
        if not curves:
            return _flat(groups)
        rows = []
        for group in groups:
            for analyte in group.get("analytes", []):
                for curve in analyte.get("curves", []) or []:
                    row = {"flowCell": group.get("flowCell"), "analyte": analyte.get("analyte"),
                           "name": analyte.get("name")}
                    row.update(_scalars(curve))
                    rows.append(row)
        return _pd.DataFrame(rows)

    @property
    def warnings(self):
        """The warnings of the pages' panels, as in the JSON's "warnings"."""
        return self._report()["warnings"]

    @property
    def messages(self):
        """Every message raised so far: [{"caption": ..., "text": ...}]."""
        return [{"caption": c, "text": t} for c, t in self._session.messages()]

    # -- files ---------------------------------------------------------------

    def save_method(self, path, with_data=False, force=False):
        """Writes the method (with_data: and the raw data, the save dialog's
        "Save associated data"), as --save-method does. Raises OSError with
        the program's message when it cannot."""
        why = self._session.save_method(os.fspath(path), bool(with_data), bool(force))
        self._warn()
        if why:
            raise OSError(why)

    def export(self, path, group=1, layout="clamp", view="ligand", conc=False, time=True,
               force=False):
        """Writes one result group ("Save data"), as --export does: group
        counted from 1; layout "clamp", "biosensor" (time groups) or
        "binding" (concentration groups); view "ligand", "analyte", "both"
        or "none" with conc and time as --conc and --no-time."""
        views = {"ligand": (True, False), "analyte": (False, True), "both": (True, True),
                 "none": (False, False)}
        if view not in views:
            raise ValueError("--view takes ligand, analyte, both or none")
        if layout not in ("clamp", "biosensor", "binding"):
            raise ValueError("--layout takes clamp, biosensor or binding")
        if int(group) < 1:
            raise ValueError("--group needs a number from 1 up")
        options = _corvella.ExportOptions(int(group), layout, views[view][0], views[view][1],
                                          bool(time), bool(conc))
        problem, failure = self._session.export(os.fspath(path), options, bool(force))
        self._warn()
        if problem:
            raise ValueError(problem)
        if failure:
            raise OSError(failure)

    def report(self, path, method=True, fit=True, dmso=False, graphs=True, mono=False,
               eighty=False, independent=False, page_name=True, page_numbers=True,
               experiment=None, force=False):
        """Prints the report to a PDF file, as --report does (the print
        dialog's choices as arguments)."""
        o = _corvella.ReportOptions()
        o.path = os.fspath(path)
        o.method, o.fit, o.dmso, o.graphs = bool(method), bool(fit), bool(dmso), bool(graphs)
        o.mono, o.eighty, o.independent = bool(mono), bool(eighty), bool(independent)
        o.no_name, o.no_numbers = not page_name, not page_numbers
        if experiment is not None:
            o.experiment_given, o.experiment = True, str(experiment)
        why = self._session.report(o, bool(force))
        self._warn()
        if why:
            raise OSError(why)

    # -- messages ------------------------------------------------------------

    def _warn(self):
        for caption, text, answer in self._session.take_messages():
            note = f" [answered {answer}]" if answer else ""
            _warnings.warn(f"{caption}: {text}{note}", CorvellaWarning, stacklevel=3)


# Keys whose values are nested (an interval's pair, an object of them) even
# where they are null: left out of every table, not a column of some rows.
_NESTED = {"ci95", "rmaxCi95"}


def _scalars(entry):
    return {k: v for k, v in entry.items() if not isinstance(v, (list, dict)) and k not in _NESTED}


def _flat(groups):
    # One row per flow cell and analyte: the flow cell's keys, then the
    # analyte's; a flow cell without analytes (a fit that failed) is one row.
    rows = []
    for group in groups:
        own = _scalars(group)
        analytes = group.get("analytes") or [{}]
        for analyte in analytes:
            row = dict(own)
            row.update(_scalars(analyte))
            rows.append(row)
    return _pd.DataFrame(rows)


def each_rows(file, method, sets=(), with_data=False, clear_method=False, allow_damaged=False,
              fail_on_empty=False, threads=0):
    """One file of a batch, as corvella-cli --each --method METHOD does it:
    returns (rows, log, failed), rows being the file's lines of the --each
    table (without the header), log its messages. `sets` is a sequence of
    (name, value) pairs applied after the load. threads=0 uses every core."""
    sets = [(str(n), _value_text(v)) for n, v in (sets.items() if isinstance(sets, dict) else sets)]
    return _corvella.each_rows(os.fspath(file), os.fspath(method), sets, bool(with_data),
                               bool(clear_method), bool(allow_damaged), bool(fail_on_empty),
                               int(threads))


def each_table(rows):
    """The --each table from the rows of each_rows, in the order given."""
    return EACH_HEADER + "\n" + "".join(rows)
