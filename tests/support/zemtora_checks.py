"""What the Python checkers share: the `check` line and its failure list, a private Xvfb, the
Wine environment kept inside a work folder, and the project's version.

A checker next to tests/support imports it after putting this folder on its path:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from zemtora_checks import check, failures
"""

import os
import re
import subprocess

# Every failed check's text, in order; a checker's exit code follows from it.
failures = []


def check(condition, what):
    """Prints one result line ("ok" or "FAILED" and what was checked) and records a failure."""
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class PrivateDisplay:
    """An Xvfb of our own on a display number it picks itself."""

    def __init__(self, size="1024x768"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.name = ":" + pipe.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def wine_environment(prefix, home, display):
    """The environment for Wine in one prefix: its menu builder off and HOME in a folder of the
    checker's own, so nothing reaches the real desktop's menus or file associations; no install
    prompts for Mono or Gecko; quiet."""
    env = dict(os.environ)
    env.update(
        WINEPREFIX=prefix,
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d",
        HOME=home,
        DISPLAY=display,
    )
    env.pop("XDG_DATA_HOME", None)
    env.pop("XDG_CONFIG_HOME", None)
    os.makedirs(home, exist_ok=True)
    return env


def project_version(source):
    """The version in the project() call of <source>/CMakeLists.txt."""
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"^project\(zemtora VERSION ([0-9.]+)", f.read(), re.M).group(1)
