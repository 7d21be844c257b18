"""Calibration: fits a scenario's parameters to observed data.

Each trial runs the scenario's replicates 1..K of one base seed (common random numbers:
the same K seeds in every trial, so that trials differ by their parameters and not by
luck) and scores the replicates' mean by its mismatch with the data. Optuna's TPE sampler,
seeded from the base seed, chooses the trials. rizuze.calibrate() and the calibrate
program both run calibrate() below; the data, the ranges, the mismatch and the figures
are the module's own (rizuze._calibration).
"""

import argparse
import csv
import datetime
import fcntl
import hashlib
import io
import json
import math
import os
import signal
import sys
import time
from contextlib import redirect_stderr

if __name__ == "__main__":
    # The module's start-up line names the seed of the process's generator, which a
    # calibration never draws from: the program does not show it.
    with redirect_stderr(io.StringIO()):
        import rizuze
else:
    import rizuze
from rizuze import _calibration as _c

STUDY = "calibration"
# The files a calibration writes in its folder; --force replaces these and nothing else.
OWN_FILES = ("manifest.json", "trials.csv", "best.toml", "fit.png", "progress.png",
             "study.db", "study.db-wal", "study.db-shm")


class InputError(ValueError):
    """Input a calibration cannot run with (status 2 in the program)."""


class Stopped(Exception):
    """A stop signal arrived; the files of the trials done are written."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Picture:
    """A figure as the bytes of a PNG file; Jupyter shows it inline."""

    def __init__(self, png):
        self.png = png

    def _repr_png_(self):
        return self.png

    def save(self, path):
        if not str(path).lower().endswith(".png"):
            raise ValueError(f"{path}: a calibration figure is written as .png only")
        _write_bytes(path, self.png)


class Calibration:
    """What a calibration found: .best (the fitted values), .mismatch (the best trial's),
    .trials (a DataFrame, as trials.csv) and .figure("fit") or .figure("progress")."""

    def __init__(self, best, mismatch, trials, figures, out):
        self.best = best
        self.mismatch = mismatch
        self.trials = trials
        self._figures = figures
        self.out = out

    def figure(self, kind="fit"):
        if kind not in self._figures:
            raise ValueError(f'the kind of figure is "fit" or "progress" (got {kind!r})')
        return Picture(self._figures[kind])

    def __repr__(self):
        values = ", ".join(f"{k}={v:g}" for k, v in self.best.items())
        return f"<rizuze.Calibration: {len(self.trials)} trial(s), best {values}, " \
               f"mismatch {self.mismatch:g}>"


def _write_bytes(path, data):
    tmp = f"{path}.tmp-{os.getpid()}"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def _write_text(path, text):
    _write_bytes(path, text.encode())


def _optuna():
    try:
        import optuna
    except ImportError:
        raise InputError("calibration searches with Optuna, which is not installed: "
                         "install the Debian package python3-optuna") from None
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    return optuna


def _data_text(data):
    """The data's CSV text, the name messages give it, and its hash."""
    if hasattr(data, "to_csv"):
        text = data.to_csv(index=False)
        name = "data"
    else:
        name = os.fspath(data)
        try:
            with open(name, "rb") as f:
                raw = f.read()
        except OSError as e:
            raise InputError(f"{name}: {e.strerror}") from None
        try:
            text = raw.decode()
        except UnicodeDecodeError:
            raise InputError(f"{name}: the data is not text (UTF-8)") from None
    return text, name, hashlib.sha256(text.encode()).hexdigest()


def _whole(what, v, least):
    if isinstance(v, bool) or not isinstance(v, int):
        raise InputError(f"{what} must be a whole number (got {v!r})")
    if v < least:
        raise InputError(f"{what} must be at least {least} (got {v})")
    return v


def _fits(fit, scenario):
    if not fit:
        raise InputError("nothing to fit: give at least one KEY=LOW:HIGH")
    out = []
    if isinstance(fit, dict):
        for key, rng in fit.items():
            try:
                low, high = rng
                low, high = float(low), float(high)
            except (TypeError, ValueError):
                raise InputError(f"the range of {key} is a pair (LOW, HIGH) of numbers "
                                 f"(got {rng!r})") from None
            out.append(_c.check_fit(str(key), low, high, scenario))
    else:
        out = [_c.parse_fit(spec, scenario) for spec in fit]
    keys = [f[0] for f in out]
    for k in keys:
        if keys.count(k) > 1:
            raise InputError(f"{k} is fitted twice")
    return out


def _weights(weights, observed):
    w = {c: 1.0 for c in observed.columns}
    items = weights.items() if isinstance(weights, dict) else \
        [_c.parse_weight(s) for s in (weights or [])]
    for column, value in items:
        if column not in w:
            raise InputError(f"--weight {column}: the data has no column {column} "
                             f"(it has {', '.join(observed.columns)})")
        value = float(value)
        if not math.isfinite(value) or value < 0:
            raise InputError(f"--weight {column}: the weight must be a number from 0 "
                             f"(got {value!r})")
        w[column] = value
    return [w[c] for c in observed.columns]


def _prepare_folder(out, resume, force, manifest_of_run):
    """Makes the folder ready: refuses another calibration's folder unless resuming or
    forced, and files of ours that no calibration wrote. Returns the lock's file."""
    os.makedirs(out, exist_ok=True)
    if not os.path.isdir(out):
        raise InputError(f"{out}: not a folder")
    # The folder itself is locked, as experiments lock theirs: no file is left for it.
    lock = os.open(out, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(lock)
        raise InputError(f"{out} is in use by another calibration that runs now") from None
    manifest_path = os.path.join(out, "manifest.json")
    earlier = None
    if os.path.exists(manifest_path):
        try:
            with open(manifest_path) as f:
                earlier = json.load(f)
        except (OSError, ValueError):
            earlier = None
        if not isinstance(earlier, dict) or earlier.get("kind") != "calibration":
            os.close(lock)
            raise InputError(f"{out} holds a manifest.json that no calibration wrote: "
                             "choose another folder")
    ours = [n for n in OWN_FILES if os.path.exists(os.path.join(out, n))]
    if earlier is None:
        if resume:
            os.close(lock)
            raise InputError(f"{out} holds no calibration to resume")
        if ours:
            os.close(lock)
            raise InputError(f"{out} holds {', '.join(ours)} of no calibration: "
                             "choose another folder")
        return lock
    if resume:
        for key in ("data_sha256", "fit", "replicates", "seed", "weights"):
            if earlier.get(key) != manifest_of_run.get(key):
                os.close(lock)
                raise InputError(f"{out} holds a calibration with another {key.replace('_', ' ')}:"
                                 " --resume continues the same calibration only")
        return lock
    if not force:
        os.close(lock)
        raise InputError(f"{out} holds an earlier calibration: use --resume to continue it "
                         "or --force to replace it")
    for name in ours:
        os.unlink(os.path.join(out, name))
    kept = sorted(set(os.listdir(out)) - set(OWN_FILES))
    if kept:
        print(f"Replacing the calibration in {out}; left alone: {', '.join(kept)}", flush=True)
    return lock


def calibrate(scenario, data, fit, trials=100, replicates=5, seed=1, jobs=None, out=None, *,
              weights=None, resume=False, force=False, quiet=False):
    """Fits the parameters named in `fit` ({key: (low, high)}, or KEY=LOW:HIGH strings) to
    the observed counts in `data` (a DataFrame or a CSV file's path), searching with
    Optuna over `trials` trials of `replicates` replicates each. Returns a Calibration;
    with `out`, also writes best.toml, trials.csv, fit.png, progress.png, manifest.json
    and the study (study.db) there. Ctrl-C (or SIGTERM) stops it after writing the files of
    the trials done, and raises KeyboardInterrupt; resume=True continues it."""
    try:
        return run(scenario, data, fit, trials, replicates, seed, jobs, out, weights=weights,
                   resume=resume, force=force, quiet=quiet)
    except Stopped:
        raise KeyboardInterrupt from None


def run(scenario, data, fit, trials, replicates, seed, jobs, out, *, weights=None,
        resume=False, force=False, quiet=False, command_line=None):
    """calibrate(), with a stop raised as Stopped (the program exits with 128 + signal)."""
    trials = _whole("trials", trials, 1)
    replicates = _whole("replicates", replicates, 1)
    seed = _whole("seed", seed, 0)
    if seed >= 2**64:
        raise InputError(f"seed must be an integer from 0 to {2**64 - 1} (got {seed})")
    if jobs is not None:
        jobs = _whole("jobs", jobs, 1)
    days = _c.scenario_days(scenario)
    fits = _fits(fit, scenario)
    text, data_name, data_hash = _data_text(data)
    observed = _c.parse_observed(text, data_name, days)
    _c.check_columns(scenario, observed)
    column_weights = _weights(weights, observed)
    optuna = _optuna()

    manifest = {
        "kind": "calibration",
        "version": getattr(rizuze, "__version__", "unknown"),
        "scenario": scenario if isinstance(scenario, dict) or scenario is None
        else os.fspath(scenario),
        "data": data_name,
        "data_sha256": data_hash,
        "fit": {k: [lo, hi] for k, lo, hi, _ in fits},
        "weights": dict(zip(observed.columns, column_weights)),
        "replicates": replicates,
        "seed": seed,
        "replicate_seeds": _c.replicate_seeds(seed, replicates),
        "trials": trials,
        "command_line": command_line or ["rizuze.calibrate"],
        "started": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
    }
    lock = _prepare_folder(out, resume, force, manifest) if out is not None else None
    try:
        return _search(optuna, scenario, observed, fits, column_weights, trials, replicates,
                       seed, jobs, out, resume, quiet, manifest)
    finally:
        if lock is not None:
            os.close(lock)


def _evaluate(scenario, observed, values, weights, replicates, seed, jobs):
    """Runs one trial: the model's bands per data column and the mismatch of its mean."""
    e = rizuze.experiment(scenario, sweep={k: [v] for k, v in values.items()},
                          replicates=replicates, seed=seed, jobs=jobs, quiet=True,
                          figures=False)
    bands = [e._band(c) for c in observed.columns]
    total, terms = _c.mismatch(observed, [b[0] for b in bands], weights)
    return total, terms, bands


def _search(optuna, scenario, observed, fits, weights, wanted, replicates, seed, jobs, out,
            resume, quiet, manifest):
    storage = None
    if out is not None:
        storage = _storage(optuna, os.path.join(out, "study.db"))
    study = optuna.create_study(study_name=STUDY, storage=storage, direction="minimize",
                                load_if_exists=resume)
    # Seeded from the base seed and the trials already in the study: a resumed search does
    # not draw its first trials again.
    started = len(study.get_trials(deepcopy=False))
    study.sampler = optuna.samplers.TPESampler(seed=(seed + 7919 * started) % 2**32)
    stop = {"signum": None}

    def on_stop(signum, frame):
        stop["signum"] = signum

    previous = {s: signal.signal(s, on_stop) for s in (signal.SIGINT, signal.SIGTERM)} \
        if _main_thread() else {}
    earlier = _complete(study, optuna)
    done = len(earlier)
    best = min(((t.value, t.number) for t in earlier), default=None)
    best_bands = None
    try:
        while done < wanted:
            if stop["signum"] is not None:
                raise Stopped(stop["signum"])
            trial = study.ask()
            values = {}
            for key, low, high, whole in fits:
                values[key] = trial.suggest_int(key, math.ceil(low), math.floor(high)) if whole \
                    else trial.suggest_float(key, low, high)
            started = time.monotonic()
            try:
                total, terms, bands = _evaluate(scenario, observed, values, weights,
                                                replicates, seed, jobs)
            except KeyboardInterrupt:
                study.tell(trial, state=optuna.trial.TrialState.FAIL)
                raise Stopped(stop["signum"] or signal.SIGINT) from None
            except BaseException:
                study.tell(trial, state=optuna.trial.TrialState.FAIL)
                raise
            trial.set_user_attr("result", {"terms": terms,
                                           "seconds": time.monotonic() - started})
            study.tell(trial, total)
            done += 1
            if best is None or (total, trial.number) < best:
                best = (total, trial.number)
                best_bands = (trial.number, bands)
            if not quiet:
                shown = ", ".join(f"{k}={v:.6g}" for k, v in values.items())
                print(f"Trial {done}/{wanted}: {shown}: mismatch {total:.6g} "
                      f"(best {best[0]:.6g}, trial {best[1]})", flush=True)
    except Stopped as s:
        if not quiet:
            print(f"Stopped by {s.args[0]}: writing the {len(_complete(study, optuna))} "
                  "trial(s) done.", flush=True)
        _finish(optuna, study, scenario, observed, fits, weights, replicates, seed, jobs, out,
                manifest, best_bands, s.args[0])
        raise
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)
    return _finish(optuna, study, scenario, observed, fits, weights, replicates, seed, jobs,
                   out, manifest, best_bands, None)


def _storage(optuna, path):
    """The study's SQLite file, on one connection kept open and written ahead: a commit is
    safe from a killed process without waiting for the disk. Opening, syncing and closing
    the file at every change took more time than small trials."""
    import sqlalchemy

    storage = optuna.storages.RDBStorage(
        "sqlite:///" + os.path.abspath(path),
        engine_kwargs={"poolclass": sqlalchemy.pool.StaticPool})  # one connection, kept open

    def on_connect(connection, record):
        connection.execute("PRAGMA journal_mode=WAL")
        connection.execute("PRAGMA synchronous=NORMAL")

    sqlalchemy.event.listen(storage.engine, "connect", on_connect)
    storage.engine.dispose()  # the connection made before the pragmas
    return storage


def _main_thread():
    import threading
    return threading.current_thread() is threading.main_thread()


def _complete(study, optuna):
    return sorted((t for t in study.get_trials(deepcopy=False)
                   if t.state == optuna.trial.TrialState.COMPLETE), key=lambda t: t.number)


def _trials_table(done, fits, columns):
    keys = [f[0] for f in fits]
    header = ["trial", *keys, "mismatch", *[f"mismatch_{c}" for c in columns], "seconds"]
    rows = []
    for t in done:
        result = t.user_attrs["result"]
        rows.append([t.number, *[t.params[k] for k in keys], t.value, *result["terms"],
                     result["seconds"]])
    return header, rows


def _csv_text(header, rows):
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(header)
    for r in rows:
        w.writerow([repr(v) if isinstance(v, float) else v for v in r])
    return buf.getvalue()


def _finish(optuna, study, scenario, observed, fits, weights, replicates, seed, jobs, out,
            manifest, best_bands, stopped_by):
    import pandas
    done = _complete(study, optuna)
    header, rows = _trials_table(done, fits, observed.columns)
    table = pandas.DataFrame(rows, columns=header)
    figures = {}
    best_values, best_mismatch = {}, math.nan
    if done:
        best = min(done, key=lambda t: (t.value, t.number))
        best_values = {f[0]: best.params[f[0]] for f in fits}
        best_mismatch = best.value
        if best_bands is None or best_bands[0] != best.number:
            # The best trial ran before this process: its replicates run again, with the
            # same seeds, to draw it.
            _, _, bands = _evaluate(scenario, observed, best_values, weights, replicates, seed,
                                    jobs)
        else:
            bands = best_bands[1]
        shown = ", ".join(f"{k} = {v:.6g}" for k, v in best_values.items())
        figures["fit"] = _c.fit_png(observed, bands,
                                    f"best of {len(done)} trials: {shown}; "
                                    f"mismatch {best_mismatch:.4g}")
        figures["progress"] = _c.progress_png([t.value for t in done])
    if out is not None:
        _write_text(os.path.join(out, "trials.csv"), _csv_text(header, rows))
        if done:
            comment = (f"Fitted by calibrate: the best of {len(done)} trials, mismatch "
                       f"{best_mismatch!r}.\n`experiment best.toml` repeats its mean.")
            _write_text(os.path.join(out, "best.toml"),
                        _c.scenario_toml(scenario, best_values, replicates, seed, comment))
            _write_bytes(os.path.join(out, "fit.png"), figures["fit"])
            _write_bytes(os.path.join(out, "progress.png"), figures["progress"])
        m = dict(manifest)
        m["ended"] = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
        m["trials_done"] = len(done)
        m["complete"] = len(done) >= manifest["trials"]
        if stopped_by:
            m["stopped_by"] = stopped_by
        m["best"] = {"values": best_values, "mismatch": best_mismatch if done else None,
                     "trial": min(done, key=lambda t: (t.value, t.number)).number
                     if done else None}
        _write_text(os.path.join(out, "manifest.json"), json.dumps(m, indent=2) + "\n")
    return Calibration(best_values, best_mismatch, table, figures, out)


def main(argv=None):
    p = argparse.ArgumentParser(
        prog="calibrate",
        description="Fits a scenario's parameters to observed data: each trial runs K "
        "replicates with the same K seeds (those of experiment's replicates 1..K for the "
        "base seed), and scores their mean by its mismatch with the data. Optuna's TPE "
        "sampler, seeded from --seed, chooses the trials.",
        epilog="The data is a CSV file with a day column and columns named after what the "
        "model counts: healthy, latent, carrier, sick, critical, recovered, dormant, dead, "
        "infected. The mismatch sums, over the columns, W * sum |data - model mean| / "
        "max |data|. Ctrl-C or SIGTERM stops the calibration, drops the trial that was "
        "running and writes the files of those done; --resume continues it.")
    p.add_argument("scenario", metavar="SCENARIO.toml", help="the scenario to fit")
    p.add_argument("--data", required=True, metavar="FILE.csv", help="the observed counts")
    p.add_argument("--fit", action="append", required=True, metavar="KEY=LOW:HIGH",
                   help="a parameter to fit and its range (repeatable)")
    p.add_argument("--trials", type=int, default=100, metavar="N",
                   help="trials in all, counting those of a resumed calibration (default 100)")
    p.add_argument("--replicates", type=int, default=5, metavar="K",
                   help="replicates of each trial (default 5)")
    p.add_argument("--seed", type=int, default=None, metavar="S",
                   help="base seed of the replicates and of the sampler (default: "
                   "RIZUZE_SEED, else 1)")
    p.add_argument("--jobs", type=int, default=None, metavar="N",
                   help="worker processes for a trial's replicates (default: the cores)")
    p.add_argument("--weight", action="append", default=[], metavar="COLUMN=W",
                   help="a column's weight in the mismatch (default 1; repeatable)")
    p.add_argument("--out", default="calibration", metavar="DIR",
                   help="folder of the results (default calibration)")
    p.add_argument("--resume", action="store_true", help="continue the calibration in DIR")
    p.add_argument("--force", action="store_true",
                   help="replace an earlier calibration in DIR")
    p.add_argument("--quiet", action="store_true", help="show no progress")
    args = p.parse_args(argv)
    seed = args.seed
    if seed is None:
        env = os.environ.get("RIZUZE_SEED")
        seed = 1
        if env is not None:
            if not env.isdigit() or int(env) >= 2**64:
                return _fail(f"RIZUZE_SEED={env}: the seed must be an integer from 0 to "
                             f"{2**64 - 1}", 2)
            seed = int(env)
    try:
        c = run(args.scenario, args.data, args.fit, trials=args.trials,
                      replicates=args.replicates, seed=seed, jobs=args.jobs, out=args.out,
                      weights=args.weight, resume=args.resume, force=args.force,
                      quiet=args.quiet, command_line=["calibrate", *(argv or sys.argv[1:])])
    except Stopped as s:
        return 128 + s.signum
    except ValueError as e:
        return _fail(str(e), 2)
    except OSError as e:
        return _fail(f"{e.filename + ': ' if e.filename else ''}{e.strerror or e}", 1)
    if not args.quiet:
        shown = ", ".join(f"{k} = {v:.6g}" for k, v in c.best.items())
        print(f"Best: {shown} (mismatch {c.mismatch:.6g}). The files are in {args.out}/: "
              "best.toml, trials.csv, fit.png, progress.png, manifest.json.", flush=True)
    return 0


def _fail(message, status):
    sys.stdout.flush()
    print(f"calibrate: {message}", file=sys.stderr, flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
