#!/usr/bin/python3
"""Vantly's benchmark driver: the app figures against baselines measured in
the same run, printed as a table and written to bench/results.json.

Run by scripts/bench inside `dbus-run-session -- xvfb-run`; it expects the
build folder to hold the app (built against bench/config with automation on),
the bare WebKitGTK program, and the Google Benchmark results as JSON.

    run.py --build build-bench --out bench/results.json

Figures, never pass/fail: the exit status is 0 whatever they are. A figure
that cannot be taken (for example a command the app does not have yet) is
reported as missing with the reason."""
import argparse
import ctypes
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "app"))
import driver  # noqa: E402 - the app driver the app tests use, found through the path above
from driver import POPOVER, PREFERENCES, activate, memory_kib, process_tree  # noqa: E402

API_KEY = "rvl_bench_key"
SHOWN_STARTUPS = 5
FETCH_STARTUPS = 50
FETCH_LATENCY_MS = 200
SETTLE_SECONDS = 3.0  # lets lazy start-up work finish before memory is read
# How long Preferences stays closed before its page is let go, and a margin
# for the release and the collector after it. The popover's page is let go
# after five minutes hidden; the bench's apps let it go after the same 60 s
# (what is left after the release does not depend on how long it took).
RELEASE_SECONDS = 60.0
RELEASE_MARGIN_SECONDS = 5.0
POPOVER_RELEASE_VARIABLE = "VANTLY_POPOVER_RELEASE_SECONDS"

notes = []


def note(text):
    notes.append(text)
    print(f"  note: {text}", flush=True)


def wait_for(probe, timeout=60.0, every=0.01):
    """The probe's first truthy value, or None: a figure that cannot be taken is noted, not fatal."""
    return driver.eventually(probe, timeout, every)


# --- processes -------------------------------------------------------------------------

def pss_by_process(pids):
    """{process name: PSS in KiB}, for seeing where the memory goes."""
    return {name: memory["pss_kib"] for name, memory in driver.memory_by_process(pids).items()}


def thread_counters(pids):
    """{(pid, tid): (CPU time in ns, voluntary switches, involuntary switches)} for every thread."""
    counts = {}
    for pid in pids:
        try:
            threads = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in threads:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                    ns = int(schedstat.read().split()[0])
                with open(f"/proc/{pid}/task/{tid}/status") as status:
                    fields = dict(line.split(":", 1) for line in status if "ctxt_switches" in line)
                counts[(pid, tid)] = (ns, int(fields["voluntary_ctxt_switches"]),
                                      int(fields["nonvoluntary_ctxt_switches"]))
            except (OSError, KeyError, ValueError):
                pass
    return counts


def activity(root, seconds):
    """CPU share (percent of one core), wake-ups and context switches per second of the tree over `seconds`.

    The kernel keeps these counts per thread and drops them with the thread, so
    the threads are sampled every second: a thread's count is its last sample
    less its first (zero when it began within the window). Only a thread that
    begins and ends between two samples is missed. A wake-up is a voluntary
    switch: the thread slept and something woke it."""
    start = time.monotonic()
    first = thread_counters(process_tree(root))
    last = dict(first)
    while time.monotonic() - start < seconds:
        time.sleep(min(1.0, max(0.0, seconds - (time.monotonic() - start))))
        last.update(thread_counters(process_tree(root)))
    elapsed = time.monotonic() - start
    delta = [tuple(now - then for now, then in zip(counts, first.get(thread, (0, 0, 0))))
             for thread, counts in last.items()]
    return {"cpu_percent": 100.0 * sum(d[0] for d in delta) / 1e9 / elapsed,
            "wakeups_per_s": sum(d[1] for d in delta) / elapsed,
            "switches_per_s": sum(d[1] + d[2] for d in delta) / elapsed}


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- the baseline: one WebKitGTK view, a blank page -----------------------------------------

def run_baseline(binary, env, idle_seconds=0.0):
    """The bare view: start to page loaded, memory after a settle, and with `idle_seconds`
    its CPU and wake-ups while it sits there."""
    start = time.monotonic()
    process = subprocess.Popen([binary], stdout=subprocess.PIPE, text=True, env=env)
    try:
        line = process.stdout.readline().split()
        if len(line) != 2 or line[0] != "loaded":
            raise SystemExit("the bare view did not load its page")
        loaded = int(line[1]) / 1e6 - start
        time.sleep(SETTLE_SECONDS)
        pids = process_tree(process.pid)
        found = dict(memory_kib(pids), page_loaded_s=loaded, pss_by_process=pss_by_process(pids))
        if idle_seconds:
            found["idle"] = activity(process.pid, idle_seconds)
        return found
    finally:
        stop(process)


def evaluate(label, body, timeout=30000):
    return driver.evaluate(label, body, timeout)


SECOND_SECTION = """
    const buttons = document.querySelectorAll('.prefs-section-btn');
    if (buttons.length < 2) return false;
    if (buttons[1].classList.contains('active')) return true;
    buttons[1].click();
    return false;"""
ACTIVE_SECTION = "return document.querySelector('.prefs-section-btn.active')?.textContent ?? null"
PAGE_READY = "return document.readyState === 'complete' && !!document.querySelector('#root')?.firstElementChild;"


def start_app(binary, env, record):
    """The app, timed from its start to its status item (`tray_s`), to its popover page's load
    (`loaded_s`: the view's first load finished, the event the bare view reports) and to that
    page answering as rendered (`page_s`, which adds the polling's own latency)."""
    app = driver.App(env, record, binary, output=subprocess.DEVNULL, ready=PAGE_READY, every=0.005)
    loaded = driver.loaded_at(POPOVER)
    app.loaded_s = loaded - app.started if loaded else None
    return app


class Display:
    """Just enough of Xlib to read a window's map state without a process per query."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(self.Attributes)]
        self.display = self.x.XOpenDisplay(None)

    def mapped(self, window):
        attributes = self.Attributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == 2  # IsViewable


def app_windows(pid, name, visible=False):
    out = subprocess.run(["xdotool", "search"] + (["--onlyvisible"] if visible else []) +
                         ["--pid", str(pid), "--name", f"^{name}$"], capture_output=True, text=True).stdout.split()
    return [int(w) for w in out]


def popover_state(label=POPOVER):
    return evaluate(label, """
        const list = document.querySelector('.popover-list');
        return {cards: list ? list.querySelectorAll(':scope > :not(.popover-empty):not(.popover-loading)').length : 0,
                loading: !!document.querySelector('.spinner, .animate-spin'),
                empty: document.querySelector('.popover-empty')?.textContent ?? null};""")


# --- figures -------------------------------------------------------------------------------

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratio(value, baseline):
    return value / baseline if value is not None and baseline else None


def bundle_figures(dist):
    """The interface script and style sheet, Brotli quality 11 as the asset table stores them."""
    script = """
      const z = require("zlib"), fs = require("fs"), path = require("path");
      const dir = path.join(process.argv[1], "assets"); const out = {files: {}, total_brotli: 0};
      for (const name of fs.readdirSync(dir)) {
        const bytes = fs.readFileSync(path.join(dir, name));
        const br = z.brotliCompressSync(bytes, {params: {[z.constants.BROTLI_PARAM_QUALITY]: 11,
                                                         [z.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length}});
        out.files[name] = {bytes: bytes.length, brotli: br.length}; out.total_brotli += br.length;
      }
      console.log(JSON.stringify(out));"""
    measured = json.loads(subprocess.run(["node", "-e", script, dist], capture_output=True, text=True,
                                         check=True).stdout)
    scripts = {k: v for k, v in measured["files"].items() if k.endswith(".js")}
    # The entry script is the one index.html names; chunks load on demand.
    with open(os.path.join(dist, "index.html")) as page:
        html = page.read()
    entry = next((k for k in scripts if f"/assets/{k}" in html), None)
    return {"entry_script": entry, "entry_brotli": scripts.get(entry, {}).get("brotli"),
            "scripts_brotli": sum(v["brotli"] for v in scripts.values()),
            "assets_brotli": measured["total_brotli"], "asset_count": len(measured["files"]) + 1,
            "files": measured["files"]}


def stripped_size(binary):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "vantly")
        subprocess.run(["strip", "-o", copy, binary], check=True)
        return os.path.getsize(copy)


def google_benchmarks(build):
    """Per benchmark: real time per iteration in ns and bytes/s, from the JSON written by scripts/bench."""
    found = {}
    folder = os.path.join(build, "bench-results")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name)) as results:
            for b in json.load(results).get("benchmarks", []):
                if b.get("run_type", "iteration") != "iteration":
                    continue
                scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                # CPU time: the machine is shared, and wall time would count the others' work.
                found[b["name"]] = {"ns": b["cpu_time"] * scale, "real_ns": b["real_time"] * scale,
                                    "bytes_per_second": b.get("bytes_per_second"),
                                    "items_per_second": b.get("items_per_second"), "label": b.get("label")}
    return found


def pair(found, name, baseline):
    if name not in found or baseline not in found:
        return None
    return {"ns": found[name]["ns"], "baseline_ns": found[baseline]["ns"],
            "ratio": found[name]["ns"] / found[baseline]["ns"],
            "items_per_second": found[name].get("items_per_second")}


# --- the run -------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--out", default=os.path.join(HERE, "results.json"))
    parser.add_argument("--dist", default=os.path.join(REPO, "ui", "dist"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--memory-runs", type=int, default=3, help="alternating bare and app runs of the memory figures")
    parser.add_argument("--idle-seconds", type=float, default=30.0, help="per run, hidden and with a spinner")
    parser.add_argument("--clicks", type=int, default=20)
    parser.add_argument("--app", help="the app to measure (default: vantly in the build folder)")
    parser.add_argument("--revlyst-port", type=int, required=True)
    parser.add_argument("--tls", required=True, help="folder with the test CA's server.pem and server.key")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    options.app = os.path.abspath(options.app or os.path.join(build, "vantly"))
    results = {"when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), "machine": machine(), "figures": {}}
    figures = results["figures"]

    print("== sizes", flush=True)
    bundle = bundle_figures(options.dist)
    figures["bundle"] = dict(bundle, spec_script_brotli=98 * 1024,
                             ratio=ratio(bundle["entry_brotli"], 98 * 1024))
    figures["binary"] = {"stripped_bytes": stripped_size(options.app)}

    print("== native micro-benchmarks", flush=True)
    found = google_benchmarks(build)
    figures["asset_lookup"] = pair(found, "BM_LookupInterfaceScript", "BM_PlainCopyOfInterfaceScript")
    figures["log_write"] = pair(found, "BM_WriteLogRecords", "BM_PlainWriteOfLogRecords")
    figures["log_export"] = pair(found, "BM_ExportTenMegabytesOfLogs", "BM_PlainWriteOfTenMegabytes")
    figures["micro"] = found

    home, env = driver.temporary_home("vantly-bench-")
    record = os.path.join(home, "items")
    open(record, "w").close()
    fixtures = os.path.join(home, "fixtures")
    make_fixtures(fixtures)
    helpers = []
    try:
        helpers.append(driver.start_watcher(record))
        revlyst = driver.Revlyst(f"https://localhost:{options.revlyst_port}", options.tls)
        helpers.append(revlyst.start(API_KEY, fixtures))
        start_keyring(env, helpers)
        app_figures(options, build, env, record, revlyst, figures)
    finally:
        driver.stop_all(helpers)
        shutil.rmtree(home, ignore_errors=True)

    results["notes"] = notes
    with open(options.out, "w") as out:
        json.dump(results, out, indent=2)
    print_table(figures)
    print(f"\nwritten: {os.path.relpath(options.out)}")


def machine():
    with open("/proc/loadavg") as load:
        return {"cpus": os.cpu_count(), "load_average": load.read().split()[:3], "kernel": os.uname().release}


def make_fixtures(folder):
    """FETCH_STARTUPS startups, bench-1 ... bench-N, from the fake server's samples."""
    samples_dir = os.path.join(REPO, "tests/fixtures/fake-revlyst/startups")
    samples = sorted(os.listdir(samples_dir))
    os.makedirs(folder)
    for i in range(FETCH_STARTUPS):
        with open(os.path.join(samples_dir, samples[i % len(samples)])) as sample:
            body = json.load(sample)
        if isinstance(body.get("data"), dict) and "slug" in body["data"]:
            body["data"]["slug"] = f"bench-{i + 1}"
        with open(os.path.join(folder, f"bench-{i + 1}.json"), "w") as out:
            json.dump(body, out)


def start_keyring(env, helpers):
    """A secret service for the API key, unlocked with an empty password, when one is installed."""
    if not shutil.which("gnome-keyring-daemon"):
        note("no gnome-keyring-daemon: the API key cannot be stored")
        return
    try:
        helpers.append(driver.start_keyring(env, "bench"))
    except driver.TimedOut:
        note("the secret service did not start: the API key cannot be stored")


def prepare(app):
    """The state every later start has: SHOWN_STARTUPS startups and a saved API key."""
    slugs = [f"bench-{i + 1}" for i in range(SHOWN_STARTUPS)]
    answer = evaluate(POPOVER, f"""
        localStorage.setItem("vantly_startups", {json.dumps(json.dumps(slugs))});
        try {{ await window.__vantly.invoke("store_secure_api_key", {{apiKey: "{API_KEY}", scope: null}}); }}
        catch (e) {{ return String(e && e.message || e); }}
        return "stored";""")
    if answer != "stored":
        note(f"the API key could not be stored ({answer}): no cards are shown")


def app_figures(options, build, env, record, revlyst, figures):
    binary, bare = options.app, os.path.join(build, "bench", "bare_view")
    env = dict(env, **{POPOVER_RELEASE_VARIABLE: f"{RELEASE_SECONDS:.0f}"})

    print("== start-up: the bare view and the app, interleaved", flush=True)
    run_baseline(bare, env)  # warms the session's accessibility bus and the file cache for both
    try:
        first = start_app(binary, env, record)
        prepare(first)
        first.stop()
    except driver.TimedOut as error:
        note(f"app: {error}")
        first = None
    baseline, starts = [], []
    for _ in range(options.runs):
        baseline.append(run_baseline(bare, env))
        if first:
            app = start_app(binary, env, record)
            starts.append((app.tray_s, app.loaded_s, app.page_s))
            app.stop()
    base_start = median(b["page_loaded_s"] for b in baseline)
    for index, (name, goal) in enumerate((("start_tray", "<= 1.1 x"), ("start_page", "<= 1.0 x"),
                                          ("start_page_ready", "reported"))):
        value = median(s[index] for s in starts)
        figures[name] = {"s": value, "baseline_s": base_start, "ratio": ratio(value, base_start), "goal": goal,
                         "runs": [s[index] for s in starts]}
    if not first:
        figures["baseline"] = {"page_loaded_s": base_start, "runs": baseline}
        return

    print(f"== memory and idle: the bare view and the app, interleaved, {options.memory_runs} times; each app run "
          f"waits {RELEASE_SECONDS + RELEASE_MARGIN_SECONDS:.0f} s with Preferences closed", flush=True)
    bare_runs, app_runs = [], []
    for run in range(options.memory_runs):
        bare_runs.append(run_baseline(bare, env, options.idle_seconds))
        app = start_app(binary, env, record)
        try:
            app_runs.append(memory_session(options, app))
        finally:
            app.stop()
        latest = app_runs[-1]
        print(f"     run {run + 1}: bare {bare_runs[-1]['pss_kib'] / 1024:.1f} MiB PSS; app with both windows "
              f"{latest['both']['pss_kib'] / 1024:.1f} MiB, hidden {latest['hidden']['pss_kib'] / 1024:.1f} MiB",
              flush=True)
    base = {key: median(b[key] for b in bare_runs) for key in ("pss_kib", "private_kib")}
    base_idle = {key: median(b["idle"][key] for b in bare_runs)
                 for key in ("cpu_percent", "wakeups_per_s", "switches_per_s")}
    figures["baseline"] = dict(base, page_loaded_s=base_start, idle=base_idle, idle_seconds=options.idle_seconds,
                               start_runs=baseline, memory_runs=bare_runs)
    for name, state, goal in (("memory", "both", "<= 1.2 x"), ("memory_hidden", "hidden", "<= 0.9 x")):
        value = {key: median(r[state][key] for r in app_runs) for key in ("pss_kib", "private_kib")}
        figures[name] = dict(value, baseline_pss_kib=base["pss_kib"], baseline_private_kib=base["private_kib"],
                             ratio=ratio(value["pss_kib"], base["pss_kib"]),
                             private_ratio=ratio(value["private_kib"], base["private_kib"]), goal=goal,
                             cards=median(r["cards"] for r in app_runs), runs=[r[state] for r in app_runs])
    hidden = {key: median(r["idle"][key] for r in app_runs) for key in ("cpu_percent", "wakeups_per_s", "switches_per_s")}
    figures["idle_hidden"] = dict(hidden, baseline=base_idle, seconds=options.idle_seconds,
                                  cpu_ratio=ratio(hidden["cpu_percent"], base_idle["cpu_percent"]),
                                  wakeups_ratio=ratio(hidden["wakeups_per_s"], base_idle["wakeups_per_s"]),
                                  goal="CPU <= 0.05 %, wake-ups <= 2/s", runs=[r["idle"] for r in app_runs])
    reopen = [r["reopen"] for r in app_runs]
    figures["preferences_reopen"] = {
        "frame_s": median(r.get("frame_s") for r in reopen), "released": all(r.get("released") for r in reopen),
        "goal": "< 300 ms", "runs": reopen}
    popover_reopen = [r["popover_reopen"] for r in app_runs]
    figures["popover_reopen"] = {
        "frame_s": median(r.get("frame_s") for r in popover_reopen),
        "released": all(r.get("released") for r in popover_reopen), "goal": "reported", "runs": popover_reopen}

    app = start_app(binary, env, record)
    try:
        session_figures(options, app, revlyst, figures)
    finally:
        app.stop()


def show_popover_with_cards(app, display, pid):
    activate(app.item)
    popover = wait_for(lambda: app_windows(pid, "Vantly", visible=True), timeout=10)
    cards = wait_for(lambda: (lambda s: s if not s["loading"] and (s["cards"] or s["empty"]) else None)(popover_state()),
                     timeout=30)
    return popover[0] if popover else None, (cards or {}).get("cards")


def page_answer(label, body):
    """`evaluate`, or None while the window's page is not there yet."""
    try:
        return evaluate(label, body)
    except Exception:  # noqa: BLE001 - a page being made answers nothing yet
        return None


def window_exists(window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True).returncode == 0


def preferences_mapped(display, pid):
    return any(display.mapped(w) for w in app_windows(pid, "Vantly Settings"))


# Notes in window.__benchFrame the wall-clock time in ms of the page's first frame
# after its window is next shown.
NEXT_VISIBLE_FRAME = """
    window.__benchFrame = null;
    const onVisible = () => {
      if (document.visibilityState !== "visible") return;
      document.removeEventListener("visibilitychange", onVisible);
      requestAnimationFrame(() => { window.__benchFrame = Date.now(); });
    };
    document.addEventListener("visibilitychange", onVisible);
    return true;"""

# A new page's first painted frame, as a time on the wall clock in ms: its first
# contentful paint (its load only where the engine reports no paints; a page
# loaded in a window not yet shown has not painted). Null until `%s` is there.
FIRST_FRAME_OF = """
  if (!document.querySelector("%s")) return null;
  if (!("PerformancePaintTiming" in window)) return performance.timeOrigin + performance.getEntriesByType("navigation")[0].loadEventEnd;
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  return paint ? performance.timeOrigin + paint.startTime : null;"""
FIRST_FRAME = FIRST_FRAME_OF % ".prefs-sidebar"
POPOVER_FIRST_FRAME = FIRST_FRAME_OF % ".popover-startup-name"


def memory_session(options, app):
    """One app run of the memory figures: both windows open with the cards shown, then
    Preferences closed as its close control closes it, the popover hidden, and the
    release delay passed; then the popover opened again from the tray, and Preferences
    from it."""
    display = Display()
    pid = app.process.pid
    window, cards = show_popover_with_cards(app, display, pid)
    time.sleep(SETTLE_SECONDS)
    evaluate(POPOVER, 'await window.__vantly.invoke("open_preferences"); return true;')
    wait_for(lambda: evaluate(PREFERENCES, PAGE_READY), timeout=30)
    # Where the user left Preferences: its second section. The page reports ready
    # before its Preferences view (a script of its own) is there, so the click is
    # repeated until it holds.
    wait_for(lambda: evaluate(PREFERENCES, SECOND_SECTION), timeout=10, every=0.1)
    # The window is shown once its page has loaded, a moment after the page says so.
    preferences_window = wait_for(lambda: (app_windows(pid, "Vantly Settings", visible=True) or [None])[0], timeout=10)
    time.sleep(SETTLE_SECONDS)
    both = memory_kib(process_tree(pid))
    both_by_process = pss_by_process(process_tree(pid))
    section = evaluate(PREFERENCES, ACTIVE_SECTION)
    evaluate(PREFERENCES, 'window.__vantly.invoke("plugin:window|hide"); return true;')
    wait_for(lambda: not preferences_mapped(display, pid), timeout=10)
    if window and display.mapped(window):
        activate(app.item)
        wait_for(lambda: not display.mapped(window), timeout=5)
    time.sleep(RELEASE_SECONDS + RELEASE_MARGIN_SECONDS)
    hidden = memory_kib(process_tree(pid))
    hidden_by_process = pss_by_process(process_tree(pid))
    idle = activity(pid, options.idle_seconds)
    # GTK keeps a hidden leader window of the same name: the window itself is what must be gone.
    released = bool(preferences_window) and not window_exists(preferences_window)
    popover_released = "WebKitWebProces" not in driver.process_names(process_tree(pid))

    # The popover's page made again by a click (or a kept one shown), to its first frame with the cards.
    if not popover_released:
        evaluate(POPOVER, NEXT_VISIBLE_FRAME)
    asked_popover = time.time()
    activate(app.item)
    popover_frame = wait_for(lambda: page_answer(POPOVER, POPOVER_FIRST_FRAME if popover_released
                                                 else "return window.__benchFrame;"), timeout=30, every=0.005)
    popover_cards = evaluate(POPOVER, "return document.querySelectorAll('.popover-startup-name').length;")

    # A kept page's next frame once shown again, or a new page's first.
    if not released:
        evaluate(PREFERENCES, NEXT_VISIBLE_FRAME)
    asked = time.time()
    evaluate(POPOVER, 'await window.__vantly.invoke("open_preferences"); return true;')
    frame = wait_for(lambda: evaluate(PREFERENCES, FIRST_FRAME if released else "return window.__benchFrame;"),
                     timeout=30, every=0.005)
    reopened_section = wait_for(lambda: evaluate(PREFERENCES, ACTIVE_SECTION), timeout=10, every=0.05)
    return {"cards": cards, "both": dict(both, by_process=both_by_process),
            "hidden": dict(hidden, by_process=hidden_by_process), "idle": idle,
            "reopen": {"frame_s": frame / 1000.0 - asked if frame else None, "released": released,
                       "section": section, "section_after": reopened_section},
            "popover_reopen": {"frame_s": popover_frame / 1000.0 - asked_popover if popover_frame else None,
                               "released": popover_released, "cards": popover_cards}}


def session_figures(options, app, revlyst, figures):
    display = Display()
    pid = app.process.pid

    print("== fetchAll through the bridge", flush=True)
    figures["fetch_all"] = fetch_figures(revlyst)

    window, _ = show_popover_with_cards(app, display, pid)
    print(f"== tray click to popover mapped and first frame, {options.clicks} times", flush=True)
    if window and display.mapped(window):
        activate(app.item)
        wait_for(lambda: not display.mapped(window), timeout=5)
    figures["click"] = click_figures(app, display, window, options.clicks) if window else None

    print(f"== idle: {options.idle_seconds:.0f} s shown with a spinner", flush=True)
    revlyst.program("*", delayMs=3_600_000)
    activate(app.item)
    wait_for(lambda: display.mapped(window), timeout=5)
    evaluate(POPOVER, "document.querySelector('.popover-refresh')?.click(); return true;")
    spinning = wait_for(lambda: popover_state()["loading"], timeout=10)
    if not spinning:
        note("no spinner was visible while the popover was shown")
    figures["idle_shown_spinner"] = dict(activity(pid, options.idle_seconds), seconds=options.idle_seconds)
    revlyst.reset()


def click_figures(app, display, window, clicks):
    mapped, frames = [], []
    for _ in range(clicks):
        evaluate(POPOVER, NEXT_VISIBLE_FRAME)
        time.sleep(0.2)
        wall, start = time.time(), time.monotonic()
        activate(app.item)
        if wait_for(lambda: display.mapped(window), timeout=5, every=0.0005):
            mapped.append(time.monotonic() - start)
        frame = wait_for(lambda: evaluate(POPOVER, "return window.__benchFrame;"), timeout=5, every=0.02)
        frames.append(frame / 1000.0 - wall if frame else None)
        activate(app.item)
        wait_for(lambda: not display.mapped(window), timeout=5)
        time.sleep(0.2)
    frames_taken = [f for f in frames if f is not None]
    if len(frames_taken) < len(frames):
        note(f"first frame seen after {len(frames_taken)} of {len(frames)} clicks")
    return {"mapped_median_s": median(mapped), "mapped_worst_s": max(mapped) if mapped else None,
            "frame_median_s": median(frames_taken), "frame_worst_s": max(frames_taken) if frames_taken else None,
            "mapped_runs": mapped, "frame_runs": frames}


FETCH_SCRIPT = """
  const base = __VANTLY_BASE__;
  const fetchOne = (slug) => window.__vantly.invoke("plugin:http|fetch", {
    url: `${base}/api/v1/startups/${slug}`, method: "GET",
    headers: [["Authorization", "Bearer __VANTLY_KEY__"]], bodyBase64: null});
  const timed = async (slugs) => {
    const start = performance.now();
    const answers = await Promise.all(slugs.map(fetchOne));
    if (answers.some((a) => a.status !== 200)) throw new Error("a request failed: " + answers.map((a) => a.status));
    return (performance.now() - start) / 1000;
  };
  const all = Array.from({length: __VANTLY_COUNT__}, (_, i) => `bench-${i + 1}`);
  const one = [], many = [];
  for (let round = 0; round < 3; round++) { one.push(await timed(["bench-1"])); many.push(await timed(all)); }
  return {one, many};"""


def fetch_figures(revlyst):
    """fetchStartups' requests, made the way it makes them: all at once through the page bridge."""
    revlyst.program("*", delayMs=FETCH_LATENCY_MS)
    try:
        script = (FETCH_SCRIPT.replace("__VANTLY_BASE__", json.dumps(revlyst.url))
                  .replace("__VANTLY_KEY__", API_KEY).replace("__VANTLY_COUNT__", str(FETCH_STARTUPS)))
        timings = evaluate(POPOVER, script, timeout=120000)
    except Exception as error:  # a missing command is a figure not taken, not a failed run
        note(f"fetchAll: {str(error).splitlines()[0][:200]}")
        return None
    finally:
        revlyst.reset()
    one, many = median(timings["one"]), median(timings["many"])
    return {"one_s": one, "all_s": many, "startups": FETCH_STARTUPS, "latency_ms": FETCH_LATENCY_MS,
            "ratio": ratio(many, one), "runs": timings}


# --- the table -------------------------------------------------------------------------------

def print_table(f):
    def fmt(value, unit="", digits=2):
        return "—" if value is None else f"{value:.{digits}f}{unit}"

    def mib(kib):
        return fmt(kib and kib / 1024, " MiB", 1)

    def row(name, value, baseline, ratio_value, goal):
        print(f"{name:<52} {value:>16} {baseline:>16} {fmt(ratio_value, ' x'):>9}  {goal}")

    print()
    print(f"{'Figure':<52} {'Value':>16} {'Baseline':>16} {'Ratio':>9}  Goal")
    print("-" * 118)
    base = f.get("baseline") or {}
    start_base = fmt(base.get("page_loaded_s"), " s", 3)
    row("Start to tray registered", fmt(f["start_tray"]["s"], " s", 3), start_base, f["start_tray"]["ratio"],
        f["start_tray"]["goal"])
    row("Start to popover page loaded", fmt(f["start_page"]["s"], " s", 3), start_base, f["start_page"]["ratio"],
        f["start_page"]["goal"])
    ready = f.get("start_page_ready") or {}
    row("  to its page answering as rendered, polled", fmt(ready.get("s"), " s", 3), start_base, ready.get("ratio"),
        ready.get("goal", ""))
    for key, what in (("memory", "both windows open"), ("memory_hidden", "hidden 65 s, both pages let go")):
        memory = f.get(key) or {}
        cards = memory.get("cards")
        row(f"PSS, {what}, {'?' if cards is None else f'{cards:g}'} cards", mib(memory.get("pss_kib")),
            mib(memory.get("baseline_pss_kib")), memory.get("ratio"), memory.get("goal", ""))
        row(f"  private, {what}", mib(memory.get("private_kib")), mib(memory.get("baseline_private_kib")),
            memory.get("private_ratio"), "reported")
    idle = f.get("idle_hidden") or {}
    base_idle = idle.get("baseline") or {}
    row("CPU, hidden (% of a core)", fmt(idle.get("cpu_percent"), " %", 3), fmt(base_idle.get("cpu_percent"), " %", 3),
        idle.get("cpu_ratio"), "<= 0.05 % absolute")
    row("Wake-ups/s, hidden", fmt(idle.get("wakeups_per_s"), "/s", 1), fmt(base_idle.get("wakeups_per_s"), "/s", 1),
        idle.get("wakeups_ratio"), "<= 2/s absolute")
    row("Context switches/s, hidden", fmt(idle.get("switches_per_s"), "/s", 1),
        fmt(base_idle.get("switches_per_s"), "/s", 1), ratio(idle.get("switches_per_s"), base_idle.get("switches_per_s")),
        "reported")
    spinner = f.get("idle_shown_spinner") or {}
    row("CPU, shown with a spinner", fmt(spinner.get("cpu_percent"), " %", 3), "—", None, "reported")
    reopen = f.get("preferences_reopen") or {}
    row("Preferences reopened to first frame" + ("" if reopen.get("released") else " (not released)"),
        fmt(reopen.get("frame_s") and reopen["frame_s"] * 1000, " ms", 0), "—", None, reopen.get("goal", ""))
    popover_reopen = f.get("popover_reopen") or {}
    row("Popover made again, click to first frame" + ("" if popover_reopen.get("released") else " (not released)"),
        fmt(popover_reopen.get("frame_s") and popover_reopen["frame_s"] * 1000, " ms", 0), "—", None,
        popover_reopen.get("goal", ""))
    click = f.get("click") or {}
    row("Tray click to popover mapped, median/worst",
        f"{fmt(click.get('mapped_median_s') and click['mapped_median_s'] * 1000, '', 0)}/"
        f"{fmt(click.get('mapped_worst_s') and click['mapped_worst_s'] * 1000, ' ms', 0)}", "—", None, "reported")
    row("Tray click to first frame, median/worst",
        f"{fmt(click.get('frame_median_s') and click['frame_median_s'] * 1000, '', 0)}/"
        f"{fmt(click.get('frame_worst_s') and click['frame_worst_s'] * 1000, ' ms', 0)}", "—", None, "reported")
    fetch = f.get("fetch_all") or {}
    row(f"fetchAll, {FETCH_STARTUPS} startups at {FETCH_LATENCY_MS} ms", fmt(fetch.get("all_s"), " s", 3),
        fmt(fetch.get("one_s"), " s", 3), fetch.get("ratio"), "<= 1.2 x")
    bundle = f["bundle"]
    row("Interface script, Brotli", fmt(bundle["entry_brotli"] / 1024, " KiB", 1), "98.0 KiB", bundle["ratio"],
        "<= 40 KB")
    row("All embedded assets, Brotli", fmt(bundle["assets_brotli"] / 1024, " KiB", 1), "—", None,
        f"reported ({bundle['asset_count']} files)")
    row("Stripped binary", fmt(f["binary"]["stripped_bytes"] / 1048576, " MiB", 2), "—", None, "<= 4 MB")
    for key, name in (("asset_lookup", "Asset lookup + decompression (script)"),
                      ("log_write", "Log writing"), ("log_export", "Log export, 10 MB")):
        pair_ = f.get(key)
        value = "—"
        if pair_:
            value = (f"{pair_['items_per_second']:.0f} rec/s" if key == "log_write" and pair_.get("items_per_second")
                     else fmt(pair_["ns"] / 1e6, " ms", 3))
        row(name, value, fmt(pair_ and pair_["baseline_ns"] / 1e6, " ms", 3), pair_ and pair_["ratio"],
            "reported (vs plain write/copy)")
    if notes:
        print("\nnotes:")
        for text in notes:
            print(f"  - {text}")


if __name__ == "__main__":
    main()
