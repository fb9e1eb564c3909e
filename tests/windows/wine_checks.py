#!/usr/bin/env python3
"""The Windows edition under Wine, in a private Xvfb, as a user would meet it.

    wine_checks.py <scenario>

Scenarios: prefix, unit, missing-runtime, runtime-found, standin-app, standin-app-150.

The cross build (ZEMTORA_WINDOWS_BUILD_DIR) holds zemtora.exe, the Windows test programs and the
Wine prefix (wine-prefix/), so nothing is written outside the build trees; screenshots go to
<cross build>/artefacts. Without a cross build a scenario exits with 77 (skipped), unless
ZEMTORA_REQUIRE_WINDOWS=1. PE_INSPECT names the host's pe_inspect, SOURCE_DIR the repository.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zemtora_checks import PrivateDisplay, check, failures, wine_environment  # noqa: E402

SKIP = 77
BUILD = os.environ.get("ZEMTORA_WINDOWS_BUILD_DIR", "")
SOURCE = os.environ.get("SOURCE_DIR", "")
PREFIX = os.path.join(BUILD, "wine-prefix")
ARTEFACTS = os.path.join(BUILD, "artefacts")
ZEMTORA = os.path.join(BUILD, "shell", "zemtora.exe")
PROGRAMS = os.path.join(BUILD, "tests", "windows", "programs")
WEBVIEW2_CLIENT_KEY = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Where the runtime's documented detection looks: per user, and the machine's 32-bit view.
WEBVIEW2_KEYS = ("HKCU\\" + WEBVIEW2_CLIENT_KEY, "HKLM\\Software\\Wow6432Node\\" + WEBVIEW2_CLIENT_KEY[len("Software\\"):])
DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_TEXT = (
    "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
    f'<a href="{DOWNLOAD_URL}">{DOWNLOAD_URL}</a>\n\n'
    "You may have it installed on another user account, but it is not available for this one."
)
DEFAULT_BROWSER_ARGS = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"

def wine_env(display):
    """Wine in the build tree: HOME inside the build (see wine_environment)."""
    return wine_environment(PREFIX, os.path.join(BUILD, "wine-home"), display)


def wine(args, display, timeout=120, check=False):
    """Runs a Windows program to its end; its output goes through files, not pipes, because
    Wine's helper processes (wineserver, the desktop) inherit and keep a pipe open."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        result = subprocess.run(["wine", *args], env=wine_env(display), stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        result.stdout, result.stderr = out.read(), err.read()
    if check and result.returncode != 0:
        raise RuntimeError(f"wine {' '.join(args)}: exit {result.returncode}: {result.stderr}")
    return result


def end_wine(display):
    """Lets the prefix's wineserver end on its own, which writes the registry back to the prefix;
    kills it if it lingers."""
    try:
        subprocess.run(["wineserver", "-w"], env=wine_env(display), stderr=subprocess.DEVNULL, timeout=60)
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"], env=wine_env(display), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_env(display), stderr=subprocess.DEVNULL)


def set_registry(display, key, name, kind, value):
    wine(["reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], display, check=True)


def delete_registry_key(display, key):
    wine(["reg", "delete", key, "/f"], display)


def list_windows(display):
    out = wine([os.path.join(PROGRAMS, "window_lister.exe")], display, timeout=60)
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


def wait_for_window(display, title, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = list_windows(display)
        if any(w["title"] == title and w["visible"] for w in windows):
            return windows
        time.sleep(0.5)
    return None


def x_window(display, title):
    out = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
        env={**os.environ, "DISPLAY": display},
        capture_output=True,
        text=True,
    )
    ids = out.stdout.split()
    return ids[0] if ids else None


def x_geometry(display, window):
    out = subprocess.run(["xwininfo", "-id", window], env={**os.environ, "DISPLAY": display}, capture_output=True, text=True)
    facts = {}
    for line in out.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        facts[key] = value.strip()
    return int(facts["Absolute upper-left X"]), int(facts["Absolute upper-left Y"])


def screenshot(display, name):
    os.makedirs(ARTEFACTS, exist_ok=True)
    path = os.path.join(ARTEFACTS, name)
    subprocess.run(["import", "-display", display, "-window", "root", path], check=True)
    return path


def title_bar_icon_score(shot, x, y, raster, swap=False):
    """How far the best 16x16 spot near a window's top-left corner is from the 32x32 raster drawn
    at title-bar size (average difference per channel, 0-255). Wine draws the small icon there."""
    size = 48
    raw = subprocess.run(
        ["convert-im6.q16", shot, "-crop", f"{size}x{size}+{x}+{y}", "+repage", "rgb:-"], capture_output=True, check=True
    ).stdout

    def pixel(px, py):
        at = (py * size + px) * 3
        return raw[at : at + 3]

    background = Counter(bytes(pixel(px, py)) for py in range(2, 22) for px in range(size)).most_common(1)[0][0]

    def over_background(i, j):
        at = (j * 32 + i) * 4
        r, g, b, a = raster[at : at + 4]
        if swap:
            r, b = b, r
        return [(c * a + bg * (255 - a)) / 255 for c, bg in zip((r, g, b), background)]

    # Two ways a 32x32 icon shrinks to 16x16: averaging 2x2 blocks, or taking every other pixel.
    averaged = [
        [[sum(over_background(2 * i + di, 2 * j + dj)[k] for di in (0, 1) for dj in (0, 1)) / 4 for k in range(3)] for i in range(16)]
        for j in range(16)
    ]
    sampled = [[over_background(2 * i, 2 * j) for i in range(16)] for j in range(16)]
    best = 255.0
    for expected in (averaged, sampled):
        for oy in range(size - 16):
            for ox in range(size - 16):
                total = 0.0
                for j in range(16):
                    for i in range(16):
                        p = pixel(ox + i, oy + j)
                        e = expected[j][i]
                        total += abs(p[0] - e[0]) + abs(p[1] - e[1]) + abs(p[2] - e[2])
                best = min(best, total / (16 * 16 * 3))
    return best


def icon_raster():
    path = os.path.join(BUILD, "artefacts", "rt_icon_1.rgba")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([os.environ["PE_INSPECT"], ZEMTORA, "--icon-rgba", "1", path], check=True)
    with open(path, "rb") as f:
        return f.read()


# Scenarios ---------------------------------------------------------------------------------------


def scenario_prefix(display):
    """A Wine prefix inside the cross build, with Wine drawing its own window frames (Xvfb has no
    window manager)."""
    if not os.path.exists(os.path.join(PREFIX, "system.reg")):
        wine(["wineboot", "--init"], display, timeout=300)
    set_registry(display, r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")
    set_registry(display, r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", "96")
    end_wine(display)
    # The wineserver writes the registry back when it ends, which can come a little after
    # `wineserver -w` returns on a busy machine.
    saved = False
    deadline = time.monotonic() + 30
    while not saved and time.monotonic() < deadline:
        with open(os.path.join(PREFIX, "user.reg"), encoding="utf-8", errors="replace") as f:
            saved = '"Managed"="N"' in f.read()
        if not saved:
            time.sleep(0.25)
    check(saved, "Wine prefix ready in " + PREFIX)


def scenario_unit(display):
    out = wine([os.path.join(PROGRAMS, "win32_unit_tests.exe")], display)
    sys.stdout.write(out.stdout)
    check(out.returncode == 0, f"Win32 unit tests exit 0 (got {out.returncode})")


def scenario_missing_runtime(display):
    """No WebView2 runtime in the prefix: the main window opens, the task dialog tells the user,
    Return dismisses it (Escape cannot: Wine 8.0's task dialog ignores it, unlike Windows), and the
    process ends with 101 and the window-creation report."""
    for key in WEBVIEW2_KEYS:
        delete_registry_key(display, key)
    os.makedirs(ARTEFACTS, exist_ok=True)
    stdout_path = os.path.join(ARTEFACTS, "missing-runtime.stdout")
    stderr_path = os.path.join(ARTEFACTS, "missing-runtime.stderr")
    with open(stdout_path, "w") as stdout, open(stderr_path, "w") as stderr:
        program = subprocess.Popen(["wine", ZEMTORA], env=wine_env(display), stdout=stdout, stderr=stderr)
    try:
        windows = wait_for_window(display, "Error")
        if not check(windows is not None, "the missing-runtime dialog appears"):
            return
        dialog = next(w for w in windows if w["title"] == "Error" and w["visible"])
        main = [w for w in windows if w["title"] == "Zemtora"]
        check(dialog["class"] == "#32770", "the dialog is a system dialog (#32770)")
        texts = [c["text"] for c in dialog["controls"]]
        check(DIALOG_TEXT in texts, "the dialog shows the exact text with the download link: " + json.dumps(texts))
        buttons = [c["text"] for c in dialog["controls"] if c["class"] == "Button"]
        check(buttons == ["OK"], "one OK button: " + json.dumps(buttons))
        check(len(main) == 1 and main[0]["visible"] and main[0]["pid"] == dialog["pid"], "the main window is open")
        if main:
            check(main[0]["client"] == [1280, 800], f"inner size 1280 x 800 at 100 % (got {main[0]['client']})")
        own = [w for w in windows if w["pid"] == dialog["pid"] and w["visible"]]
        check(sorted(w["title"] for w in own) == ["Error", "Zemtora"], "no other window: " + json.dumps([w["title"] for w in own]))
        check(not any(w["class"] == "ConsoleWindowClass" for w in windows), "no console window")

        shot = screenshot(display, "missing-runtime-dialog.png")
        print("screenshot: " + shot)
        main_x = x_window(display, "Zemtora")
        if check(main_x is not None, "the main window is on the X display"):
            x, y = x_geometry(display, main_x)
            raster = icon_raster()
            ours = title_bar_icon_score(shot, x, y, raster)
            swapped = title_bar_icon_score(shot, x, y, raster, swap=True)
            check(ours < 20 and swapped > ours + 15, f"the title-bar icon is the 32 x 32 artwork (difference {ours:.1f}, red/blue swapped {swapped:.1f})")

        # Return on the focused dialog, as a user would; tried again if the key went astray.
        code = None
        for _ in range(3):
            dialog_x = x_window(display, "Error")
            if dialog_x is not None:
                subprocess.run(["xdotool", "windowfocus", "--sync", dialog_x], env={**os.environ, "DISPLAY": display})
                subprocess.run(["xdotool", "key", "Return"], env={**os.environ, "DISPLAY": display})
            try:
                code = program.wait(timeout=10)
                break
            except subprocess.TimeoutExpired:
                continue
        with open(stdout_path) as f:
            out = f.read()
        check(code == 101, f"exit code 101 after the dialog (got {code})")
        check(out == "", "nothing on standard output")
        with open(stderr_path) as f:
            report = f.read()
        check(
            "Failed to setup app: cannot create the web view of window `main`: the WebView2 runtime is not installed for this user"
            in report,
            "the fatal report says why: " + report.strip(),
        )
    finally:
        if program.poll() is None:
            program.kill()


def scenario_runtime_found(display):
    """A runtime registered where the runtime's documented detection looks (per user, and in the
    machine's 32-bit view): no dialog, and a plain report that this build has no WebView2 binding."""
    for hive_key in WEBVIEW2_KEYS:
        set_registry(display, hive_key, "pv", "REG_SZ", "120.0.2210.91")
        try:
            out = wine([ZEMTORA], display, timeout=60)
            check(out.returncode == 101, f"{hive_key.split(chr(92))[0]}: exit code 101 (got {out.returncode})")
            check("carries no WebView2 binding" in out.stderr and "120.0.2210.91" in out.stderr,
                  "the report names the missing binding and the runtime found: " + out.stderr.strip())
            check("not installed" not in out.stderr, "no false 'runtime missing'")
        except subprocess.TimeoutExpired:
            check(False, "ends on its own (a dialog would block it)")
        finally:
            delete_registry_key(display, hive_key)


def scenario_standin_app(display, dpi):
    """The Windows test application: Zemtora's run operation on the stand-in engine."""
    scale = dpi / 96
    set_registry(display, r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", str(dpi))
    try:
        page = "Z:" + os.path.join(SOURCE, "src", "index.html").replace("/", "\\")
        out = wine([os.path.join(PROGRAMS, "standin_app.exe"), page], display)
    finally:
        set_registry(display, r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", "96")
    check(out.returncode == 0, f"closing the window ends the process with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(out.stderr == "", "nothing on standard error")
    try:
        facts = json.loads(out.stdout)
    except json.JSONDecodeError:
        check(False, "the application reports what it saw: " + out.stdout)
        return
    window = facts["window"]
    check(window["title"] == "Zemtora" and window["visible"], "the main window is visible, titled Zemtora")
    check(window["dpi"] == dpi, f"the window runs at {dpi} DPI (got {window['dpi']})")
    want = [round(1280 * scale), round(800 * scale)]
    check(window["client"] == want, f"inner size {want} (got {window['client']})")
    want_min = [round(900 * scale), round(600 * scale)]
    check(facts["after_shrink"] == want_min, f"shrinking stops at {want_min} (got {facts['after_shrink']})")
    check(window["small_icon"] == [32, 32] and window["small_icon_is_raster"], "the small icon is the 32 x 32 raster")
    check(not window["big_icon"], "the large icon stays unset")
    check(not facts["console_window"], "no console window")

    check(facts["data_directory"].endswith("\\AppData\\Local\\com.zemtora.desktop"),
          "profile in LocalAppData\\com.zemtora.desktop: " + facts["data_directory"])
    check(facts["browser_args"] == DEFAULT_BROWSER_ARGS, "the engine's default arguments")
    start = facts["start"]
    check(start["url"] == "https://app.zemtora.com/" and not start["local"], "the window opens the hosted address")
    check(facts["page_scripts"] >= 1 and start["scripts"] == 1 + facts["page_scripts"],
          f"the bridge and the {facts['page_scripts']} page scripts (the opener's among them) are injected")

    check(facts["origin"] == "http://app.localhost", "the local origin is http://app.localhost")
    for name in ("local_page", "deep_path"):
        doc = facts[name]
        check(doc["status"] == 200 and doc["content_type"] == "text/html" and doc["body_is_page"] and not doc["has_csp"],
              f"{doc['url']} answers with the placeholder page, text/html, no policy header")

    def one_answer(name, ok, value):
        answers = facts[name]
        check(len(answers) == 1 and answers[0]["ok"] == ok and answers[0]["value"] == value,
              f"{name}: exactly one answer {ok} {value!r} (got {answers})")

    greet = facts["local_greet"]
    check(len(greet) == 1 and greet[0]["ok"] and greet[0]["id"] == 7 and "Wine" in greet[0]["value"],
          f"greet from the local origin gets its one reply (got {greet})")
    one_answer("local_unknown", False, "Command no_such_command not found")
    one_answer("window_title", True, "Zemtora")
    one_answer("window_inner_size", True, {"width": want_min[0], "height": want_min[1]})  # after the shrink
    one_answer("window_labels", True, ["main"])
    one_answer("remote_greet", False, "Command greet not allowed by ACL")
    listen = facts["listen"]
    check(len(listen) == 1 and listen[0]["ok"], f"the page listens to an event (got {listen})")
    one_answer("emit", True, None)
    delivered = facts["delivered"]
    check(len(delivered) == 1 and delivered[0]["event"] == "ping" and delivered[0]["handler"] == 5
          and delivered[0]["payload"] == {"n": 1} and listen and delivered[0]["id"] == listen[0]["value"],
          f"the emitted event reaches the page's listener once (got {delivered})")
    check(facts["delivered_after_reload"] == 0, "a reloaded page no longer gets the old page's events")


SCENARIOS = {
    "prefix": (scenario_prefix, "1600x1000"),
    "unit": (scenario_unit, "1600x1000"),
    "missing-runtime": (scenario_missing_runtime, "1600x1000"),
    "runtime-found": (scenario_runtime_found, "1600x1000"),
    "standin-app": (lambda display: scenario_standin_app(display, 96), "1600x1000"),
    # 150 %: the screen must hold 1920 x 1200 plus the frame.
    "standin-app-150": (lambda display: scenario_standin_app(display, 144), "2560x1600"),
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in SCENARIOS:
        print("usage: wine_checks.py " + "|".join(SCENARIOS), file=sys.stderr)
        return 2
    required = os.environ.get("ZEMTORA_REQUIRE_WINDOWS") == "1"
    if not os.path.exists(ZEMTORA) or not os.path.isdir(PROGRAMS):
        print(f"no cross build in {BUILD!r} (run scripts/test-windows)")
        return 1 if required else SKIP
    if shutil.which("wine") is None or shutil.which("Xvfb") is None:
        print("wine or Xvfb is missing (run scripts/bootstrap)")
        return 1 if required else SKIP
    run, size = SCENARIOS[sys.argv[1]]
    display = PrivateDisplay(size)
    try:
        run(display.name)
    finally:
        end_wine(display.name)
        display.close()
    print(f"{sys.argv[1]}: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
