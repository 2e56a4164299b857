#!/usr/bin/python3
"""Load on the real app, headless: 200 startups refreshed every minute against
the loopback fake Revlyst, which answers 5 % of requests with a 500. Run inside
`dbus-run-session -- xvfb-run`, like the app tests, whose helpers it uses.

Usage: load_test.py <vantly binary built with tests/app/test-config.json>
                    [--minutes 10] [--max-slope 10] [--startups 200] [--error-rate 0.05]

Measures the proportional set size (PSS) of the app and its WebKit processes
every few seconds and fits a line through the samples after the first
refresh; prints the slope in MiB per minute and fails when it is above
--max-slope. Also fails on an unhandled rejection or error in either page,
on a goal changed or lost, on a successful answer whose report the local
backend does not hold (it keeps the latest report of each clock hour), and on
more snapshots than hours."""
import argparse
import json
import os
import sqlite3
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "app"))
parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("--minutes", type=float, default=10)
# The page's garbage collector swings PSS by tens of MiB; a fit over ten minutes
# moves by a few MiB per minute from run to run, a leak by far more.
parser.add_argument("--max-slope", type=float, default=10.0, help="MiB per minute")
parser.add_argument("--startups", type=int, default=200)
parser.add_argument("--error-rate", type=float, default=0.05)
parser.add_argument("--sample-seconds", type=float, default=5)
options = parser.parse_args()

import driver  # noqa: E402
from driver import App, check, marked_processes, page, pss_kib, wait_for  # noqa: E402

APP_ID = driver.APP_ID
API_KEY = driver.test_api_key()
revlyst = driver.Revlyst.named_by()
SLUGS = [f"load-{i:03d}" for i in range(options.startups)]
# Goals set before the run: the first half below each startup's steady MRR (reached on the
# first refresh), the second half far above it (never reached).
GOALS = {slug: (500 if i % 2 == 0 else 10_000_000) for i, slug in enumerate(SLUGS[:20])}

WATCH_PAGE = """
if (!window.__loadFaults) {
  window.__loadFaults = [];
  window.addEventListener('unhandledrejection', (event) => window.__loadFaults.push('rejection: ' + String(event.reason)));
  window.addEventListener('error', (event) => window.__loadFaults.push('error: ' + String(event.message)));
}
return true"""


HOUR_MS = 3_600_000


def snapshot_figures(path):
    """{slug: (snapshots kept, when the newest was recorded in ms)}."""
    # A plain reader: in WAL mode it sees every committed row and never blocks the app's writer.
    database = sqlite3.connect(path, timeout=5)
    try:
        return {slug: (count, newest) for slug, count, newest in database.execute(
            "SELECT startup_slug, COUNT(*), MAX(recorded_at) FROM snapshots GROUP BY startup_slug")}
    finally:
        database.close()


def settled(probe, seconds):
    """Waits until the probe's value has not changed for this many seconds."""
    last, since = probe(), time.monotonic()
    while time.monotonic() - since < seconds:
        time.sleep(0.5)
        now = probe()
        if now != last:
            last, since = now, time.monotonic()
    return last


def account():
    identity = page("main", 'return await window.__vantly.invoke("get_identity")')
    return {"identityKey": identity["identityKey"], "email": identity["email"]}


def goals_now(who):
    goals = page("main", f'return await window.__vantly.invoke("backend_query", '
                         f'{{name: "goals.getGoals", args: {json.dumps(who)}}})')
    return {goal["startupSlug"]: goal for goal in goals}


def prepare(app, who):
    """The key in the secret store, the list, a one-minute refresh and the goals, as a user would leave them."""
    scope = f"{who['identityKey']}::{who['email'].lower()}"
    page("main", f'await window.__vantly.invoke("store_secure_api_key", '
                 f'{{apiKey: {json.dumps(API_KEY)}, scope: {json.dumps(scope)}}}); '
                 f"localStorage.setItem('vantly_startups', {json.dumps(json.dumps(SLUGS))});"
                 "localStorage.setItem('vantly_refresh_interval', '1'); return true")
    for slug, target in GOALS.items():
        page("main", f'await window.__vantly.invoke("backend_mutation", {{name: "goals.setGoal", '
                     f"args: {json.dumps(dict(who, startupSlug=slug, targetMrr=target))}}}); return true")


def main():
    home, env = driver.temporary_home("vantly-load-", runtime=True)
    mark = env["VANTLY_APP_TEST_MARK"]
    record = os.path.join(home, "items")
    open(record, "w").close()
    helpers = []
    app = None
    try:
        helpers.append(driver.start_keyring(env))
        helpers.append(revlyst.start(API_KEY))
        helpers.append(driver.start_watcher(record))

        app = App(env, record, options.binary)
        who = account()
        prepare(app, who)
        app.quit()

        revlyst("/__reset", {})
        revlyst("/__control", {"slug": "*", "generate": {"kind": "startup"}, "errorRate": options.error_rate})
        app = App(env, record, options.binary)
        started = time.monotonic()
        page("main", WATCH_PAGE)
        print(f"== load: {len(SLUGS)} startups every minute for {options.minutes:g} min, "
              f"{options.error_rate:.0%} errors", flush=True)
        # Shown once, as a user would: the first refresh runs now rather than at the first tick.
        driver.activate(app.item)
        first = wait_for(lambda: len(revlyst("/__requests")) >= len(SLUGS), "the first refresh", 120)
        check(bool(first), "the first refresh asked for every startup")
        driver.activate(app.item)
        samples = []
        next_report = 60
        while (elapsed := time.monotonic() - started) < options.minutes * 60:
            if app.process.poll() is not None:
                break
            samples.append((elapsed, pss_kib(marked_processes(mark)) / 1024))
            if elapsed >= next_report:
                print(f"     {elapsed / 60:4.1f} min: {samples[-1][1]:.1f} MiB PSS, "
                      f"{len(revlyst('/__requests'))} requests", flush=True)
                next_report += 60
            time.sleep(options.sample_seconds)
        check(app.process.poll() is None, "the app ran the whole time")
        # Counted between two refreshes: the next one starts, ends, and its snapshots land.
        database_path = f"{home}/data/{APP_ID}/backend.sqlite3"
        before = len(revlyst("/__requests"))
        wait_for(lambda: len(revlyst("/__requests")) > before, "the next refresh", 90)
        settled(lambda: len(revlyst("/__requests")), 5)
        requests = revlyst("/__requests")
        answered = {}  # slug: the times of its successful answers
        for entry in requests:
            if entry.get("status") == 200:
                answered.setdefault(entry["path"].rsplit("/", 1)[1], []).append(entry["time"])

        def unrecorded():
            """The startups whose last successful answer has no report in the store yet: {slug: (answered, newest)}."""
            kept = snapshot_figures(database_path)
            return {slug: (max(times), kept.get(slug, (0, 0))[1]) for slug, times in answered.items()
                    if kept.get(slug, (0, 0))[1] < max(times)}

        # The backend is told after the refresh ends, one startup after another.
        landed = time.monotonic()
        try:
            wait_for(lambda: not unrecorded(), "the snapshots of the last refresh", 50)
            print(f"   the last refresh's snapshots were all in {time.monotonic() - landed:.1f} s "
                  "after its requests", flush=True)
        except SystemExit as late:
            print(f"   {late}", flush=True)
        faults = page("main", "return window.__loadFaults")
        goals = goals_now(who)
        log = os.path.join(page("main", 'return await window.__vantly.invoke("get_log_dir")'), "Vantly.log")
        check(app.quit() == 0, "the app quits cleanly after the load")
        app = None

        errors = sum(1 for entry in requests if entry.get("status") == 500)
        snapshots = {slug: count for slug, (count, _) in snapshot_figures(database_path).items()}
        missing = unrecorded()
        # One per clock hour with an answer; a report written just after the hour turned may start the next.
        crowded = {slug: snapshots.get(slug, 0) for slug, times in answered.items()
                   if snapshots.get(slug, 0) > len({t // HOUR_MS for t in times}) + 1}
        cycle_start = sorted(entry["time"] for entry in requests)[-len(SLUGS)]
        database = sqlite3.connect(database_path, timeout=5)
        last_snapshot = database.execute("SELECT MAX(recorded_at) FROM snapshots").fetchone()[0] or cycle_start
        database.close()

        # The first refresh starts a cold WebKit page; growth is judged after it.
        steady = [(t, m) for t, m in samples if t >= 60] if options.minutes > 2 else samples[len(samples) // 3:]
        slope = driver.slope(steady, 60)
        print(f"== figures: {len(requests)} requests, {errors} answered 500 ({errors / max(1, len(requests)):.1%}), "
              f"{sum(len(t) for t in answered.values())} answered 200, {sum(snapshots.values())} snapshots kept", flush=True)
        if samples:
            print(f"   PSS (app + WebKit): first {samples[0][1]:.1f} MiB, last {samples[-1][1]:.1f} MiB, "
                  f"peak {max(m for _, m in samples):.1f} MiB; slope {slope:+.2f} MiB/min "
                  f"over {len(steady)} samples ({options.sample_seconds:g} s apart)", flush=True)
        print(f"   the last refresh: its last snapshot {(last_snapshot - cycle_start) / 1000:.1f} s "
              "after its first request", flush=True)
        check(slope <= options.max_slope, f"memory stays flat: {slope:+.2f} MiB/min (limit {options.max_slope:g})")
        check(faults == [], f"no unhandled rejection or error in the page ({faults[:5]})")
        check(not missing, f"every startup's last successful answer is in the store ({len(missing)} startups "
                           f"are not, answered/newest: {dict(list(missing.items())[:5])})")
        check(not crowded, f"one snapshot per startup and hour ({dict(list(crowded.items())[:5])})")
        lost = [slug for slug, target in GOALS.items() if goals.get(slug, {}).get("targetMrr") != target]
        check(not lost, f"every goal survives unchanged ({lost[:5]})")
        reached = [slug for slug, target in GOALS.items() if target < 1000 and goals.get(slug, {}).get("achievedAt")]
        check(len(reached) == sum(1 for t in GOALS.values() if t < 1000), f"the reachable goals were reached ({len(reached)})")
        unhandled = [line for line in open(log, errors="replace") if "nhandled" in line]
        check(not unhandled, f"the app log names no unhandled rejection ({unhandled[:3]})")
    finally:
        if app:
            app.kill()
        driver.stop_all(helpers)
    if driver.failures:
        print(f"{len(driver.failures)} load check(s) failed", flush=True)
        sys.exit(1)
    print("load test passed", flush=True)


if __name__ == "__main__":
    main()
