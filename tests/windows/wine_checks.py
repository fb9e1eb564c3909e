#!/usr/bin/env python3
"""The Windows edition under Wine, in a private Xvfb, as a user would meet it.

    wine_checks.py <scenario>

Scenarios: prefix, unit, missing-runtime, runtime-found, loader-missing, standin-app,
standin-app-150, engine, engine-150, engine-failures, engine-missing-asset, engine-bridge,
engine-window, engine-images, engine-menus, chromium-local, chromium-hosted, chromium-missing-asset,
chromium-opener, chromium-hosted-opener.

The engine scenarios run the real zemtora.exe with the recording test engine (a test-only
WebView2Loader.dll, tests/windows/recording_engine) beside a copy of it: the engine records what the
program asks of it and plays the events a test scripts (messages with a chosen sender, requests,
process failures, creation failures).

The chromium scenarios run the program with the Chromium test engine instead
(tests/windows/chromium_engine): the same loader's surface over a real headless Chromium on the
Linux side, so real pages run their scripts against the program's binding.

The cross build (ZEMTORA_WINDOWS_BUILD_DIR) holds zemtora.exe, the Windows test programs and the
Wine prefixes, so nothing is written outside the build trees: the prefix scenario readies
wine-prefix/, and every other scenario runs in a copy of it of its own (wine/<scenario>/), with a
wineserver and an Xvfb of its own, so that the scenarios can run side by side; screenshots go to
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
from zemtora_checks import (  # noqa: E402
    PrivateDisplay, check, copy_prefix, failures, keep_prefix, kept_prefix, restore_prefix, wine_environment)

SKIP = 77
BUILD = os.environ.get("ZEMTORA_WINDOWS_BUILD_DIR", "")
SOURCE = os.environ.get("SOURCE_DIR", "")
# The prefix the prefix scenario readies, and its HOME.
READY_PREFIX = os.path.join(BUILD, "wine-prefix")
READY_HOME = os.path.join(BUILD, "wine-home")
# The prefix and HOME this scenario runs in (see main).
PREFIX = READY_PREFIX
WINE_HOME = READY_HOME
ARTEFACTS = os.path.join(BUILD, "artefacts")
ZEMTORA = os.path.join(BUILD, "shell", "zemtora.exe")
PROGRAMS = os.path.join(BUILD, "tests", "windows", "programs")
RECORDING_ENGINE = os.path.join(BUILD, "tests", "windows", "recording_engine", "WebView2Loader.dll")
GENUINE_LOADER = os.path.join(BUILD, "shell", "WebView2Loader.dll")
REGISTERED_RUNTIME = "120.0.2210.91"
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
    """Wine in the build tree: HOME inside the build (see wine_environment). The program and the
    real loader honour the engine's own WEBVIEW2_* variables: none of the caller's reach them."""
    env = wine_environment(PREFIX, WINE_HOME, display)
    for name in [name for name in env if name.startswith("WEBVIEW2_")]:
        env.pop(name)
    return env


def wine(args, display, timeout=120, check=False, env=None):
    """Runs a Windows program to its end; its output goes through files, not pipes, because
    Wine's helper processes (wineserver, the desktop) inherit and keep a pipe open. `env` adds
    variables (a value of None removes one)."""
    environment = wine_env(display)
    for name, value in (env or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        result = subprocess.run(["wine", *args], env=environment, stdout=out, stderr=err, timeout=timeout)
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
    window manager). Booting one takes long, so a booted prefix is kept per Wine version and copied
    into the next cross build."""
    if not os.path.exists(os.path.join(PREFIX, "system.reg")):
        if restore_prefix(PREFIX, WINE_HOME):
            print("prefix copied from " + kept_prefix())
        else:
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
    if saved:
        keep_prefix(PREFIX, WINE_HOME)


def scenario_unit(display):
    out = wine([os.path.join(PROGRAMS, "win32_unit_tests.exe")], display)
    sys.stdout.write(out.stdout)
    check(out.returncode == 0, f"Win32 unit tests exit 0 (got {out.returncode})")


def scenario_missing_runtime(display):
    """No WebView2 runtime in the prefix, the genuine loader beside the program: the task dialog
    tells the user (no empty main window behind it),
    Return dismisses it (Escape cannot: Wine 8.0's task dialog ignores it, unlike Windows), and the
    process ends with 101 and the window-creation report."""
    for key in WEBVIEW2_KEYS:
        delete_registry_key(display, key)
    check(os.path.isfile(GENUINE_LOADER), "the SDK's WebView2Loader.dll is beside the program")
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
        check(not any(w["visible"] for w in main), "no empty main window behind the dialog")
        own = [w for w in windows if w["pid"] == dialog["pid"] and w["visible"]]
        check([w["title"] for w in own] == ["Error"], "no other window: " + json.dumps([w["title"] for w in own]))
        check(not any(w["class"] == "ConsoleWindowClass" for w in windows), "no console window")
        print("screenshot: " + screenshot(display, "missing-runtime-dialog.png"))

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
    machine's 32-bit view), but none really there: the genuine loader finds none, so the user gets
    the missing-runtime dialog (never a silent end), and after it the process ends with 101."""
    for hive_key in WEBVIEW2_KEYS:
        set_registry(display, hive_key, "pv", "REG_SZ", REGISTERED_RUNTIME)
        hive = hive_key.split(chr(92))[0]
        try:
            dialog, code, report = run_to_dialog(display, [ZEMTORA], {}, "Error")
            check(dialog is not None and DIALOG_TEXT in [c["text"] for c in dialog["controls"]],
                  f"{hive}: the missing-runtime dialog, as on a machine without the runtime")
            check(code == 101, f"{hive}: exit code 101 after the dialog (got {code})")
            check("Failed to setup app: cannot create the web view of window `main`: the WebView2 runtime is not installed for this user"
                  in report, f"{hive}: the report says why: " + report.strip())
        finally:
            delete_registry_key(display, hive_key)


def run_to_dialog(display, args, env, title, look=None):
    """Runs a Windows program until a visible top-level window of its own titled `title` shows
    (found with the window lister); `look(windows)` sees the windows then; Return answers the
    dialog as a user would (Escape cannot under Wine 8.0). Returns the dialog's facts (None when
    none came), the exit code and standard error."""
    environment = wine_env(display)
    environment.update(env)
    dialog, code = None, None
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        program = subprocess.Popen(["wine", *args], env=environment, stdout=out, stderr=err)
        try:
            deadline = time.monotonic() + 60
            while dialog is None and time.monotonic() < deadline and program.poll() is None:
                windows = list_windows(display)
                dialog = next((w for w in windows if w["title"] == title and w["visible"]
                               and w["class"] == "#32770"), None)
                if dialog is not None and look is not None:
                    look(windows, dialog)
            for _ in range(3):
                if dialog is None or program.poll() is not None:
                    break
                dialog_x = x_window(display, title)
                if dialog_x is not None:
                    subprocess.run(["xdotool", "windowfocus", "--sync", dialog_x], env={**os.environ, "DISPLAY": display})
                    subprocess.run(["xdotool", "key", "Return"], env={**os.environ, "DISPLAY": display})
                try:
                    program.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    continue
            try:
                code = program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                code = None
        finally:
            if program.poll() is None:
                program.kill()
        err.seek(0)
        return dialog, code, err.read()


def program_folder(name, loader, program=ZEMTORA):
    """A folder holding a copy of the program (zemtora.exe) and, when given, a WebView2Loader.dll:
    the program loads the loader from its own folder only."""
    folder = os.path.join(ARTEFACTS, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(program, folder)
    if loader is not None:
        shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
    return folder


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_engine(display, name, steps, fail=None, dpi=96, on_hold=None, program=ZEMTORA, level=None,
               control_extra=None):
    """zemtora.exe with the recording engine, a runtime registered, the engine's script `steps`;
    returns the process's result and the engine's record. A "hold" step waits for `on_hold`
    (which gets the engine's record so far) while the program's window is up."""
    folder = program_folder(name, RECORDING_ENGINE, program)
    executable = os.path.join(folder, os.path.basename(program))
    log = os.path.join(folder, "record.jsonl")
    control = {"log": windows_path(log), "steps": steps}
    if fail:
        control["fail"] = fail
    if level:
        control["webview_level"] = level
    control.update(control_extra or {})
    with open(os.path.join(folder, "control.json"), "w") as f:
        json.dump(control, f)
    set_registry(display, WEBVIEW2_KEYS[0], "pv", "REG_SZ", REGISTERED_RUNTIME)
    set_registry(display, r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", str(dpi))
    try:
        env = {}
        env["ZEMTORA_RECORDING_ENGINE"] = windows_path(os.path.join(folder, "control.json"))
        release = os.path.join(folder, "release")
        for step in steps:
            if step.get("do") == "hold":
                step["until"] = windows_path(release)
        with open(os.path.join(folder, "control.json"), "w") as f:
            json.dump(control, f)
        if on_hold is None:
            out = wine([executable], display, timeout=120, env=env)
        else:
            out = wine_with_hold(executable, display, env, log, on_hold, release)
    finally:
        set_registry(display, r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", "96")
        delete_registry_key(display, WEBVIEW2_KEYS[0])
    records = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
    return out, records


def wine_with_hold(executable, display, env, log, on_hold, release):
    """Runs the program until the engine holds at its "hold" step, lets `on_hold` look, releases
    the engine and waits for the end."""
    environment = wine_env(display)
    environment.update({k: v for k, v in env.items() if v is not None})
    for name in [k for k, v in env.items() if v is None]:
        environment.pop(name, None)
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        program = subprocess.Popen(["wine", executable], env=environment, stdout=out, stderr=err)
        try:
            deadline = time.monotonic() + 60
            held = False
            while not held and time.monotonic() < deadline and program.poll() is None:
                if os.path.exists(log):
                    with open(log, encoding="utf-8") as f:
                        held = any('"call":"hold"' in line for line in f)
                if not held:
                    time.sleep(0.1)
            if check(held, "the engine holds with the window up"):
                with open(log, encoding="utf-8") as f:
                    on_hold([json.loads(line) for line in f if line.strip()])
            open(release, "w").close()
            code = program.wait(timeout=60)
        finally:
            if program.poll() is None:
                program.kill()
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(program.args, code, out.read(), err.read())


def dll_exports(path):
    """The names a DLL exports, sorted (mingw-w64's objdump reads the export table)."""
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True).stdout
    table = out.split("[Ordinal/Name Pointer] Table", 1)[-1].split("\n\n", 1)[0] if "[Ordinal/Name Pointer]" in out else ""
    return sorted(line.split("]", 1)[1].strip() for line in table.splitlines() if "]" in line)


def calls(records, name):
    return [r for r in records if r["call"] == name]


def delivery(record):
    """What one of the program's delivery scripts carries: [origin, nonce, ticket, text, failed]
    (the JSON array it ends with); None for another script."""
    script = record["script"]
    if not script.startswith("(function (a) {") or "})(" not in script:
        return None
    return json.loads(script[script.rindex("})(") + 3:-2])


def answers_by_step(records):
    """The answers the program handed back (delivery scripts with a ticket; any text post too),
    grouped by the step that caused them."""
    grouped, current = [], None
    for record in records:
        if record["call"] == "step":
            current = {"step": record["step"], "answers": []}
            grouped.append(current)
        elif current is None:
            continue
        elif record["call"] == "PostWebMessageAsString":
            current["answers"].append(json.loads(record["text"]))
        elif record["call"] == "ExecuteScript" and "failed" not in record:
            carried = delivery(record)
            if carried and carried[2] != 0:
                current["answers"].append({"failed": carried[3]} if carried[4] else json.loads(carried[3]))
    return grouped


def read_source(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
        return f.read()


def sdk_target_version():
    # The package is restored into the shared cache when the build has one (scripts/cache-env.sh),
    # else into the build tree.
    cache = os.environ.get("ZEMTORA_CACHE_DIR")
    places = [os.path.join(cache, "nuget")] if cache else []
    places += [os.path.join(BUILD, "webview2", "nuget"), "/var/cache/zemtora/nuget",
               os.path.join(os.path.expanduser("~"), ".cache", "zemtora", "nuget")]
    for place in places:
        version = sdk_target_version_in(os.path.join(place, "microsoft.web.webview2"))
        if version is not None:
            return version
    return None


def sdk_target_version_in(include):
    for root, _, files in os.walk(include):
        if "WebView2EnvironmentOptions.h" in files:
            with open(os.path.join(root, "WebView2EnvironmentOptions.h"), encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.startswith("#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION"):
                        return line.split('L"')[1].split('"')[0]
    return None


LOCAL = "http://app.localhost/"
HOSTED = "https://app.zemtora.com/"
# The nonce of the test's document, as its relay would make it; the relay numbers its calls.
NONCE = "0123456789abcdef0123456789abcdef"
TOP_FRAME_GUARD = "if (window !== window.top) throw new Error('top frame only');"
GREETING = "Hello, Ann! You've been greeted from C++!"


def refused(command):
    return "Command " + command + " not allowed by ACL"


def message(source, text, answered=True, ticket=1, nonce=NONCE):
    """A message as the relay posts it: its document's nonce, the call's ticket, the text."""
    return {"do": "message", "source": source, "text": f"{nonce}:{ticket}:{text}", "answered": answered}


def call(source, id, command, payload):
    return message(source, json.dumps({"id": id, "cmd": command, "payload": payload}))


# The bridge's case table: the sender the engine names, what the page sent, the one answer.
BRIDGE_CASES = [
    (LOCAL, {"id": 1, "cmd": "greet", "payload": {"name": "Ann"}}, True, GREETING),
    (LOCAL, {"id": 2, "cmd": "greet", "payload": {"name": ""}}, True, "Hello, ! You've been greeted from C++!"),
    (LOCAL + "some/deep/page.html?x=1", {"id": 3, "cmd": "greet", "payload": {"name": "Ann"}}, True, GREETING),
    (LOCAL, {"id": 4, "cmd": "greet", "payload": {}}, False,
     "invalid args `name` for command `greet`: command greet missing required key name"),
    (LOCAL, {"id": 5, "cmd": "greet", "payload": {"name": 5}}, False,
     "invalid args `name` for command `greet`: invalid type: integer `5`, expected a borrowed string"),
    (LOCAL, {"id": 6, "cmd": "Greet", "payload": {}}, False, "Command Greet not found"),
    (LOCAL, {"id": 7, "cmd": "plugin:app|name", "payload": {}}, True, "Zemtora"),
    (LOCAL, {"id": 8, "cmd": "plugin:window|set_title", "payload": {"title": "x"}}, False, refused("plugin:window|set_title")),
    (HOSTED, {"id": 9, "cmd": "greet", "payload": {"name": "Ann"}}, False, refused("greet")),
    (HOSTED, {"id": 10, "cmd": "plugin:window|title", "payload": {}}, False, refused("plugin:window|title")),
    (HOSTED, {"id": 11, "cmd": "plugin:opener|open_url", "payload": {"url": "https://example.com/"}}, False,
     refused("plugin:opener|open_url")),
    # A message that names another origin is still judged by the sender the engine names.
    (HOSTED, {"id": 12, "cmd": "greet", "payload": {"name": "Ann"}, "origin": "http://app.localhost",
              "url": LOCAL, "sender": LOCAL}, False, refused("greet")),
    ("http://app.localhost:8080/", {"id": 13, "cmd": "greet", "payload": {"name": "Ann"}}, False, refused("greet")),
]


def scenario_engine(display, dpi):
    """zemtora.exe on the recording engine: the environment, the controller and its bounds, the
    settings, the scripts, the filter, the bridge's case table with senders named by the engine,
    the local origin's answers, events into the page, moving and resizing, and recovery from
    render- and browser-process failures."""
    scale = dpi / 96
    client = [round(1280 * scale), round(800 * scale)]
    steps = [{"do": "await", "call": "put_IsVisible"}, {"do": "window"}]
    if dpi == 96:
        steps.append({"do": "hold"})  # the test looks at the window
    steps += [message(source, json.dumps(text)) for source, text, _, _ in BRIDGE_CASES]
    steps += [
        message(LOCAL, "not a bridge message"),
        # A sub-frame's message goes to the frame's own listeners, of which the program has none.
        {"do": "frame_message", "source": HOSTED, "text": json.dumps({"id": 20, "cmd": "greet", "payload": {"name": "Ann"}})},
        {"do": "request", "url": LOCAL},
        {"do": "request", "url": LOCAL + "some/deep/path/"},
        {"do": "request", "url": HOSTED + "index.html"},
        {"do": "request", "url": "http://app.localhost:8080/"},
        call(LOCAL, 30, "plugin:event|listen", {"event": "ping", "handler": 5}),
        call(LOCAL, 31, "plugin:event|emit", {"event": "ping", "payload": {"n": 1}}),
        {"do": "resize", "width": round(900 * scale) + 40, "height": round(700 * scale) + 60},
        {"do": "window"},
        {"do": "move", "x": 40, "y": 30},
        {"do": "dpi_changed", "dpi": 120},
        {"do": "window"},
        {"do": "process_failed", "kind": "render"},
        {"do": "process_failed", "kind": "render"},
        {"do": "process_failed", "kind": "render"},
        {"do": "await", "call": "NavigateToString"},
        {"do": "process_failed", "kind": "browser"},
        {"do": "await", "call": "Navigate", "count": 2},
        call(LOCAL, 40, "greet", {"name": "Ann"}),
        {"do": "close"},
    ]
    def look(_records):
        """The window as the user sees it: its title bar carries the 32 x 32 artwork."""
        shot = screenshot(display, f"engine-{dpi}-window.png")
        print("screenshot: " + shot)
        main_x = x_window(display, "Zemtora")
        if check(main_x is not None, "the main window is on the X display"):
            x, y = x_geometry(display, main_x)
            raster = icon_raster()
            ours = title_bar_icon_score(shot, x, y, raster)
            swapped = title_bar_icon_score(shot, x, y, raster, swap=True)
            check(ours < 20 and swapped > ours + 15,
                  f"the title-bar icon is the 32 x 32 artwork (difference {ours:.1f}, red/blue swapped {swapped:.1f})")

    check(dll_exports(RECORDING_ENGINE) == dll_exports(GENUINE_LOADER) != [],
          "the recording engine has the genuine loader's entry points: " + ", ".join(dll_exports(GENUINE_LOADER)))
    out, records = run_engine(display, f"engine-{dpi}", steps, dpi=dpi, on_hold=look if dpi == 96 else None)
    check(out.returncode == 0, f"closing the window ends the process with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(out.stderr == "", "nothing on standard error")
    check(not calls(records, "unexpected"), "no engine call the test did not plan for: " + json.dumps(calls(records, "unexpected")))
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))

    environments = calls(records, "CreateCoreWebView2EnvironmentWithOptions")
    if not check(len(environments) == 2, f"one environment, and one more after the browser process went ({len(environments)})"):
        return
    first = environments[0]
    check(first["apartment"] == "sta", "COM is single-threaded on the calling thread")
    check(first["browser_folder"] is None, "the installed runtime, no browser folder of our own")
    check((first["user_data_folder"] or "").endswith("\\AppData\\Local\\com.zemtora.desktop"),
          "user-data folder LocalAppData\\com.zemtora.desktop: " + str(first["user_data_folder"]))
    check(first.get("arguments") == DEFAULT_BROWSER_ARGS, "additional browser arguments: " + str(first.get("arguments")))
    target = sdk_target_version()
    check(target is not None and first.get("target_version") == target,
          f"target compatible version from the SDK header ({first.get('target_version')} / {target})")
    check(calls(records, "CreateCoreWebView2Controller")[0]["parent_is_window"], "the controller's parent is the window")

    bounds = calls(records, "put_Bounds")
    check(bounds and bounds[0]["bounds"] == [0, 0, *client], f"bounds at creation fill the client area {client} (got {bounds[:1]})")
    windows = calls(records, "window")
    check(len(windows) == 3 and windows[0]["visible"] and windows[0]["title"] == "Zemtora" and windows[0]["dpi"] == dpi
          and windows[0]["client"] == client, f"the window shows once its web view exists, {client} at {dpi} DPI: {windows[:1]}")
    if len(windows) == 3:
        resized = [b for b in bounds if b["bounds"] == [0, 0, *windows[1]["client"]]]
        check(windows[1]["client"] != client and resized, f"a resized window resizes the view to {windows[1]['client']}")
        moved = windows[2]["client"]
        check(moved[0] > windows[1]["client"][0] and bounds[-1]["bounds"] == [0, 0, *moved],
              f"after a change of DPI the view fills the suggested window's client area {moved} (got {bounds[-1]})")
    check(calls(records, "NotifyParentWindowPositionChanged"), "moving the window tells the engine")
    check(calls(records, "put_IsVisible")[0]["value"] is True, "the view is visible")
    check([r["reason"] for r in calls(records, "MoveFocus")] == [0], "the focused window's view takes the focus, once")

    settings = {r["call"]: r["value"] for r in records if r["call"].startswith("settings.")}
    check(settings == {"settings.put_IsZoomControlEnabled": False, "settings.put_AreDevToolsEnabled": False},
          "zoom control and developer tools off, the engine's other defaults kept: " + json.dumps(settings))

    scripts = [r["script"] for r in calls(records, "AddScriptToExecuteOnDocumentCreated")]
    check(scripts and all(s.startswith(TOP_FRAME_GUARD + "\n") for s in scripts),
          f"every one of the {len(scripts)} scripts is guarded to the top frame")
    bodies = [s[len(TOP_FRAME_GUARD) + 1:] for s in scripts]
    for what, parts in (("the relay", ("runtime", "src", "platform", "win32", "webview2_relay.js")),
                        ("the page bridge", ("runtime", "src", "ipc", "page_bridge.js")),
                        ("the link-click script", ("runtime", "src", "plugins", "opener", "link_click.js"))):
        check(read_source(*parts) in bodies, f"{what} is among them, whole")

    filters = [r for r in records if r["call"].startswith("AddWebResourceRequestedFilter")]
    check([f["uri"] for f in filters] == ["http://app.localhost/*", "https://app.localhost/*"] * 2
          and all(f["call"] == "AddWebResourceRequestedFilterWithRequestSourceKinds" and f["context"] == 0
                  and f["kinds"] == 0xFFFFFFFF for f in filters),
          "per engine instance, the local origin in its http and https forms only, every context and source kind: "
          + json.dumps(filters))
    navigations = [r["url"] for r in calls(records, "Navigate")]
    check(navigations == [HOSTED, HOSTED], f"the window opens the hosted address, again after recreation ({navigations})")

    grouped = [g for g in answers_by_step(records) if g["step"]["do"] == "message"]
    for (source, text, ok, value), got in zip(BRIDGE_CASES, grouped):
        want = {"id": text["id"], "ok": ok, "value": value}
        check(got["answers"] == [want], f"{source} {text['cmd']} #{text['id']}: {got['answers']}")
    malformed = grouped[len(BRIDGE_CASES)]["answers"] if len(grouped) > len(BRIDGE_CASES) else []
    check(len(malformed) == 1 and malformed[0]["ok"] is False, f"text that is no bridge message gets one error: {malformed}")
    frame = calls(records, "frame_message")
    frame_answers = [g for g in answers_by_step(records) if g["step"]["do"] == "frame_message"]
    check(frame and not frame[0]["delivered"] and not frame_answers[0]["answers"] and not calls(records, "add_FrameCreated"),
          "a sub-frame's message reaches no listener and no command")

    page = open(os.path.join(SOURCE, "src", "index.html"), "rb").read().hex()
    responses = calls(records, "response")
    for response in responses[:2]:
        check(response["intercepted"] and response.get("status") == 200 and response.get("reason") == "OK"
              and response.get("headers") == "Content-Type: text/html" and response.get("body_hex") == page,
              f"{response['url']} answers 200 text/html with the placeholder page, byte for byte")
    for response in responses[2:]:
        check(not response["intercepted"], f"{response['url']} is not intercepted")

    events = [d for d in map(delivery, calls(records, "ExecuteScript")) if d and d[2] == 0]
    check(any(d[:2] == ["http://app.localhost", NONCE] and "ping" in d[3] for d in events),
          f"the emitted event is handed to the document that listens: {events}")

    shown = calls(records, "NavigateToString")
    check(len(calls(records, "Reload")) == 2 and len(shown) == 1 and CRASHED in shown[0]["html"],
          f"a render-process failure reloads the page; the third within a minute shows the failure page "
          f"({len(calls(records, 'Reload'))} reloads, {len(shown)} failure pages)")
    check(len(calls(records, "Close")) >= 1, "the controller of the gone browser process is closed")
    last = answers_by_step(records)[-2] if len(answers_by_step(records)) >= 2 else {"answers": []}
    check(last["answers"] == [{"id": 40, "ok": True, "value": GREETING}], f"the recreated web view answers the page: {last['answers']}")


# The local host in every form a page can write it: the engine's normalised address, whether the
# origin rule calls it local (the greet call is answered), whether the program answers a request
# for it itself, and whether a local page may go there.
LOCAL_HOST_FORMS = [
    ("http://app.localhost/", True),
    ("https://app.localhost/", True),
    ("http://APP.LocalHost/", True),
    ("http://app.localhost:80/", True),
    ("http://app%2Elocalhost/", True),
    ("http://x@app.localhost/", False),
    ("http://x:y@app.localhost/", False),
    ("https://x@app.localhost/", False),
    ("http://app.localhost:8080/", False),
    ("https://app.localhost:80/", False),
    ("http://app.localhost./", False),
]


def scenario_engine_bridge(display):
    """zemtora.exe on the recording engine, where the engine's documented behaviour decides:
    every address the origin rule calls local is one the program answers itself (and the program
    answers every request its filters take), no frame goes to the local host in a form the program
    does not answer, a remote page cannot take the window to the local origin, answers and events
    carry their document's origin and nonce, a failed delivery still settles the call, and the
    first navigation waits for the page scripts."""
    greet = json.dumps({"id": 1, "cmd": "greet", "payload": {"name": "Ann"}})
    steps = [{"do": "await", "call": "Navigate"}]
    for address, _ in LOCAL_HOST_FORMS:
        steps += [
            {"do": "request", "url": address + "index.html"},
            message(address, greet),
            {"do": "commit", "url": LOCAL},
            {"do": "navigate", "url": address},
            {"do": "commit", "url": LOCAL},
            {"do": "navigate", "url": address, "frame": True},
        ]
    steps += [
        # From a remote page: neither the window nor a frame goes to the local origin.
        {"do": "commit", "url": HOSTED},
        {"do": "navigate", "url": LOCAL},
        {"do": "navigate", "url": LOCAL + "x.html", "redirected": True},
        {"do": "navigate", "url": LOCAL, "frame": True},
        {"do": "navigate", "url": "https://example.com/", "frame": True},
        # An answer that arrives once the document has gone: it carries the caller's origin and
        # nonce, whatever the document is then (local -> remote, local -> local).
        {"do": "commit", "url": LOCAL},
        {**message(LOCAL, greet, ticket=7), "then_navigate": HOSTED},
        {"do": "commit", "url": LOCAL},
        {**message(LOCAL, greet, ticket=8, nonce="f" * 32), "then_navigate": LOCAL + "next.html"},
        # The engine refuses to run the answer's script: the call still settles, with the reason.
        {"do": "commit", "url": LOCAL},
        {"do": "fail_next_script", "code": "0x8007000E"},
        message(LOCAL, greet, ticket=9),
        # Text that is not the relay's: nobody could be answered, nothing runs.
        message(LOCAL, greet, answered=False, ticket=0),
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-bridge", steps)
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(not calls(records, "unexpected"), "no engine call the test did not plan for: " + json.dumps(calls(records, "unexpected")))
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))

    # The first navigation waits for every page script's completion.
    order = [r["call"] for r in records if r["call"] in ("script_ready", "Navigate", "AddScriptToExecuteOnDocumentCreated")]
    added = order.count("AddScriptToExecuteOnDocumentCreated")
    first = order.index("Navigate") if "Navigate" in order else -1
    check(added >= 3 and order[:first].count("script_ready") == added,
          f"all {added} page scripts are ready before the first navigation: {order}")

    responses = calls(records, "response")
    greets = [g for g in answers_by_step(records) if g["step"]["do"] == "message"]
    navigations = [n for n in calls(records, "navigation") if n["from"] == LOCAL]
    for i, (address, local) in enumerate(LOCAL_HOST_FORMS):
        response = responses[i] if i < len(responses) else {}
        answered = greets[i]["answers"] if i < len(greets) else []
        called_local = answered == [{"id": 1, "ok": True, "value": GREETING}]
        check(called_local == local and (local or answered == [{"id": 1, "ok": False, "value": refused("greet")}]),
              f"{address}: {'local' if local else 'remote'} for the origin rule ({answered})")
        served = response.get("intercepted") and not response.get("network") and response.get("status") == 200
        check(served == local and (not local or response.get("normalised", "").startswith(("http://app.localhost/", "https://app.localhost/"))),
              f"{address}: {'answered by the program itself' if local else 'not the program’s'} ({response})")
        if called_local:
            check(served, f"{address}: the origin rule calls it local, so the program answers it")
        went = [not n["cancelled"] for n in navigations[2 * i:2 * i + 2]]
        check(went == [local, local], f"{address}: a local page {'may' if local else 'may not'} take the window or a frame there ({went})")

    remote = [n for n in calls(records, "navigation") if n["from"] == HOSTED]
    check([(n["url"], n["frame"], n["cancelled"]) for n in remote[-4:]]
          == [(LOCAL, False, True), (LOCAL + "x.html", False, True), (LOCAL, True, True), ("https://example.com/", True, False)],
          f"a remote page takes neither the window nor a frame to the local origin: {remote[-4:]}")
    check(not any(n["url"] == HOSTED and n["cancelled"] for n in calls(records, "navigation")),
          "the program's own navigation to the hosted page goes")

    scripts = calls(records, "ExecuteScript")
    by_ticket = {}
    for record in scripts:
        carried = delivery(record)
        if carried and carried[2] in (7, 8, 9):
            by_ticket.setdefault(carried[2], []).append((record, carried))
    for ticket, nonce, later_document in ((7, NONCE, HOSTED), (8, "f" * 32, LOCAL + "next.html")):
        got = by_ticket.get(ticket, [])
        check(len(got) == 1 and got[0][0]["document"] == later_document
              and got[0][1][:2] == ["http://app.localhost", nonce]
              and json.loads(got[0][1][3]) == {"id": 1, "ok": True, "value": GREETING},
              f"an answer that arrives in {later_document} is addressed to its caller's origin and nonce only: {got}")
    check(not calls(records, "PostWebMessageAsString"), "no answer is posted to whatever document is there")
    failed = by_ticket.get(9, [])
    check(len(failed) == 2 and "failed" in failed[0][0] and failed[1][1][4] is True
          and failed[1][1][3].startswith("cannot deliver the answer to the page: ") and "0x8007000E" in failed[1][1][3],
          f"a delivery the engine refuses settles the call with the reason: {[f[1] for f in failed]}")
    last = [g for g in answers_by_step(records) if g["step"]["do"] == "message"][-1]
    check(last["answers"] == [], f"text without the relay's envelope gets no answer: {last['answers']}")

    # The engine refuses the first navigation: the error dialog tells the user, the fatal report
    # says which, exit 101.
    folder = program_folder("engine-bridge-navigate", RECORDING_ENGINE)
    with open(os.path.join(folder, "control.json"), "w") as f:
        json.dump({"fail": {"navigate": "0x80070057"}, "steps": []}, f)
    set_registry(display, WEBVIEW2_KEYS[0], "pv", "REG_SZ", REGISTERED_RUNTIME)
    try:
        dialog, exit_code, report = run_to_dialog(
            display, [os.path.join(folder, "zemtora.exe")],
            {"ZEMTORA_RECORDING_ENGINE": windows_path(os.path.join(folder, "control.json"))}, "Zemtora")
    finally:
        delete_registry_key(display, WEBVIEW2_KEYS[0])
    check(dialog is not None and exit_code == 101
          and f"cannot open {HOSTED} in the web view of window `main`: " in report
          and "(HRESULT 0x80070057)" in report,
          f"a refused first navigation shows the error dialog and ends with the report (exit {exit_code}: {report.strip()})")


# What the engine answers when it fails, and what the user sees: the runtime it cannot find gets
# the missing-runtime dialog; anything else the error dialog naming the step that failed, with the
# system's text and code.
ENGINE_FAILURES = [
    ({"environment": "0x80070002"}, None),
    ({"available": "0x80070002"}, None),
    ({"environment": "0x80070005"}, "create its environment"),
    ({"environment": "0x8007139F"}, "create its environment"),
    ({"environment": "0x80070070"}, "create its environment"),
    ({"controller": "0x80004005"}, "create its controller"),
]


def scenario_engine_failures(display):
    """The runtime is registered but the engine fails: never a silent end. A task dialog (found
    with the window lister, answered with Return) tells the user, the window stays hidden behind
    it, the report still goes to standard error, and the process ends with 101."""
    for fail, step in ENGINE_FAILURES:
        (where, code), = fail.items()
        name = f"engine-fails-{where}-{code}"
        folder = program_folder(name, RECORDING_ENGINE)
        with open(os.path.join(folder, "control.json"), "w") as f:
            json.dump({"fail": fail, "steps": []}, f)
        seen = {}

        def look(windows, dialog):
            seen["main"] = [w for w in windows if w["pid"] == dialog["pid"] and w["title"] == "Zemtora" and w["class"] != "#32770"]
            seen["own"] = [w["title"] for w in windows if w["pid"] == dialog["pid"] and w["visible"]]

        set_registry(display, WEBVIEW2_KEYS[0], "pv", "REG_SZ", REGISTERED_RUNTIME)
        try:
            dialog, exit_code, report = run_to_dialog(
                display, [os.path.join(folder, "zemtora.exe")],
                {"ZEMTORA_RECORDING_ENGINE": windows_path(os.path.join(folder, "control.json"))},
                "Error" if step is None else "Zemtora", look)
        finally:
            delete_registry_key(display, WEBVIEW2_KEYS[0])
        if not check(dialog is not None, f"{where} {code}: a dialog tells the user"):
            continue
        texts = [c["text"] for c in dialog["controls"]]
        buttons = [c["text"] for c in dialog["controls"] if c["class"] == "Button"]
        if step is None:
            check(DIALOG_TEXT in texts, f"{where} {code}: the missing-runtime dialog, unchanged: {json.dumps(texts)}")
        else:
            content = next((t for t in texts if f"failed to {step}: " in t), "")
            check("Zemtora cannot continue" in texts and content.startswith("Cannot create the web view of window")
                  and f"(HRESULT {code[:2]}{code[2:].upper()})." in content,
                  f"{where} {code}: the dialog names the step, the system's text and the code: {json.dumps(texts)}")
            system_text = content.split(f"failed to {step}: ", 1)[-1].split(" (HRESULT")[0]
            check(system_text.strip() != "", f"{where} {code}: with the system's text ({system_text!r})")
            print(f"{where} {code}: {content}")
        check(buttons == ["OK"], f"{where} {code}: one OK button: {json.dumps(buttons)}")
        check(not any(w["visible"] for w in seen.get("main", [])) and seen.get("own") == [dialog["title"]],
              f"{where} {code}: nothing but the dialog on screen: {seen.get('own')}")
        check(exit_code == 101, f"{where} {code}: exit code 101 after the dialog (got {exit_code})")
        check(f"(HRESULT {code[:2]}{code[2:].upper()})" in report or (where == "available" and "not installed" in report),
              f"{where} {code}: the report still goes to standard error: {report.strip()}")


def scenario_engine_window(display):
    """The window's life with the recording engine: after another window was active, ours gets the
    focus back into its view (a second MoveFocus); minimised, the view is hidden, restored, shown
    again; closing the window closes the controller while the parent window still exists."""
    steps = [
        {"do": "await", "call": "MoveFocus"},
        {"do": "activate_other"},
        {"do": "activate"},
        {"do": "await", "call": "MoveFocus", "count": 2},
        {"do": "minimize"},
        {"do": "restore"},
        {"do": "window"},
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-window", steps)
    check(out.returncode == 0, f"closing the window ends the process with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))
    activations = [r["ours"] for r in calls(records, "activated")]
    check(activations == [False, True], f"another window took the activation, then ours ({activations})")
    focus = [r["reason"] for r in calls(records, "MoveFocus")]
    check(focus == [0, 0, 0], f"the view takes the focus when the window shows, is re-activated and is restored ({focus})")
    visible = [r["value"] for r in calls(records, "put_IsVisible")]
    check(visible == [True, False, True], f"visible, hidden while minimised, shown when restored ({visible})")
    window = calls(records, "window")
    bounds = calls(records, "put_Bounds")
    check(window and bounds and bounds[-1]["bounds"] == [0, 0, *window[0]["client"]] and window[0]["client"][0] > 0,
          f"restored, the view fills the client area again ({bounds[-1:]})")
    closes = calls(records, "Close")
    check(len(closes) == 1 and closes[0]["parent_is_window"], f"the controller closes once, its parent window still there ({closes})")


def scenario_engine_missing_asset(display):
    """Zemtora's run operation with an empty asset table: the local origin answers with the same
    error as the Linux edition's local scheme, byte for byte. The engine is an older runtime here
    (no ICoreWebView2_22): the filter falls back to the form without request source kinds."""
    steps = [{"do": "request", "url": LOCAL + "missing"}, {"do": "request", "url": LOCAL}, {"do": "close"}]
    out, records = run_engine(display, "engine-missing-asset", steps,
                              program=os.path.join(PROGRAMS, "empty_assets_app.exe"), level=21)
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()})")
    filters = [r for r in records if r["call"].startswith("AddWebResourceRequestedFilter")]
    check([(f["call"], f["uri"], f["context"]) for f in filters]
          == [("AddWebResourceRequestedFilter", "http://app.localhost/*", 0),
              ("AddWebResourceRequestedFilter", "https://app.localhost/*", 0)],
          "below ICoreWebView2_22, the local origin's filter for every context: " + json.dumps(filters))
    for response, path in zip(calls(records, "response"), ("missing", "index.html")):
        body = ("asset not found: " + path).encode().hex()
        check(response["intercepted"] and response.get("status") == 500 and response.get("reason") == "Internal Server Error"
              and response.get("headers") == "Content-Type: text/plain" and response.get("body_hex") == body,
              f"{response['url']} answers 500 text/plain \"asset not found: {path}\": {response}")


def png(width, height, color_type, rows):
    """A PNG file of 8-bit samples (colour type 2 = RGB, 6 = RGBA), every row filtered with
    `filters` in turn: a fixture whose pixels the test knows."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# Straight RGBA rows (alpha not premultiplied), as the Linux edition answers them.
IMAGE_RGBA = [[255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0],
              [10, 20, 30, 40, 200, 100, 50, 255, 1, 2, 3, 4]]
IMAGE_RGB = [[255, 255, 255, 0, 0, 0], [12, 34, 56, 78, 90, 123]]


def scenario_engine_images(display):
    """image|from_bytes and image|from_path on the Windows edition (the imaging component): the
    same straight RGBA pixels and size as the Linux edition gives; data that is no PNG gets an
    error and nothing else happens."""
    folder = os.path.join(ARTEFACTS, "engine-images-data")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "rgb.png")
    with open(path, "wb") as f:
        f.write(png(2, 2, 2, IMAGE_RGB))
    rgba_png = png(3, 2, 6, IMAGE_RGBA)
    steps = [
        call(LOCAL, 1, "plugin:image|from_bytes", {"bytes": list(rgba_png)}),
        call(LOCAL, 2, "plugin:image|rgba", {"rid": 1}),
        call(LOCAL, 3, "plugin:image|size", {"rid": 1}),
        call(LOCAL, 4, "plugin:image|from_path", {"path": windows_path(path)}),
        call(LOCAL, 5, "plugin:image|rgba", {"rid": 2}),
        call(LOCAL, 6, "plugin:image|from_bytes", {"bytes": list(rgba_png[:40])}),
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-images", steps)
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()})")
    answers = {a["id"]: a for g in answers_by_step(records) for a in g["answers"]}
    rgb_as_rgba = [v for row in IMAGE_RGB for i in range(0, len(row), 3) for v in row[i:i + 3] + [255]]
    check(answers.get(1) == {"id": 1, "ok": True, "value": 1}, f"from bytes: a new image ({answers.get(1)})")
    check(answers.get(2) == {"id": 2, "ok": True, "value": sum(IMAGE_RGBA, [])},
          f"its pixels are the PNG's, alpha straight ({answers.get(2)})")
    check(answers.get(3) == {"id": 3, "ok": True, "value": {"width": 3, "height": 2}}, f"its size ({answers.get(3)})")
    check(answers.get(4) == {"id": 4, "ok": True, "value": 2}, f"from a path: a new image ({answers.get(4)})")
    check(answers.get(5) == {"id": 5, "ok": True, "value": rgb_as_rgba}, f"an RGB file comes opaque ({answers.get(5)})")
    broken = answers.get(6, {})
    check(broken.get("ok") is False and "PNG" in str(broken.get("value")), f"a cut PNG is an error ({broken})")


def scenario_engine_menus(display):
    """The menu plugin on native menus: a menu bar item chosen, its shortcut typed, and an item of
    a popup at the pointer each emit the event "menu" with the item's id, as on Linux."""
    items = [{"id": "first", "text": "&First"},
             {"id": "plain", "text": "Plain", "accelerator": "Ctrl+P"},
             {"id": "sub", "text": "More", "items": [{"id": "deep", "text": "Deep"}]}]
    steps = [
        # The page has committed (its ContentLoading came) before it listens: a later commit would
        # take its listeners away.
        {"do": "window"},
        call(LOCAL, 1, "plugin:event|listen", {"event": "menu", "handler": 7}),
        call(LOCAL, 2, "plugin:menu|new", {"kind": "Menu", "options": {"id": "root", "items": items}}),
        call(LOCAL, 3, "plugin:menu|set_as_window_menu", {"rid": 1}),
        # Answers and events both reach the page through delivery scripts: three answers so far.
        {"do": "await", "call": "ExecuteScript", "count": 3},
        {"do": "menu_bar_item", "path": ["More", "Deep"]},
        {"do": "await", "call": "ExecuteScript", "count": 4},
        {"do": "key", "vk": ord("P"), "ctrl": True},
        {"do": "await", "call": "ExecuteScript", "count": 5},
        call(LOCAL, 4, "plugin:menu|popup", {"rid": 1}),
        {"do": "await", "call": "ExecuteScript", "count": 6},
        {"do": "popup_choose", "downs": 1},
        {"do": "await", "call": "ExecuteScript", "count": 7},
        call(LOCAL, 5, "plugin:menu|popup", {"rid": 1, "window": "nowhere"}),
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-menus", steps)
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))
    answers = {a["id"]: a for g in answers_by_step(records) for a in g["answers"]}
    check(answers.get(2, {}).get("value", {}).get("rid") == 1, f"the menu is resource 1 ({answers.get(2)})")
    check(answers.get(3, {}).get("ok") and answers.get(4, {}).get("ok"), f"menu bar and popup accepted ({answers.get(3)}, {answers.get(4)})")
    check(answers.get(5, {}).get("ok") is False, f"a popup over no window is an error ({answers.get(5)})")
    events = []
    for carried in map(delivery, calls(records, "ExecuteScript")):
        if carried and carried[2] == 0:
            detail = json.loads(carried[3])
            events.append((detail.get("event"), detail.get("payload")))
    check(events == [("menu", "deep"), ("menu", "plain"), ("menu", "first")],
          f"the menu bar item, its shortcut and the popup item, in order ({events})")


def scenario_loader_missing(display):
    """A runtime registered but no usable loader beside the program: the error dialog names the
    file (never the missing-runtime dialog), Return ends the process with 101, and the report
    names it too."""
    set_registry(display, WEBVIEW2_KEYS[0], "pv", "REG_SZ", REGISTERED_RUNTIME)
    try:
        broken = os.path.join(ARTEFACTS, "not-a-dll")
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(broken, "wb") as f:
            f.write(b"this is not a DLL")
        for name, loader in (("loader-missing", None), ("loader-broken", broken)):
            folder = program_folder(name, loader)
            dialog, code, report = run_to_dialog(display, [os.path.join(folder, "zemtora.exe")], {}, "Zemtora")
            texts = [c["text"] for c in dialog["controls"]] if dialog else []
            check(any(t.startswith("Cannot create the web view of window `main`: cannot load the WebView2 loader ")
                      and "\\" + name + "\\WebView2Loader.dll" in t for t in texts),
                  f"{name}: the error dialog names the file: {json.dumps(texts)}")
            check(code == 101, f"{name}: exit code 101 (got {code})")
            check("Failed to setup app: cannot create the web view of window `main`: cannot load the WebView2 loader " in report
                  and "\\" + name + "\\WebView2Loader.dll" in report,
                  f"{name}: the report names the file: {report.strip()}")
    finally:
        delete_registry_key(display, WEBVIEW2_KEYS[0])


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
    check(facts["browser_args"] is None, "no engine arguments chosen above the backend")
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



# The Chromium test engine -----------------------------------------------------------------------
# The program under Wine with a test-only WebView2Loader.dll that drives a headless Chromium on the
# Linux side (tests/windows/chromium_engine): real pages, real script, real frames. The hosted app
# is a loopback server the engine's network reaches for https://app.zemtora.com/; pages report
# through console lines the broker reads ("report:<json>").

CHROMIUM_ENGINE = os.path.join(BUILD, "tests", "windows", "chromium_engine", "WebView2Loader.dll")
LOCAL_START_APP = os.path.join(PROGRAMS, "local_start_app.exe")

HOSTED_PAGES = {
    # The first page: a link that opens a new window, and what the page's own click listener sees.
    "/": """<!doctype html><title>hosted</title>
<a id="blank" href="https://example.com/opened" target="_blank" style="display:block;width:200px;height:40px">out</a>
<script>
window.addEventListener('click', function (event) {
  console.log('report:' + JSON.stringify({key: 'click', prevented: event.defaultPrevented}));
  event.preventDefault();
});
console.log('report:' + JSON.stringify({key: 'first', bridge: typeof window.__bridge}));
</script>""",
    # A frame of another origin: it has no bridge of its own, and what it posts reaches nobody.
    "/frame": """<!doctype html><script>
const forged = '0123456789abcdef0123456789abcdef:1:' + JSON.stringify({id: 1, cmd: 'greet', payload: {name: 'Ann'}});
try { chrome.webview.postMessage(forged); } catch (error) {}
console.log('report:' + JSON.stringify({key: 'frame', bridge: typeof window.__bridge, send: typeof window.__bridgeSend,
  origin: location.origin}));
</script>""",
    # A remote page that tells of anything that reaches it through the engine's message channel or
    # as a bridge event.
    "/remote": """<!doctype html><title>remote</title><script>
chrome.webview.addEventListener('message', function (event) {
  console.log('report:' + JSON.stringify({key: 'leak', data: String(event.data)})); });
document.addEventListener('__bridge:event', function (event) {
  console.log('report:' + JSON.stringify({key: 'leak', data: String(event.detail)})); });
</script>""",
}


class HostedServer:
    """The hosted app and other remote pages, on a loopback port; with `impostor`, a listener on
    127.0.0.1:80, where Chromium sends every *.localhost name the program does not answer."""

    def __init__(self, port=0, pages=None):
        import http.server
        import threading
        served = pages or HOSTED_PAGES
        self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):
                self.requests.append(handler.path)
                body = served.get(handler.path.split("?", 1)[0])
                if body is None:
                    handler.send_response(404)
                    handler.end_headers()
                    return
                data = body.encode()
                handler.send_response(200)
                handler.send_header("Content-Type", "text/html; charset=utf-8")
                handler.send_header("Content-Length", str(len(data)))
                handler.end_headers()
                handler.wfile.write(data)

            def log_message(handler, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def chromium_broker(hosted):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "chromium_engine"))
    from broker import Broker  # noqa: E402

    def rewrite(url):
        if url.startswith(HOSTED):
            return f"http://127.0.0.1:{hosted.port}/" + url[len(HOSTED):]
        return None
    return Broker(rewrite=rewrite)


def run_chromium(display, name, program, drive):
    """`program` with the Chromium engine beside it, a runtime registered; `drive(broker)` acts
    once the engine has the program's web view, then the window is closed. Returns the process's
    result and the broker."""
    if shutil.which("chromium") is None:
        check(False, "chromium is installed (scripts/bootstrap)")
        return None, None
    hosted = HostedServer()
    broker = chromium_broker(hosted)
    folder = program_folder(name, CHROMIUM_ENGINE, program)
    executable = os.path.join(folder, os.path.basename(program))
    set_registry(display, WEBVIEW2_KEYS[0], "pv", "REG_SZ", REGISTERED_RUNTIME)
    environment = wine_env(display)
    environment["ZEMTORA_CHROMIUM_ENGINE"] = str(broker.port)
    started = time.monotonic()
    try:
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            process = subprocess.Popen(["wine", executable], env=environment, stdout=out, stderr=err)
            try:
                drive(broker, hosted)
            except (TimeoutError, RuntimeError) as error:
                check(False, f"{name}: {error}")
            finally:
                # The window closes as a user closes it; the process ends by itself.
                wine(["taskkill", "/im", os.path.basename(program)], display, timeout=60)
                try:
                    code = process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    process.kill()
                    code = process.wait()
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(process.args, code, out.read(), err.read())
    finally:
        delete_registry_key(display, WEBVIEW2_KEYS[0])
        broker.close()
        hosted.close()
    print(f"{name}: {time.monotonic() - started:.1f} s with Chromium")
    unexpected = [r for r in broker.records if r["what"] in ("unexpected", "unknown_op", "failed")]
    check(not unexpected, f"{name}: no engine call the test did not plan for: {unexpected}")
    return result, broker


def page_ready(broker, address):
    """Waits until the top document is `address` and its scripts ran."""
    broker.wait_for(lambda r: r["what"] == "commit" and r["url"] == address, what=f"{address} committed")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if broker.evaluate("location.href + '|' + document.readyState") == address + "|complete":
            return
        time.sleep(0.05)
    raise TimeoutError(f"{address} loaded")


# The local page's calls as bridge.html makes them on Linux, with what each answers.
CHROMIUM_CALLS = """[
  ['greet', { name: 'Ann' }], ['greet', { name: '' }], ['greet', { name: 'Ann', extra: 1 }],
  ['greet', {}], ['greet', undefined], ['greet', ['Ann']], ['greet', { Name: 'Ann' }],
  ['greet', { name: null }], ['greet', { name: 5 }], ['greet', { name: true }],
  ['greet', { name: 1.5 }], ['greet', { name: [] }], ['greet', { name: {} }],
  ['greet', new Uint8Array([65, 110, 110])], ['greet', new ArrayBuffer(2)], ['Greet', { name: 'Ann' }],
  ['plugin:app|name', {}], ['plugin:app|version', {}], ['plugin:app|identifier', {}],
  ['plugin:window|set_title', { title: 'x' }], ['plugin:opener|open_path', { path: '/tmp' }],
  ['plugin:nobody|nothing', {}], ['plugin:tray|set_tooltip', { tooltip: 'x' }],
  ['plugin:opener|open_url', { url: 'https://example.com/', with: 'firefox' }],
  ['plugin:opener|open_url', { url: 'file:///etc/passwd' }],
]"""
MISSING = "invalid args `name` for command `greet`: command greet missing required key name"
BYTES = ("invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call "
         "used a bytes payload")


def wrong_type(description):
    return f"invalid args `name` for command `greet`: invalid type: {description}, expected a borrowed string"


CHROMIUM_ANSWERS = [
    (True, GREETING), (True, "Hello, ! You've been greeted from C++!"), (True, GREETING),
    (False, MISSING), (False, MISSING), (False, MISSING), (False, MISSING),
    (False, wrong_type("null")), (False, wrong_type("integer `5`")), (False, wrong_type("boolean `true`")),
    (False, wrong_type("floating point `1.5`")), (False, wrong_type("sequence")), (False, wrong_type("map")),
    (False, BYTES), (False, BYTES), (False, "Command Greet not found"),
    (True, "Zemtora"), (True, "0.1.0"), (True, "com.zemtora.desktop"),
    (False, refused("plugin:window|set_title")), (False, refused("plugin:opener|open_path")),
    (False, refused("plugin:nobody|nothing")), (False, "plugin tray not found"),
    (False, "Not allowed to open url https://example.com/ with firefox"),
    (False, "Not allowed to open url file:///etc/passwd"),
]
# Every call settles as {ok, type, value}.
SETTLED = "function (value) { return {ok: true, type: typeof value, value: value}; }, " \
          "function (value) { return {ok: false, type: typeof value, value: value}; }"


def invoke_all(broker, calls):
    return broker.evaluate(f"Promise.all({calls}.map(function (c) {{ return window.__bridge.invoke(c[0], c[1]).then("
                           f"{SETTLED}); }}))")



def scenario_chromium_missing_asset(display):
    """Zemtora's run operation with an empty asset table, in Chromium: a request of the hosted page
    for the local origin gets the program's own refusal, byte for byte, never the network's nor
    an asset (the table's 500 answer is engine-missing-asset's)."""
    facts = {}

    def drive(broker, hosted):
        page_ready(broker, HOSTED)
        facts["fetched"] = broker.evaluate("fetch('http://app.localhost/missing', {mode: 'no-cors'}).then("
                                           "function (r) { return r.type; }, function (e) { return String(e); })")
        facts["response"] = broker.wait_for(lambda r: r["what"] == "response" and r["url"] == LOCAL + "missing",
                                            what="the program's answer")

    out, broker = run_chromium(display, "chromium-missing-asset", os.path.join(PROGRAMS, "empty_assets_app.exe"), drive)
    if broker is None:
        return
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()[-2000:]})")
    response = facts.get("response", {})
    check(response.get("network") is False and response.get("status") == 403
          and response.get("reason") == "Forbidden"
          and response.get("headers") == [{"name": "Content-Type", "value": "text/plain"}]
          and response.get("body") == REFUSAL_BODY,
          f"the program's refusal, byte for byte: {response}")
    check(facts.get("fetched") == "opaque", f"the page's request completes with the program's answer: {facts.get('fetched')}")


# What a document loads of `base`: an image, a classic script, a fetch; each settles as the page
# sees it ("load" or "error"; the fetch's status, or "failed" when it gets no response).
SUBRESOURCES = """(function (base, tag) {
  function element(kind, address) { return new Promise(function (done) {
    const node = document.createElement(kind);
    node.onload = function () { done('load'); }; node.onerror = function () { done('error'); };
    node.src = address; document.body.appendChild(node); }); }
  return Promise.all([element('img', base + 'index.html?' + tag + '-img'),
    element('script', base + 'index.html?' + tag + '-script'),
    fetch(base + 'index.html?' + tag + '-fetch').then(function (r) { return r.status; },
                                                      function () { return 'failed'; })]); })"""
REFUSAL_BODY = b"not served by this program"


def scenario_chromium_local_subresources(display):
    """What a document may load of the local origin, in Chromium: the local page's own images,
    scripts and fetches come from the asset table; once the window shows a remote page, the same
    requests of that page (in either of the local host's forms) get the program's refusal, which
    never reaches the network, and the page gets nothing."""
    facts = {}

    def drive(broker, hosted):
        page_ready(broker, LOCAL + "index.html")
        facts["local"] = broker.evaluate(SUBRESOURCES + "('/', 'local')")
        broker.evaluate(f"location.href = '{HOSTED}remote'; 1")
        page_ready(broker, HOSTED + "remote")
        facts["remote"] = broker.evaluate(SUBRESOURCES + f"('{LOCAL}', 'remote')")
        facts["remote_https"] = broker.evaluate(SUBRESOURCES + "('https://app.localhost/', 'remote-https')")

    out, broker = run_chromium(display, "chromium-local-subresources", LOCAL_START_APP, drive)
    if broker is None:
        return
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()[-2000:]})")
    # An HTML file is no image: the local page's image request is answered, and fails to decode.
    check(facts.get("local") == ["error", "load", 200], f"the local page loads its own script and fetch: {facts.get('local')}")
    for key in ("remote", "remote_https"):
        check(facts.get(key) == ["error", "error", "failed"], f"a remote page gets nothing of the local origin ({key}): {facts.get(key)}")
    responses = {r["url"].split("?", 1)[-1]: r for r in broker.records if r["what"] == "response"}
    for kind in ("img", "script", "fetch"):
        local = responses.get(f"local-{kind}", {})
        check(local.get("network") is False and local.get("status") == 200,
              f"the local page's {kind} comes from the asset table: {local.get('status')} network={local.get('network')}")
        for tag in ("remote", "remote-https"):
            refused_answer = responses.get(f"{tag}-{kind}", {})
            check(refused_answer.get("network") is False and refused_answer.get("status") == 403
                  and refused_answer.get("body") == REFUSAL_BODY,
                  f"the remote page's {kind} ({tag}) gets the program's refusal: {refused_answer}")
    check(not [r for r in broker.records if r["what"] == "network" and "app.localhost" in r["url"]],
          "no request for the local host goes on to the network")


IMPOSTOR_FRAMES = ("http://x@app.localhost/", "https://app.localhost/", "http://app.localhost:8080/")


def scenario_chromium_local(display):
    """The local origin's pages in Chromium, the window opened on the local origin by Zemtora's
    own run operation: every greet text and plugin answer of the Linux case table, the local
    origin's 200 and 500 answers byte for byte, frames get nothing of their own, answers stay with
    their document, and no frame goes to the local host in a form the program does not answer."""
    facts = {}

    def drive(broker, hosted):
        page_ready(broker, LOCAL + "index.html")
        facts["answers"] = invoke_all(broker, CHROMIUM_CALLS)
        facts["served"] = broker.evaluate("""Promise.all(['/index.html'].map(function (path) {
          return fetch(path).then(function (r) { return r.arrayBuffer().then(function (b) {
            return {status: r.status, type: r.headers.get('content-type'), bytes: Array.from(new Uint8Array(b))}; }); }); }))""")
        # A same-origin frame and a cross-origin one: neither has a bridge of its own; what they post
        # reaches nobody.
        broker.evaluate(f"""new Promise(function (done) {{
          const local = document.createElement('iframe'); local.src = '/index.html?frame';
          local.onload = function () {{
            const cross = document.createElement('iframe'); cross.src = '{HOSTED}frame'; cross.onload = done;
            document.body.appendChild(cross); }};
          document.body.appendChild(local); }})""")
        facts["frame_report"] = broker.wait_for(lambda r: r["what"] == "report" and r["value"]["key"] == "frame",
                                                what="the cross-origin frame's report")["value"]
        facts["same_origin_frame"] = broker.evaluate("""(function () { const w = document.querySelector('iframe').contentWindow;
          w.chrome.webview.postMessage('0123456789abcdef0123456789abcdef:1:' + JSON.stringify({id: 1, cmd: 'greet', payload: {name: 'Frame'}}));
          return {bridge: typeof w.__bridge, send: typeof w.__bridgeSend}; })()""")
        # Frames to the local host in forms the program does not answer: cancelled by the program
        # (Chromium itself refuses a frame address with user info before any request).
        for address in IMPOSTOR_FRAMES:
            broker.evaluate(f"(function () {{ const f = document.createElement('iframe'); f.src = '{address}'; "
                            "document.body.appendChild(f); return 1; })()")
        for address in IMPOSTOR_FRAMES[1:]:
            broker.wait_for(lambda r, a=address: r["what"] == "navigation" and r["url"] == a,
                            what=f"the frame navigation to {address}")
        # An answer in flight while its document is replaced by another local one: the new document's
        # first call (the same ticket, 1, in a document of the same origin) gets its own answer.
        broker.evaluate("location.href = '/index.html?old'; 1")
        page_ready(broker, LOCAL + "index.html?old")
        broker.hold_next_script()
        broker.evaluate("window.__bridge.invoke('greet', {name: 'Old'}); location.href = '/index.html?next'; 1")
        page_ready(broker, LOCAL + "index.html?next")
        facts["next"] = broker.evaluate("window.__bridge.invoke('greet', {name: 'Bob'}).then(" + SETTLED + ")")
        # ... and by a remote one: the local answer reaches nothing there.
        broker.evaluate("location.href = '/index.html?gone'; 1")
        page_ready(broker, LOCAL + "index.html?gone")
        broker.hold_next_script()
        broker.evaluate("window.__bridge.invoke('greet', {name: 'Gone'}); location.href = '" + HOSTED + "remote'; 1")
        page_ready(broker, HOSTED + "remote")
        facts["remote_after"] = broker.evaluate("window.__bridge.invoke('greet', {name: 'Ann'}).then(" + SETTLED + ")")
        facts["records"] = list(broker.records)

    out, broker = run_chromium(display, "chromium-local", LOCAL_START_APP, drive)
    if broker is None:
        return
    check(out.returncode == 0, f"the program ends with 0 when its window is closed (got {out.returncode}; {out.stderr.strip()[-2000:]})")
    answers = facts.get("answers") or []
    check(len(answers) == len(CHROMIUM_ANSWERS), f"every call settles ({len(answers)} of {len(CHROMIUM_ANSWERS)})")
    for i, (answer, (ok, value)) in enumerate(zip(answers, CHROMIUM_ANSWERS)):
        check(answer["ok"] == ok and answer["value"] == value and (ok or answer["type"] == "string"),
              f"call {i}: {answer} (expected ok={ok} {value!r})")
    served = facts.get("served") or [{}]
    index = read_asset_bytes("index.html")
    check(served[0].get("status") == 200 and served[0].get("type") == "text/html"
          and (index is None or bytes(served[0].get("bytes", [])) == index),
          f"the local origin's page, byte for byte: {served[0].get('status')} {served[0].get('type')}")
    frame = facts.get("frame_report", {})
    check(frame.get("bridge") == "undefined" and frame.get("send") == "undefined",
          f"a cross-origin frame has no bridge of its own: {frame}")
    same = facts.get("same_origin_frame", {})
    check(same.get("bridge") == "undefined" and same.get("send") == "undefined",
          f"a same-origin frame has no bridge of its own: {same}")
    records = broker.records
    frame_posts = [r for r in records if r["what"] == "posted" and not r["top"]]
    check(len(frame_posts) == 2 and not any(r["what"] == "posted" and r["top"] and "Frame" in json.dumps(r["payload"])
                                            for r in records),
          f"what the frames post reaches no handler: {frame_posts}")
    frames = {r["url"]: r["cancelled"] for r in records if r["what"] == "navigation" and r["frame"]}
    check(frames.get(LOCAL + "index.html?frame") is False and frames.get(HOSTED + "frame") is False,
          f"a local page's frames may show the local origin and remote pages: {frames}")
    # The local host's https form is the local origin too: the program answers it itself, so a
    # loopback listener never sees it. User info or a port: never shown.
    responses = {r["url"]: r for r in records if r["what"] == "response"}
    https = responses.get("https://app.localhost/", {})
    check(frames.get("https://app.localhost/") is False and https.get("network") is False and https.get("status") == 200,
          f"a frame at https://app.localhost/ is answered by the program itself: {https.get('status')} network={https.get('network')}")
    shown_in_frames = [r["url"] for r in records if r["what"] == "frame_commit"]
    for address in ("http://x@app.localhost/", "http://app.localhost:8080/"):
        check(frames.get(address) is not False and address not in shown_in_frames,
              f"a frame never goes to {address}: {'cancelled' if frames.get(address) else 'never asked for'}")
    check(frames.get("http://app.localhost:8080/") is True, "the program cancels a frame's navigation to the local host with a port")
    check(not [r for r in records if r["what"] == "network" and "app.localhost" in r["url"]],
          "no request for the local host goes on to the network")
    check(facts.get("next") == {"ok": True, "type": "string", "value": "Hello, Bob! You've been greeted from C++!"},
          f"a local page that replaced another gets its own first answer: {facts.get('next')}")
    check(facts.get("remote_after") == {"ok": False, "type": "string", "value": refused("greet")},
          f"the remote page that replaced a local one is refused: {facts.get('remote_after')}")
    leaks = [r["value"] for r in records if r["what"] == "report" and r["value"]["key"] == "leak"]
    check(not leaks, f"nothing of the local page's reaches the remote page that replaced it: {leaks}")
    carried = {name: [r["document"] for r in records if r["what"] == "ExecuteScript" and f"Hello, {name}!" in r["script"]]
               for name in ("Old", "Gone")}
    check(carried == {"Old": [LOCAL + "index.html?next"], "Gone": [HOSTED + "remote"]},
          f"the answers held across a navigation reached the next documents: {carried}")
    shown = [r["url"] for r in records if r["what"] == "commit"]
    check(not any("@" in url or url.startswith("https://app.localhost") for url in shown), f"no impostor is shown: {shown}")


def read_asset_bytes(name):
    path = os.path.join(SOURCE, "src", name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def scenario_chromium_hosted(display):
    """The real zemtora.exe in Chromium: the link-click script on the very first page, exact
    refusals for the hosted page, a forged origin ignored, a remote page that calls and then heads
    for the local origin, the impostor addresses never shown, and a render-process crash
    reloads the page."""
    facts = {}

    def drive(broker, hosted):
        page_ready(broker, HOSTED)
        first = broker.wait_for(lambda r: r["what"] == "report" and r["value"]["key"] == "first", what="the first page's report")
        facts["first"] = first["value"]
        box = broker.evaluate("(function () { const r = document.getElementById('blank').getBoundingClientRect(); "
                              "return [r.left + 10, r.top + 10]; })()")
        broker.click(*box)
        facts["click"] = broker.wait_for(lambda r: r["what"] == "report" and r["value"]["key"] == "click",
                                         what="the page's click report")["value"]
        facts["refusals"] = invoke_all(broker, """[['greet', {name: 'Ann'}], ['plugin:window|title', {}],
            ['plugin:opener|open_url', {url: 'https://example.com/'}], ['plugin:app|name', {}]]""")
        facts["forged"] = broker.evaluate("""new Promise(function (done) {
            window.__bridgeSend(JSON.stringify({id: 12, cmd: 'greet', payload: {name: 'Ann'}, origin: 'http://app.localhost',
              url: 'http://app.localhost/', sender: 'http://app.localhost/'}), function (text, failed) { done([text, failed]); }); })""")
        # A call, then the local origin: the window stays, the call is refused.
        facts["posted_then_local"] = broker.evaluate("""(function () {
            const answer = window.__bridge.invoke('greet', {name: 'Ann'}).then(""" + SETTLED + """);
            location.href = 'http://app.localhost/';
            return answer; })()""")
        broker.wait_for(lambda r: r["what"] == "navigation" and r["url"] == LOCAL, what="the navigation to the local origin")
        # The impostor addresses, from the page: never shown.
        for address in ("http://x@app.localhost/", "http://x:y@app.localhost/", "https://app.localhost/"):
            broker.evaluate(f"location.href = '{address}'; 1")
            broker.wait_for(lambda r, a=address: r["what"] == "navigation" and r["url"] == a, what=f"the navigation to {address}")
        facts["still"] = broker.evaluate("location.href")
        # The render process dies: the program reloads the page.
        commits = len([r for r in broker.records if r["what"] == "commit"])
        broker.crash_renderer()
        broker.wait_for(lambda r: r["what"] == "crashed", what="the render process's crash")
        broker.wait_for(lambda r: r["what"] == "Reload", what="the program's reload")
        deadline = time.monotonic() + 30
        while len([r for r in broker.records if r["what"] == "commit"]) <= commits and time.monotonic() < deadline:
            time.sleep(0.05)
        facts["reloaded"] = broker.evaluate("location.href + '|' + typeof window.__bridge")
        # The browser process dies: the program makes a new environment and web view.
        commits = len([r for r in broker.records if r["what"] == "commit"])
        broker.kill_browser()
        broker.wait_for(lambda r: r["what"] == "chromium_restarted", what="a new browser for the program's new web view")
        deadline = time.monotonic() + 30
        while len([r for r in broker.records if r["what"] == "commit"]) <= commits and time.monotonic() < deadline:
            time.sleep(0.05)
        facts["recreated"] = broker.evaluate("location.href + '|' + typeof window.__bridge")
        facts["records"] = list(broker.records)

    impostor = None
    try:
        impostor = HostedServer(port=80, pages={"/": "<!doctype html><script>console.log('report:{\"key\":\"impostor\"}')</script>"})
    except OSError as error:
        print(f"no impostor listener on 127.0.0.1:80 ({error}): the addresses are still checked")
    try:
        out, broker = run_chromium(display, "chromium-hosted", ZEMTORA, drive)
    finally:
        if impostor is not None:
            impostor.close()
    if broker is None:
        return
    check(dll_exports(CHROMIUM_ENGINE) == dll_exports(GENUINE_LOADER) != [],
          "the Chromium engine has the genuine loader's entry points: " + ", ".join(dll_exports(CHROMIUM_ENGINE)))
    check(out.returncode == 0, f"the program ends with 0 when its window is closed (got {out.returncode}; {out.stderr.strip()[-2000:]})")
    check(facts.get("first", {}).get("bridge") == "object", f"the very first page has the bridge: {facts.get('first')}")
    check(facts.get("click") == {"key": "click", "prevented": True},
          f"the link-click script takes a new-window link on the very first page: {facts.get('click')}")
    expected = [{"ok": False, "type": "string", "value": refused(c)} for c in ("greet", "plugin:window|title", "plugin:opener|open_url", "plugin:app|name")]
    check(facts.get("refusals") == expected, f"the hosted page gets the exact refusals: {facts.get('refusals')}")
    forged = facts.get("forged") or ["null", True]
    check(json.loads(forged[0]) == {"id": 12, "ok": False, "value": refused("greet")} and not forged[1],
          f"a message that names the local origin is judged by its real sender: {forged}")
    check(facts.get("posted_then_local") == {"ok": False, "type": "string", "value": refused("greet")},
          f"a remote page that calls and then heads for the local origin is refused: {facts.get('posted_then_local')}")
    records = broker.records
    tops = {r["url"]: r["cancelled"] for r in records if r["what"] == "navigation" and not r["frame"]}
    for address in (LOCAL, "http://x@app.localhost/", "http://x:y@app.localhost/", "https://app.localhost/"):
        check(tops.get(address) is True, f"a remote page never takes the window to {address}: {tops.get(address)}")
    shown = [r["url"] for r in records if r["what"] == "commit"]
    check(all(url.startswith(HOSTED) for url in shown), f"only the hosted app is ever shown: {shown}")
    check(not any(r["what"] == "report" and r["value"].get("key") == "impostor" for r in records)
          and (impostor is None or not impostor.requests),
          f"the loopback impostor is never asked for anything: {impostor.requests if impostor else 'no listener'}")
    check(facts.get("still", "").startswith(HOSTED), f"the window stays on the hosted page: {facts.get('still')}")
    check(facts.get("reloaded") == HOSTED + "|object", f"after a render-process crash the page is back, with its bridge: {facts.get('reloaded')}")
    check(facts.get("recreated") == HOSTED + "|object",
          f"after the browser process died the program's new web view shows the page, with its bridge: {facts.get('recreated')}")


# The system's handlers, as the opener reaches them --------------------------------------------

URL_HANDLER = os.path.join(PROGRAMS, "url_handler.exe")
HANDLED_SCHEMES = ("http", "https", "mailto", "tel")


class RecordingHandlers:
    """url_handler.exe registered in the prefix as the open command of every scheme the opener's
    scope admits, for one scenario: each start appends its command line to a log. The prefix's own
    handlers come back afterwards."""

    def __init__(self, display, name):
        self.display = display
        self.folder = os.path.join(ARTEFACTS, name + "-handler")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copy(URL_HANDLER, self.folder)
        self.program = windows_path(os.path.join(self.folder, "url_handler.exe"))
        self.log = os.path.join(self.folder, "handled.txt")
        self.saved = {}
        for scheme in HANDLED_SCHEMES:
            key = rf"HKCR\{scheme}\shell\open\command"
            known = wine(["reg", "query", rf"HKCR\{scheme}"], display).returncode == 0
            self.saved[scheme] = self._default_value(key) if known else "absent"
            wine(["reg", "add", key, "/ve", "/d", f'"{self.program}" "%1"', "/f"], display, check=True)

    def _default_value(self, key):
        out = wine(["reg", "query", key, "/ve"], self.display)
        for line in out.stdout.splitlines():
            _name, kind, value = (line.strip().split("    ", 2) + ["", ""])[:3]
            if kind in ("REG_SZ", "REG_EXPAND_SZ"):
                return kind, value
        return None

    def restore(self):
        for scheme, saved in self.saved.items():
            key = rf"HKCR\{scheme}\shell\open\command"
            if saved == "absent":
                delete_registry_key(self.display, rf"HKCR\{scheme}")
            elif saved is None:
                delete_registry_key(self.display, key)
            else:
                wine(["reg", "add", key, "/ve", "/t", saved[0], "/d", saved[1], "/f"], self.display)

    def starts(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for(self, predicate, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            starts = self.starts()
            if predicate(starts):
                return starts
            time.sleep(0.05)
        raise TimeoutError(f"{what}: the handler got {self.starts()}")

    def command_line(self, address):
        """What the system starts for `address` under the registered command."""
        return f'"{self.program}" "{address}"'


# Addresses a local page opens: each comes to the handler as one argument, exactly as asked for,
# with the characters a command interpreter would act on (& ^ %) and non-ASCII ones untouched.
OPENED_ADDRESSES = [
    "https://example.com/plain",
    "http://example.com/path?x=1",
    "mailto:someone@example.com",
    "tel:+15550100",
    "https://example.com/a b/c&d=%41^e|f<g>?q=\u00e9\u00fc\u4e2d&r=%USERPROFILE%#\u2713",
    "mailto:\u00e9mile@example.com?subject=a b&body=c^d",
]
# A quote would end the handler's argument and pass the rest as its own options: it arrives as
# the %22 every URL form writes for it, the address still one argument.
QUOTED_ADDRESS = 'https://example.com/say"hi" --new-window "x'
QUOTED_ARRIVES = "https://example.com/say%22hi%22 --new-window %22x"
REFUSED_ADDRESSES = ["ftp://example.com/", "file:///C:/windows/win.ini", "HTTPS://example.com/", "sms:+15550100",
                     "javascript:alert(1)", " https://example.com/"]
# Links on the local page, at 40 px steps from the top, as the Linux end-to-end page has them.
OPENER_LINKS = """(function () {
  const links = [['blank', 'https://example.com/blank', '_blank'], ['modified', 'https://example.com/modified', ''],
    ['prevented', 'https://example.com/prevented', '_blank'], ['ftp', 'ftp://example.com/file', '_blank'],
    ['mailto', 'mailto:someone@example.com', '_blank'], ['shadow', 'https://example.com/shadow', '_blank'],
    ['plain', '/index.html?landed', '']];
  document.body.innerHTML = '';
  links.forEach(function (entry, i) {
    const link = document.createElement('a');
    link.id = entry[0]; link.href = entry[1]; link.textContent = entry[0];
    if (entry[2]) link.target = entry[2];
    link.style.cssText = 'position:absolute;left:20px;width:300px;height:30px;display:block;top:' + (20 + 40 * i) + 'px';
    if (entry[0] === 'prevented') link.addEventListener('click', function (e) { e.preventDefault(); });
    if (entry[0] === 'shadow') {
      const host = document.createElement('div');
      host.style.cssText = link.style.cssText;
      link.style.cssText = 'display:block;width:300px;height:30px';
      host.attachShadow({mode: 'open'}).appendChild(link);
      document.body.appendChild(host);
    } else {
      document.body.appendChild(link);
    }
  });
  window.marker = 'still here';
  function seen(event) {
    const target = event.composedPath()[0];
    console.log('report:' + JSON.stringify({key: 'click', id: target.id, button: event.button,
      prevented: event.defaultPrevented}));
  }
  window.addEventListener('click', function (event) {
    seen(event);
    // What the script left to the web view stays on this page unless the case is the plain click.
    if (event.composedPath()[0].id !== 'plain') event.preventDefault();
  });
  window.addEventListener('auxclick', function (event) { seen(event); event.preventDefault(); });
  return 1; })()"""
ALT, CTRL, SHIFT = 1, 2, 8
# (what, link, button, modifiers, the script takes it, what opens)
LINK_CLICKS = [
    ("target _blank", "blank", "left", 0, True, "https://example.com/blank"),
    ("Ctrl on a plain link", "modified", "left", CTRL, True, "https://example.com/modified"),
    ("Shift on a plain link", "modified", "left", SHIFT, True, "https://example.com/modified"),
    ("Alt held", "blank", "left", ALT, False, None),
    ("middle button", "blank", "middle", 0, False, None),
    ("the link prevented its own default", "prevented", "left", 0, True, None),
    ("ftp address", "ftp", "left", 0, False, None),
    ("mailto address", "mailto", "left", 0, True, "mailto:someone@example.com"),
    ("link inside a shadow tree", "shadow", "left", 0, True, "https://example.com/shadow"),
]
OPENER_HOSTED_PAGE = """<!doctype html><title>hosted links</title>
<a id="blank" href="https://example.com/remote-blank" target="_blank" style="display:block;width:300px;height:30px">out</a>
<a id="sms" href="sms:+15550100" style="display:block;width:300px;height:30px">sms</a>
<a id="mailto" href="mailto:plain@example.com" style="display:block;width:300px;height:30px">mail</a>
<a id="tel" href="tel:+15550199" style="display:block;width:300px;height:30px">call</a>
<script>
window.marker = 'still here';
// With no click behind it, a script cannot open another program.
location.href = 'mailto:unasked@example.com';
window.addEventListener('click', function (event) {
  console.log('report:' + JSON.stringify({key: 'click', id: event.target.id, prevented: event.defaultPrevented}));
});
</script>"""


def link_box(broker, link):
    """Where a real click on the link with id `link` lands (one in a shadow tree included)."""
    return broker.evaluate(f"(function () {{ const l = document.getElementById('{link}') || "
                           f"document.querySelector('div').shadowRoot.getElementById('{link}'); "
                           "const r = l.getBoundingClientRect(); return [r.left + 10, r.top + 10]; })()")


def click_seen(broker, link, button="left", modifiers=0):
    """Clicks the link and returns what the page's own listener reported of that click."""
    def reports():
        return [r["value"] for r in broker.records if r["what"] == "report" and r["value"]["key"] == "click"]
    count = len(reports())
    broker.click(*link_box(broker, link), button=button, modifiers=modifiers)
    broker.wait_for(lambda _r: len(reports()) > count, what=f"the page's report of the click on {link}")
    return reports()[count]


def handler_arguments(starts, leave_out=()):
    """The address each start of the handler got (its arguments when not exactly one), sorted."""
    return sorted(s["arguments"][0] if len(s["arguments"]) == 1 else s["arguments"] for s in starts
                  if s["arguments"] not in [[a] for a in leave_out])


def scenario_chromium_opener(display):
    """What the opener lets the local page open reaches the system's handler under Wine, Zemtora's
    own run operation on the local origin in Chromium: open_url starts the scheme's registered
    handler with exactly the address asked for as its one argument, never through a command
    interpreter; what the address scope refuses starts nothing; real clicks the link-click script
    takes open their link (the Linux edition's table), the others, a script's own window.open and
    its mailto: navigation open nothing, and the window keeps its page."""
    facts = {}
    sentinels = []

    def settle(broker, handlers, tag, expected):
        """Every start asked for so far has reached the log: a last address is opened, and it and
        every address expected by then are waited for. The program asks in order, but each start is
        a process of its own, and on a busy machine a later one can write its line first."""
        address = f"https://example.com/settled-{tag}"
        sentinels.append(address)
        answer = broker.evaluate(f"window.__bridge.invoke('plugin:opener|open_url', {{url: {json.dumps(address)}}})"
                                 f".then({SETTLED})")
        check(answer == {"ok": True, "type": "object", "value": None}, f"open_url({address}) answers null: {answer}")
        want = Counter(list(expected) + sentinels)

        def arrived(starts):
            return not want - Counter(s["arguments"][0] for s in starts if len(s["arguments"]) == 1)
        return handlers.wait_for(arrived, f"{address} and every start expected before it")

    def drive(broker, hosted):
        handlers = facts["handlers"]
        page_ready(broker, LOCAL + "index.html")
        calls = "[" + ", ".join(f"['plugin:opener|open_url', {{url: {json.dumps(a)}}}]"
                                for a in OPENED_ADDRESSES + [QUOTED_ADDRESS] + REFUSED_ADDRESSES) + "]"
        facts["answers"] = invoke_all(broker, calls)
        opened_by_calls = OPENED_ADDRESSES + [QUOTED_ARRIVES]
        facts["after_calls"] = settle(broker, handlers, "calls", opened_by_calls)

        broker.evaluate(OPENER_LINKS)
        facts["clicks"] = [click_seen(broker, link, button, modifiers) for _what, link, button, modifiers, *_rest
                           in LINK_CLICKS]
        # A script opens a window and heads for another program's address with no click behind it.
        broker.evaluate("window.open('https://example.com/scripted', '_blank'); "
                        "location.href = 'mailto:unasked@example.com'; 1")
        facts["after_clicks"] = settle(broker, handlers, "clicks",
                                       opened_by_calls + [opened for *_rest, opened in LINK_CLICKS if opened])
        facts["still"] = broker.evaluate("location.href + '|' + window.marker")
        # A plain primary click is the web view's: the window goes there.
        broker.click(*link_box(broker, "plain"))
        page_ready(broker, LOCAL + "index.html?landed")

    facts["handlers"] = handlers = RecordingHandlers(display, "chromium-opener")
    try:
        out, broker = run_chromium(display, "chromium-opener", LOCAL_START_APP, drive)
    finally:
        handlers.restore()
    if broker is None:
        return
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()[-2000:]})")
    expected = [{"ok": True, "type": "object", "value": None}] * (len(OPENED_ADDRESSES) + 1) + [
        {"ok": False, "type": "string", "value": f"Not allowed to open url {a}"} for a in REFUSED_ADDRESSES]
    answers = facts.get("answers") or []
    for address, answer, want in zip(OPENED_ADDRESSES + [QUOTED_ADDRESS] + REFUSED_ADDRESSES, answers, expected):
        check(answer == want, f"open_url({address!r}) answers {want['value']!r}: {answer}")

    starts = facts.get("after_calls") or []
    check(handler_arguments(starts, sentinels) == sorted(OPENED_ADDRESSES + [QUOTED_ARRIVES]),
          "every address the scope admits reaches its handler as one argument, and nothing else: "
          f"{handler_arguments(starts, sentinels)}")
    for address in OPENED_ADDRESSES + [QUOTED_ARRIVES]:
        lines = [s["line"] for s in starts if s["arguments"] == [address]]
        check(lines == [handlers.command_line(address)],
              f"the handler's command line holds {address!r} exactly, no interpreter between: {lines}")

    clicks = facts.get("clicks") or []
    check(len(clicks) == len(LINK_CLICKS), f"the page saw every click ({len(clicks)} of {len(LINK_CLICKS)})")
    for (what, link, _button, _modifiers, taken, _opened), report in zip(LINK_CLICKS, clicks):
        check(report.get("id") == link and report.get("prevented") == taken,
              f"{what}: the page saw the click on {link}, {'taken' if taken else 'left'} by the script: {report}")
    earlier = Counter(s["line"] for s in starts)
    clicked = []
    for start in facts.get("after_clicks") or []:
        if earlier[start["line"]] > 0:
            earlier[start["line"]] -= 1
        else:
            clicked.append(start)
    want = sorted(opened for *_rest, opened in LINK_CLICKS if opened)
    check(handler_arguments(clicked, sentinels) == want,
          "the clicks the script takes open their link; the others, a script's window.open and its mailto: "
          f"nothing: {handler_arguments(clicked, sentinels)}")
    check(facts.get("still") == LOCAL + "index.html|still here", f"the window keeps its page: {facts.get('still')}")
    scripted = [r["cancelled"] for r in broker.records if r["what"] == "navigation" and r["url"].startswith("mailto:")]
    check(scripted == [True], f"the script's mailto: navigation is stopped in the window: {scripted}")


def scenario_chromium_hosted_opener(display):
    """The real zemtora.exe in Chromium, its handlers recorded: the hosted page's new-window click
    is taken from the web view and refused, and opens nothing; its plain mailto: and tel: links
    (real clicks) go to the opener's scope and open, its sms: link and its script's own mailto:
    open nothing, none is left to the engine, and the page stays (as on Linux)."""
    facts = {}

    def drive(broker, hosted):
        handlers = facts["handlers"]
        page_ready(broker, HOSTED)
        broker.evaluate(f"location.href = '{HOSTED}opener-links'; 1")
        page_ready(broker, HOSTED + "opener-links")
        facts["blank"] = click_seen(broker, "blank")
        # The page's next call is answered after the click's own: by then the click was judged.
        facts["after_blank"] = broker.evaluate("window.__bridge.invoke('greet', {name: 'Ann'}).then(" + SETTLED + ")")
        facts["starts_after_blank"] = handlers.starts()
        facts["plain"] = [click_seen(broker, link) for link in ("sms", "mailto", "tel")]
        facts["starts"] = handlers.wait_for(lambda starts: len(starts) >= 2, "the plain mailto: and tel: links opened")
        facts["still"] = broker.evaluate("location.href + '|' + window.marker")

    HOSTED_PAGES["/opener-links"] = OPENER_HOSTED_PAGE
    facts["handlers"] = handlers = RecordingHandlers(display, "chromium-hosted-opener")
    try:
        out, broker = run_chromium(display, "chromium-hosted-opener", ZEMTORA, drive)
    finally:
        handlers.restore()
        HOSTED_PAGES.pop("/opener-links", None)
    if broker is None:
        return
    check(out.returncode == 0, f"the program ends with 0 (got {out.returncode}; {out.stderr.strip()[-2000:]})")
    check(facts.get("blank") == {"key": "click", "id": "blank", "prevented": True},
          f"the new-window click is taken from the web view: {facts.get('blank')}")
    check(facts.get("after_blank") == {"ok": False, "type": "string", "value": refused("greet")}
          and facts.get("starts_after_blank") == [],
          f"the intercepted click opens nothing: {facts.get('starts_after_blank')}")
    plain = facts.get("plain") or []
    check([(r.get("id"), r.get("prevented")) for r in plain] == [("sms", False), ("mailto", False), ("tel", False)],
          f"plain links are not the link-click script's: {plain}")
    final = handlers.starts()
    check(handler_arguments(final) == ["mailto:plain@example.com", "tel:+15550199"],
          f"the plain mailto: and tel: links open, the sms: link and the script's mailto: nothing: {handler_arguments(final)}")
    outside = sorted((r["url"], r["cancelled"]) for r in broker.records if r["what"] == "navigation"
                     and r["url"].split(":", 1)[0] in ("mailto", "tel", "sms"))
    check(outside == sorted((url, True) for url in ("mailto:unasked@example.com", "sms:+15550100",
                                                    "mailto:plain@example.com", "tel:+15550199")),
          f"no address of another program is left to the engine: {outside}")
    check(facts.get("still") == HOSTED + "opener-links|still here", f"the page stays: {facts.get('still')}")

OFFLINE = "You are offline. Check your network connection."
UNREACHABLE = "The service cannot be reached right now."
NOT_SECURE = "The connection is not secure: the service's certificate is not trusted."
CRASHED = "The page stopped working several times in a row."
CANNOT_CONNECT, CERTIFICATE_IS_INVALID = 12, 5  # COREWEBVIEW2_WEB_ERROR_STATUS


def between(records, first, last):
    """The records after the first step that does `first` and up to the next one that does `last`."""
    out, inside = [], False
    for record in records:
        if record["call"] == "step" and record["step"].get("do") == first and not inside:
            inside = True
        elif record["call"] == "step" and record["step"].get("do") == last and inside:
            break
        elif inside:
            out.append(record)
    return out


def scenario_engine_recovery(display):
    """The failure page on the recording engine: the hosted address cannot be reached at first,
    so the program's failure page stands in (it gets no command) and the window opens the address
    by itself once the "server" answers; a certificate the engine does not trust is refused (never
    the engine's page with its way to go on), and its failure page waits for "Try again"; a remote
    page cannot take the window to a file or another program's scheme; a page that stopped
    answering is reloaded after a bounded wait."""
    steps = [
        {"do": "await", "call": "NavigateToString"},
        {**call("about:blank", 1, "greet", {"name": "Ann"}), "answered": False},
        {"do": "serve", "url": HOSTED},
        {"do": "await", "call": "Navigate", "count": 2},
        {"do": "await", "call": "add_NavigationCompleted"},
        {"do": "fail_loads", "url": HOSTED, "status": CERTIFICATE_IS_INVALID},
        {"do": "navigate", "url": HOSTED},  # a link of the page to its own address
        {"do": "await", "call": "NavigateToString", "count": 2},
        {"do": "serve", "url": HOSTED},
        {"do": "navigate", "url": "about:blank"},  # "Try again": the failure page reloads itself
        {"do": "await", "call": "Navigate", "count": 3},
        {"do": "navigate", "url": "file:///C:/windows/win.ini"},
        {"do": "navigate", "url": "ms-settings:privacy"},
        {"do": "navigate", "url": "https://example.com/", "redirected": True},
        {"do": "navigate", "url": "https://app.zemtora.com/elsewhere"},
        {"do": "process_failed", "kind": "unresponsive"},
        {"do": "process_failed", "kind": "unresponsive"},
        {"do": "await", "call": "Reload"},
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-recovery", steps, fail=None,
                              control_extra={"fail_loads": {HOSTED: CANNOT_CONNECT}})
    check(out.returncode == 0, f"closing the window ends the process with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(not calls(records, "unexpected"), "no engine call the test did not plan for: " + json.dumps(calls(records, "unexpected")))
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))

    shown = calls(records, "NavigateToString")
    failed = calls(records, "load_failed")
    check(failed and failed[0] == {"call": "load_failed", "url": HOSTED, "status": CANNOT_CONNECT},
          f"the first load of the hosted address fails: {failed[:1]}")
    check(len(shown) >= 1 and UNREACHABLE in shown[0]["html"] and "tries again by itself" in shown[0]["html"]
          and "<h1>Zemtora</h1>" in shown[0]["html"] and "data:image/png;base64,iVBORw0KGgo" in shown[0]["html"],
          "the failure page names the product, shows the icon, says why and that it tries again")
    blank = [g for g in answers_by_step(records) if g["step"]["do"] == "message"]
    check(blank and blank[0]["answers"] == [], f"the failure page gets no command, not even a refusal: {blank[:1]}")
    retried = between(records, "serve", "fail_loads")
    check([r["url"] for r in calls(retried, "Navigate")] == [HOSTED]
          and not calls(retried, "load_failed") and not calls(retried, "NavigateToString"),
          "once the server answers, the window opens the hosted address by itself, and it loads")

    refused = calls(records, "certificate_error")
    check(refused and refused[0]["handled"] and refused[0]["action"] == 1 and not calls(records, "warning_page"),
          f"the untrusted certificate is refused: never the engine's warning page ({refused})")
    check(len(shown) == 2 and NOT_SECURE.replace("'", "&#39;") in shown[1]["html"] and "tries again by itself" not in shown[1]["html"]
          and "continue" not in shown[1]["html"].lower(),
          "the certificate's failure page says the connection is not secure and offers no way to go on")
    try_again = [r for r in records if r["call"] == "navigation" and r["url"] == "about:blank" and r["from"] == "about:blank"]
    check(try_again and try_again[-1]["cancelled"] and len(calls(records, "Navigate")) == 3
          and calls(records, "Navigate")[-1]["url"] == HOSTED,
          "\"Try again\" on the failure page becomes the program's own load of the address it stands for")

    navigations = {r["url"]: r["cancelled"] for r in calls(records, "navigation") if not r["frame"]}
    for url, cancelled in (("file:///C:/windows/win.ini", True), ("ms-settings:privacy", True),
                           ("https://example.com/", False), ("https://app.zemtora.com/elsewhere", False)):
        check(navigations.get(url) == cancelled,
              f"a remote page {'may not' if cancelled else 'may'} take the window to {url} ({navigations.get(url)})")

    check(len(calls(records, "Reload")) == 1, "a page that stopped answering is reloaded once after the wait, "
          "however often the engine says so")


def scenario_engine_browser_exit(display):
    """The engine's browser process ends: its controller is closed, and a new environment comes
    only once the old one says BrowserProcessExited (the profile folder is free), on the page the
    user was on rather than the one the program last asked for; three quick ends show the failure
    page, whose "Try again" starts afresh."""
    elsewhere = "https://app.zemtora.com/elsewhere"
    steps = [
        {"do": "await", "call": "add_NavigationCompleted"},
        {"do": "navigate", "url": elsewhere},
        {"do": "process_failed", "kind": "browser"},
        {"do": "await", "call": "Navigate", "count": 2},
        {"do": "process_failed", "kind": "browser"},
        {"do": "await", "call": "Navigate", "count": 3},
        {"do": "process_failed", "kind": "browser"},
        {"do": "await", "call": "NavigateToString"},
        {"do": "navigate", "url": "about:blank"},  # "Try again"
        {"do": "await", "call": "Navigate", "count": 4},
        call(LOCAL, 40, "greet", {"name": "Ann"}),
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-browser-exit", steps)
    check(out.returncode == 0, f"closing the window ends the process with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(not calls(records, "unexpected"), "no engine call the test did not plan for: " + json.dumps(calls(records, "unexpected")))
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))

    order = [r["call"] for r in records if r["call"] in ("Close", "BrowserProcessExited", "CreateCoreWebView2EnvironmentWithOptions")]
    check(order == ["CreateCoreWebView2EnvironmentWithOptions"] + ["Close", "BrowserProcessExited",
                                                                   "CreateCoreWebView2EnvironmentWithOptions"] * 3 + ["Close"],
          f"each end of the browser process: the controller closed, then BrowserProcessExited, then a new environment: {order}")
    folders = {r["user_data_folder"] for r in calls(records, "CreateCoreWebView2EnvironmentWithOptions")}
    check(len(folders) == 1, f"on the same profile folder: {folders}")
    closes = calls(records, "Close")
    check(all(c["parent_is_window"] for c in closes), "every controller is closed while its window exists")
    navigations = [r["url"] for r in calls(records, "Navigate")]
    check(navigations == [HOSTED, elsewhere, elsewhere, elsewhere],
          f"the recreated view opens the page the user was on, not the address last asked for: {navigations}")
    shown = calls(records, "NavigateToString")
    check(len(shown) == 1 and CRASHED in shown[0]["html"] and "tries again by itself" not in shown[0]["html"],
          "the third quick end shows the failure page, which waits for the user")
    last = [g for g in answers_by_step(records) if g["step"]["do"] == "message"]
    check(last and last[-1]["answers"] == [{"id": 40, "ok": True, "value": GREETING}],
          f"after \"Try again\" the page is answered again: {last[-1:]}")


def scenario_engine_navigate_refused(display):
    """The engine refuses a navigation at once (Navigate fails) after the window's first page: the
    program does not end; each of the recovery's own loads that the engine refuses (the retry
    timer's, "Try again", the reopening after the browser process ended) is a failed load, which
    shows the failure page again, and the next load that goes ahead shows the page."""
    steps = [
        {"do": "await", "call": "NavigateToString"},
        {"do": "fail_navigate", "code": "0x80070057"},
        {"do": "await", "call": "NavigateToString", "count": 2},  # the retry timer's load
        {"do": "await", "call": "navigation", "count": 3},  # the failure page is up
        {"do": "fail_navigate", "code": "0x80004005"},
        {"do": "navigate", "url": "about:blank"},  # "Try again"
        {"do": "await", "call": "NavigateToString", "count": 3},
        {"do": "await", "call": "navigation", "count": 5},
        {"do": "serve", "url": HOSTED},
        {"do": "navigate", "url": "about:blank"},  # "Try again", and the server answers
        {"do": "await", "call": "navigation", "count": 7},
        {"do": "fail_navigate", "code": "0x80070057"},
        {"do": "process_failed", "kind": "browser"},
        {"do": "await", "call": "NavigateToString", "count": 4},  # the new engine's first page
        {"do": "await", "call": "navigation", "count": 8},
        {"do": "navigate", "url": "about:blank"},  # "Try again"
        {"do": "await", "call": "navigation", "count": 10},
        {"do": "close"},
    ]
    out, records = run_engine(display, "engine-navigate-refused", steps,
                              control_extra={"fail_loads": {HOSTED: CANNOT_CONNECT}})
    check(out.returncode == 0, f"closing the window ends the process with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(out.stderr.strip() == "", f"a refused navigation after the first is no fatal report: {out.stderr.strip()}")
    check(not calls(records, "unexpected"), "no engine call the test did not plan for: " + json.dumps(calls(records, "unexpected")))
    check(not calls(records, "timeout"), "every awaited call came: " + json.dumps(calls(records, "timeout")))

    asked = [r["url"] for r in calls(records, "Navigate")]
    refusals = [r["url"] for r in calls(records, "navigate_refused")]
    check(asked == [HOSTED] * 6 and refusals == [HOSTED] * 3,
          f"the recovery asks for the hosted address each time, three of them refused: {asked}, refused {refusals}")
    shown = calls(records, "NavigateToString")
    check(len(shown) == 4 and all(UNREACHABLE in page["html"] and "tries again by itself" in page["html"] for page in shown),
          f"each refusal shows the failure page again, which keeps trying: {len(shown)} pages")
    for first, last, what in (("fail_navigate", "fail_navigate", "the retry timer's load"),
                              ("navigate", "serve", "\"Try again\"")):
        part = between(records, first, last)
        check(calls(part, "navigate_refused") and calls(part, "NavigateToString"),
              f"{what} refused: the failure page again")
    reopened = between(records, "process_failed", "close")
    check(calls(reopened, "CreateCoreWebView2EnvironmentWithOptions") and calls(reopened, "navigate_refused")
          and calls(reopened, "NavigateToString"),
          "the new engine's first page refused after the browser process ended: the failure page, no end")
    loaded = [r["url"] for r in calls(records, "navigation") if r["url"] == HOSTED and not r["cancelled"]]
    check(len(loaded) == 3 and len(calls(records, "load_failed")) == 1,
          f"once the engine takes the loads again, the hosted page loads: {loaded}")


def scenario_engine_popups(display):
    """What a page asks of its window: window.open and a middle click open nothing (never a bare
    engine window on the profile); HTML fullscreen fills the monitor without a frame and gives the
    window its frame and place back; window.close() closes the window as the user would."""
    steps = [
        {"do": "await", "call": "add_NewWindowRequested"},
        {"do": "new_window", "url": "https://example.com/ad"},
        {"do": "new_window", "url": HOSTED + "other", "user": True},
        {"do": "window"},
        {"do": "fullscreen", "on": True},
        {"do": "window"},
        {"do": "fullscreen", "on": False},
        {"do": "window"},
        {"do": "window_close"},
    ]
    out, records = run_engine(display, "engine-popups", steps)
    check(out.returncode == 0, f"window.close() ends the process as a user's close does, with 0 (got {out.returncode}; {out.stderr.strip()})")
    check(not calls(records, "unexpected"), "no engine call the test did not plan for: " + json.dumps(calls(records, "unexpected")))
    opened = calls(records, "new_window")
    check(len(opened) == 2 and all(o["handled"] and not o["engine_window"] for o in opened),
          f"window.open and a middle click are handled: no engine window opens ({opened})")
    check(calls(records, "Close") and calls(records, "Close")[-1]["parent_is_window"], "the controller closes while its window exists")
    windows = calls(records, "window")
    if check(len(windows) == 3, f"three looks at the window ({len(windows)})"):
        before, full, after = windows
        width, height = [int(n) for n in SCENARIOS["engine-popups"][1].split("x")]
        check(full["rect"] == [0, 0, width, height] and not full["caption"],
              f"in fullscreen the window fills the monitor without a frame: {full['rect']} caption {full['caption']}")
        check(after["rect"] == before["rect"] and after["caption"] and before["caption"],
              f"leaving fullscreen gives the window its frame and place back: {before['rect']} -> {after['rect']}")
        bounds = calls(records, "put_Bounds")
        check(any(b["bounds"] == [0, 0, width, height] for b in bounds), "the view fills the screen meanwhile")


SCENARIOS = {
    "prefix": (scenario_prefix, "1600x1000"),
    "unit": (scenario_unit, "1600x1000"),
    "missing-runtime": (scenario_missing_runtime, "1600x1000"),
    "runtime-found": (scenario_runtime_found, "1600x1000"),
    "loader-missing": (scenario_loader_missing, "1600x1000"),
    "standin-app": (lambda display: scenario_standin_app(display, 96), "1600x1000"),
    # 150 %: the screen must hold 1920 x 1200 plus the frame.
    "standin-app-150": (lambda display: scenario_standin_app(display, 144), "2560x1600"),
    "engine": (lambda display: scenario_engine(display, 96), "1600x1000"),
    "engine-150": (lambda display: scenario_engine(display, 144), "2560x1600"),
    "engine-failures": (scenario_engine_failures, "1600x1000"),
    "engine-missing-asset": (scenario_engine_missing_asset, "1600x1000"),
    "engine-bridge": (scenario_engine_bridge, "1600x1000"),
    "engine-window": (scenario_engine_window, "1600x1000"),
    "engine-images": (scenario_engine_images, "1600x1000"),
    "engine-menus": (scenario_engine_menus, "1600x1000"),
    "chromium-local": (scenario_chromium_local, "1600x1000"),
    "chromium-hosted": (scenario_chromium_hosted, "1600x1000"),
    "chromium-missing-asset": (scenario_chromium_missing_asset, "1600x1000"),
    "chromium-local-subresources": (scenario_chromium_local_subresources, "1600x1000"),
    "chromium-opener": (scenario_chromium_opener, "1600x1000"),
    "chromium-hosted-opener": (scenario_chromium_hosted_opener, "1600x1000"),
    "engine-recovery": (scenario_engine_recovery, "1600x1000"),
    "engine-browser-exit": (scenario_engine_browser_exit, "1600x1000"),
    "engine-popups": (scenario_engine_popups, "1600x1000"),
    "engine-navigate-refused": (scenario_engine_navigate_refused, "1600x1000"),
}


def own_prefix(scenario):
    """Points the scenario's Wine at a fresh copy of the readied prefix, inside the cross build:
    what one scenario does to its prefix (registry values, the program's profile, processes left
    running) reaches no other. Returns False when no prefix is readied."""
    global PREFIX, WINE_HOME
    if not os.path.exists(os.path.join(READY_PREFIX, "system.reg")):
        return False
    place = os.path.join(BUILD, "wine", scenario)
    PREFIX, WINE_HOME = os.path.join(place, "prefix"), os.path.join(place, "home")
    shutil.rmtree(place, ignore_errors=True)
    os.makedirs(WINE_HOME)
    copy_prefix(READY_PREFIX, READY_HOME, PREFIX, WINE_HOME)
    return True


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
    if sys.argv[1] != "prefix" and not own_prefix(sys.argv[1]):
        print(f"no Wine prefix readied in {READY_PREFIX} (run the prefix scenario first)")
        return 1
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
