#!/usr/bin/env python3
"""The Windows edition under Wine, in a private Xvfb, as a user would meet it.

    wine_checks.py <scenario>

Scenarios: prefix, unit, missing-runtime, runtime-found, loader-missing, standin-app,
standin-app-150, engine, engine-150, engine-failures, engine-missing-asset, engine-bridge,
engine-window, engine-images, engine-menus.

The engine scenarios run the real zemtora.exe with the recording test engine (a test-only
WebView2Loader.dll, tests/windows/recording_engine) beside a copy of it: the engine records what the
program asks of it and plays the events a test scripts (messages with a chosen sender, requests,
process failures, creation failures).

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
from zemtora_checks import (  # noqa: E402
    PrivateDisplay, check, failures, keep_prefix, kept_prefix, restore_prefix, wine_environment)

SKIP = 77
BUILD = os.environ.get("ZEMTORA_WINDOWS_BUILD_DIR", "")
SOURCE = os.environ.get("SOURCE_DIR", "")
PREFIX = os.path.join(BUILD, "wine-prefix")
WINE_HOME = os.path.join(BUILD, "wine-home")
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


def run_engine(display, name, steps, fail=None, dpi=96, on_hold=None, program=ZEMTORA, level=None):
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
        {"do": "process_failed", "kind": "render"},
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

    check(len(calls(records, "Reload")) == 2,
          f"a render-process failure reloads the page; the third within a minute stops that ({len(calls(records, 'Reload'))} reloads)")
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
