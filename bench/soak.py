#!/usr/bin/python3
"""The soak run (`make soak`): the app as it spends a working day, watched for
memory that does not level off.

Run by scripts/soak inside `dbus-run-session -- xvfb-run`, against the app
scripts/bench builds (automation on, Revlyst on loopback):

    soak.py --build build-bench --revlyst-port 47931 --tls build-bench/test-ca [--minutes 60]

Five startups are refreshed every 5 seconds, the popover is shown and hidden
every minute and Preferences opened and closed every 5 minutes, while the
memory of the app and its WebKit processes (PSS, and private dirty memory,
which unlike PSS does not move as other programs map the same libraries) is
sampled every 10 seconds. Afterwards it prints the slopes over the last half
of the run (the last 30 minutes of an hour) in MiB per hour and every step up
of private dirty memory that did not come back, and writes the samples as CSV and a plot as PNG (bench/soak.csv,
bench/soak.png). Figures, not pass/fail: the goal is a slope of at most
0.5 MiB per hour and no step that stays.

Preferences' page is held for a minute after each close, a bump of a MiB or two
that comes every cycle at the same point: a straight line through every
sample tilts with where those bumps fall in the judged half. A level line
with a bump of 1.7 MiB for 80 s after every open comes out between -0.66 and
+0.66 MiB/h by where the opens fall, +0.24 MiB/h with this run's timing. So
the slope of each whole Preferences cycle's mean, which weighs every bump
alike, is printed beside it as the trend without that tilt."""
import argparse
import csv
import json
import math
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "app"))
import driver  # noqa: E402 - the app driver the app tests use, found through the path above
from driver import POPOVER, PREFERENCES, evaluate  # noqa: E402

API_KEY = "rvl_soak_key"
STARTUPS = 5
SLOPE_GOAL_MIB_PER_HOUR = 0.5
# A step is a rise of at least this much from one sample to the next (the page's
# collector moves PSS by a few MiB either way); it has come back once a later
# sample is within the same margin of the level before it.
STEP_MIB = 6.0


def lasting_steps(samples):
    """Rises of at least STEP_MIB between two samples, five minutes or more before the end, after
    which no later sample came back within STEP_MIB of the level before the rise:
    [(seconds, before MiB, after MiB)]."""
    found = []
    # A rise in the last five minutes has had no time to come back: it is not judged.
    judged = [i for i in range(1, len(samples)) if samples[-1][0] - samples[i][0] >= 300]
    for i in judged:
        before = statistics.median(m for _, m in samples[max(0, i - 3):i])
        # The rise itself, not a sample after it that still sits above the level before.
        if samples[i][1] - before < STEP_MIB or samples[i][1] - samples[i - 1][1] < STEP_MIB / 2:
            continue
        if not any(m <= before + STEP_MIB for _, m in samples[i + 1:]):
            found.append((samples[i][0], before, samples[i][1]))
    return found


def cycle_means(samples, first, period):
    """The (mean time, mean value) of every whole cycle of `period` seconds starting at
    `first` + k * `period` among (seconds, MiB) samples: the ones a cut-off cycle at
    either end would tilt are left out."""
    cycles = {}
    for t, value in samples:
        if t >= first:
            cycles.setdefault(int((t - first) // period), []).append((t, value))
    end = samples[-1][0] if samples else 0
    whole = [points for k, points in sorted(cycles.items())
             if first + k * period >= samples[0][0] and first + (k + 1) * period <= end]
    return [(statistics.fmean(t for t, _ in points), statistics.fmean(v for _, v in points)) for points in whole]


def prepare(binary, env, record, slugs):
    """The state the day starts from: the startups and the API key, set once, then a fresh start."""
    app = driver.App(env, record, binary, output=subprocess.DEVNULL)
    answer = evaluate(POPOVER, f"""
        localStorage.setItem("vantly_startups", {json.dumps(json.dumps(slugs))});
        await window.__vantly.invoke("store_secure_api_key", {{apiKey: "{API_KEY}", scope: null}});
        return "stored";""")
    if answer != "stored":
        raise SystemExit(f"soak: the API key could not be stored ({answer})")
    app.quit()


def cards_shown():
    return evaluate(POPOVER, "return document.querySelectorAll('.popover-startup-card').length")


def toggle_popover(app):
    """A left click shows the popover; a second one a moment later hides it again."""
    driver.activate(app.item)
    shown = driver.eventually(lambda: "Vantly" in app.windows(), 10, 0.2)
    time.sleep(2)
    driver.activate(app.item)
    driver.eventually(lambda: "Vantly" not in app.windows(), 10, 0.2)
    return bool(shown)


def open_and_close_preferences(app):
    evaluate(POPOVER, 'await window.__vantly.invoke("open_preferences"); return true;')
    driver.wait_for(lambda: evaluate(PREFERENCES, "return document.readyState === 'complete' && "
                                                  "!!document.querySelector('.prefs-sidebar')"), "Preferences", 30)
    time.sleep(3)
    # What its own close control does: it hides the window, whose page is let go a minute later.
    evaluate(PREFERENCES, 'window.__vantly.invoke("plugin:window|hide"); return true;')
    driver.wait_for(lambda: "Vantly Settings" not in app.windows(), "Preferences to close", 10)


# Whose memory it is: the app's own process and WebKit's, by their command names.
PROCESSES = (("app", "vantly"), ("web", "WebKitWebProces"), ("network", "WebKitNetworkPr"))


def dirty_by_process(pids):
    """Private dirty MiB of the app's process, its web process(es) and its network process."""
    memory = driver.memory_by_process(pids)
    return {name: memory.get(command, {}).get("dirty_kib", 0) / 1024 for name, command in PROCESSES}


def plot(samples, events, path, title):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("soak: matplotlib is missing (Debian python3-matplotlib): no plot", flush=True)
        return False
    minutes = [t / 60 for t, *_ in samples]
    figure, axes = plt.subplots(figsize=(10, 5), dpi=100)
    axes.plot(minutes, [pss for _, pss, *_ in samples], label="PSS (app + WebKit)", color="tab:blue")
    axes.plot(minutes, [private for _, _, private, _ in samples], label="private dirty", color="tab:orange")
    for (name, _), colour in zip(PROCESSES, ("tab:green", "tab:red", "tab:purple")):
        axes.plot(minutes, [by[name] for *_, by in samples], label=f"private dirty, {name}", color=colour,
                  linewidth=0.8)
    for t, what in events:
        if what == "preferences":
            axes.axvline(t / 60, color="grey", alpha=0.25, linewidth=1)
    axes.set_xlabel("minutes")
    axes.set_ylabel("MiB")
    axes.set_title(title, fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(loc="lower right")
    figure.tight_layout()
    figure.savefig(path)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--refresh-seconds", type=float, default=5)
    parser.add_argument("--sample-seconds", type=float, default=10)
    parser.add_argument("--popover-seconds", type=float, default=60)
    parser.add_argument("--preferences-seconds", type=float, default=300)
    parser.add_argument("--app", help="the app to run (default: vantly in the build folder)")
    parser.add_argument("--revlyst-port", type=int, required=True)
    parser.add_argument("--tls", required=True, help="folder with the test CA's ca.pem, server.pem and server.key")
    parser.add_argument("--out", default=HERE, help="folder for soak.csv and soak.png")
    options = parser.parse_args()
    binary = os.path.abspath(options.app or os.path.join(options.build, "vantly"))

    home, env = driver.temporary_home("vantly-soak-", runtime=True)
    record = os.path.join(home, "items")
    open(record, "w").close()
    slugs = [f"bench-{i + 1}" for i in range(STARTUPS)]
    fixtures = os.path.join(home, "fixtures")
    os.makedirs(fixtures)
    sample = json.load(open(os.path.join(REPO, "tests/fixtures/fake-revlyst/startups/quill-ai.json")))
    for slug in slugs:
        sample["data"]["slug"] = slug
        with open(os.path.join(fixtures, f"{slug}.json"), "w") as out:
            json.dump(sample, out)

    helpers = []
    app = None
    samples, events = [], []
    try:
        helpers.append(driver.start_keyring(env, "soak"))
        revlyst = driver.Revlyst(f"https://localhost:{options.revlyst_port}", options.tls)
        helpers.append(revlyst.start(API_KEY, fixtures))
        helpers.append(driver.start_watcher(record))
        prepare(binary, env, record, slugs)
        app = driver.App(env, record, binary, output=subprocess.DEVNULL)
        toggle_popover(app)
        driver.wait_for(lambda: cards_shown() == STARTUPS, "the five cards", 60)
        print(f"== soak: {STARTUPS} startups refreshed every {options.refresh_seconds:g} s for "
              f"{options.minutes:g} min; popover every {options.popover_seconds:g} s, Preferences every "
              f"{options.preferences_seconds:g} s; memory every {options.sample_seconds:g} s", flush=True)
        started = time.monotonic()
        due = {"refresh": 0.0, "sample": 0.0, "popover": options.popover_seconds,
               "preferences": options.preferences_seconds / 2}
        requests_seen = 0
        while (now := time.monotonic() - started) < options.minutes * 60:
            app.running()
            if now >= due["sample"]:
                pids = driver.process_tree(app.process.pid)
                found = driver.memory_kib(pids)
                pss, private = found["pss_kib"], found["dirty_kib"]
                samples.append((now, pss / 1024, private / 1024, dirty_by_process(pids)))
                due["sample"] += options.sample_seconds
                if len(samples) % 30 == 1:
                    requests_seen = len(revlyst.requests())
                    revlyst.reset()  # the server's own log would grow for an hour
                    print(f"     {now / 60:5.1f} min: {pss / 1024:6.1f} MiB PSS, {private / 1024:6.1f} MiB private dirty, "
                          f"{requests_seen} requests since the last line", flush=True)
            if now >= due["refresh"]:
                # What "Refresh all" and a changed startup list do: a forced fetch of every startup.
                evaluate(POPOVER, "await window.__vantly.invoke('plugin:event|emit', "
                                  "{event: 'startups-changed', payload: null}); return true")
                due["refresh"] += options.refresh_seconds
            if now >= due["popover"]:
                events.append((now, "popover"))
                toggle_popover(app)
                due["popover"] += options.popover_seconds
            if now >= due["preferences"]:
                events.append((now, "preferences"))
                open_and_close_preferences(app)
                due["preferences"] += options.preferences_seconds
            time.sleep(max(0.0, min(due.values()) - (time.monotonic() - started)))
        app.quit()
        app = None
    finally:
        if app:
            app.kill()
        driver.stop_all(helpers)

    os.makedirs(options.out, exist_ok=True)
    csv_path, png_path = os.path.join(options.out, "soak.csv"), os.path.join(options.out, "soak.png")
    with open(csv_path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["seconds", "pss_mib", "private_dirty_mib"] + [f"{name}_private_dirty_mib" for name, _ in PROCESSES])
        writer.writerows([f"{t:.1f}", f"{pss:.2f}", f"{private:.2f}"] + [f"{by[name]:.2f}" for name, _ in PROCESSES]
                         for t, pss, private, by in samples)
    half = options.minutes * 60 / 2
    judged = [(t, pss) for t, pss, *_ in samples if t >= half]
    judged_private = [(t, private) for t, _, private, _ in samples if t >= half]
    judged_by_process = {name: [(t, by[name]) for t, *_, by in samples if t >= half] for name, _ in PROCESSES}
    slope = driver.slope(judged, 3600)
    private_slope = driver.slope(judged_private, 3600)
    slopes_by_process = {name: driver.slope(series, 3600) for name, series in judged_by_process.items()}
    # The judged half's whole Preferences cycles, each from one open to the next.
    period = options.preferences_seconds
    first_open = period / 2
    first_cycle = first_open + max(0, math.ceil((half - first_open) / period)) * period
    cycles = cycle_means(judged_private, first_cycle, period)
    cycle_slope = driver.slope(cycles, 3600) if len(cycles) >= 2 else None
    cycle_slopes_by_process = {name: driver.slope(cycle_means(series, first_cycle, period), 3600)
                               for name, series in judged_by_process.items()}
    steps = lasting_steps([(t, private) for t, _, private, _ in samples])
    title = (f"soak, {options.minutes:g} min; slope over the last {half / 60:g} min: PSS {slope:+.2f} MiB/h, "
             f"private dirty {private_slope:+.2f} MiB/h; {len(steps)} lasting step(s) of private dirty")
    plotted = plot(samples, events, png_path, title)
    first, last = samples[0], samples[-1]
    print(f"== soak figures ({len(samples)} samples)", flush=True)
    print(f"   PSS: first {first[1]:.1f} MiB, last {last[1]:.1f} MiB, peak {max(s[1] for s in samples):.1f} MiB; "
          f"private dirty: first {first[2]:.1f} MiB, last {last[2]:.1f} MiB", flush=True)
    # PSS also moves as other programs on the machine start and stop mapping the same
    # libraries; private dirty memory is the app's own.
    print(f"   slope over the last {half / 60:g} min: PSS {slope:+.2f} MiB/h, private dirty {private_slope:+.2f} MiB/h "
          f"(goal <= {SLOPE_GOAL_MIB_PER_HOUR} MiB/h: PSS {'met' if slope <= SLOPE_GOAL_MIB_PER_HOUR else 'not met'}, "
          f"private dirty {'met' if private_slope <= SLOPE_GOAL_MIB_PER_HOUR else 'not met'})", flush=True)
    print("   private dirty by process, slope over the same time: " +
          ", ".join(f"{name} {samples[-1][3][name]:.1f} MiB ({slopes_by_process[name]:+.2f} MiB/h)"
                    for name, _ in PROCESSES), flush=True)
    if cycle_slope is not None:
        print(f"   the same over the means of its {len(cycles)} whole Preferences cycles (the held page's bumps "
              f"weighed alike): private dirty {cycle_slope:+.2f} MiB/h; " +
              ", ".join(f"{name} {cycle_slopes_by_process[name]:+.2f}" for name, _ in PROCESSES), flush=True)
    for t, before, after in steps:
        print(f"   lasting step at {t / 60:.1f} min: {before:.1f} -> {after:.1f} MiB", flush=True)
    if not steps:
        print(f"   no step of {STEP_MIB:g} MiB or more that did not come back", flush=True)
    print(f"   written: {os.path.relpath(csv_path)}" + (f", {os.path.relpath(png_path)}" if plotted else ""), flush=True)


if __name__ == "__main__":
    main()
