"""What the Python checkers share: the `check` line and its failure list, a private Xvfb, the
Wine environment kept inside a work folder, a booted Wine prefix kept between runs, and the
project's version.

A checker next to tests/support imports it after putting this folder on its path:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from zemtora_checks import check, failures
"""

import os
import re
import shutil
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


def kept_prefix():
    """Where a booted prefix for this Wine version is kept outside the clone (ZEMTORA_CACHE_DIR, set
    by scripts/cache-env.sh), or None."""
    cache = os.environ.get("ZEMTORA_CACHE_DIR")
    if not cache:
        return None
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    if not version:
        return None
    return os.path.join(cache, "wine-prefix", re.sub(r"[^A-Za-z0-9.+~-]", "_", version))


# Windows binaries of a booted prefix: Wine writes them only when it updates the prefix to another
# Wine version, and a kept prefix serves one version, so a copy may share them with it.
_BINARY = re.compile(r"\.(dll|exe|com|drv|sys|ocx|cpl|acm|ax|tlb|ds|tsp|msstyles|nls|ttf)$", re.IGNORECASE)


def _link_binary(source, target):
    if _BINARY.search(source):
        try:
            os.link(source, target)
            return target
        except OSError:
            pass
    return shutil.copy2(source, target)


def copy_prefix(source, source_home, prefix, home):
    """Copies the booted prefix `source`, whose user folders link into `source_home`, to `prefix`,
    with those links pointing into `home` instead. The Windows binaries are shared (see above), so a
    copy takes a fraction of a second where booting a prefix takes many."""
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.copytree(source, prefix, symlinks=True, copy_function=_link_binary)
    new_home = os.path.realpath(home)
    old_homes = {source_home, os.path.realpath(source_home)}
    for folder, folders, files in os.walk(prefix):
        for name in folders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                link = os.readlink(path)
                old_home = next((h for h in old_homes if link == h or link.startswith(h + os.sep)), None)
                if old_home is not None:
                    os.remove(path)
                    os.symlink(new_home + link[len(old_home):], path)


def restore_prefix(prefix, home):
    """Copies the kept prefix to `prefix` (absent or unbooted) and tells whether there was one.
    The user folders Wine links to HOME are linked to `home`."""
    kept = kept_prefix()
    if kept is None or not os.path.exists(os.path.join(kept, "prefix", "system.reg")):
        return False
    with open(os.path.join(kept, "home")) as f:
        old_home = f.read().rstrip("\n")
    copy_prefix(os.path.join(kept, "prefix"), old_home, prefix, home)
    return True


def keep_prefix(prefix, home):
    """Keeps a booted prefix, whose wineserver has ended, for restore_prefix, unless one is kept."""
    kept = kept_prefix()
    if kept is None or os.path.exists(os.path.join(kept, "prefix", "system.reg")):
        return
    staging = f"{kept}.{os.getpid()}"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    shutil.copytree(prefix, os.path.join(staging, "prefix"), symlinks=True)
    with open(os.path.join(staging, "home"), "w") as f:
        f.write(os.path.realpath(home) + "\n")
    shutil.rmtree(kept, ignore_errors=True)
    try:
        os.rename(staging, kept)
    except OSError:
        shutil.rmtree(staging, ignore_errors=True)


def project_version(source):
    """The version in the project() call of <source>/CMakeLists.txt."""
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"^project\(zemtora VERSION ([0-9.]+)", f.read(), re.M).group(1)
