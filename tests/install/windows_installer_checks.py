#!/usr/bin/env python3
"""The Windows installer under Wine, in a private Xvfb, as a user would meet it.

    windows_installer_checks.py <work-dir>

Builds zemtora-<version>-setup.exe with scripts/package-windows from the cross build's
zemtora.exe (ZEMTORA_WINDOWS_BUILD_DIR), then, in a Wine prefix of its own inside <work-dir>:
  - the installer asks for no administrator rights (its manifest runs it as the invoking user);
  - a silent install (/S) puts zemtora.exe, with WebView2Loader.dll and THIRD-PARTY-NOTICES.txt
    beside it, under the user's local programs folder, a Start-menu
    shortcut to it with its icon, and the entry in the user's installed-programs list;
  - the silent uninstall named by that entry removes all three and keeps the profile folder
    that existed before;
  - installed again, a silent uninstall with /REMOVEDATA removes the profile folder too.
Without the cross build it exits with 77 (skipped), unless ZEMTORA_REQUIRE_WINDOWS=1.
PE_INSPECT names the host's pe_inspect, SOURCE_DIR the repository.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zemtora_checks import (  # noqa: E402
    PrivateDisplay, check, copy_prefix, failures, project_version, restore_prefix, wine_environment)

SKIP = 77
BUILD = os.environ.get("ZEMTORA_WINDOWS_BUILD_DIR", "")
SOURCE = os.environ["SOURCE_DIR"]
ZEMTORA = os.path.join(BUILD, "shell", "zemtora.exe")
IDENTIFIER = "com.zemtora.desktop"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + IDENTIFIER

class Wine:
    """Runs Windows programs in one prefix. Wine's menu builder is off, so nothing reaches the
    real desktop's menus, and HOME points into the work folder."""

    def __init__(self, work, display):
        self.env = wine_environment(os.path.join(work, "wine-prefix"), os.path.join(work, "home"), display)

    def run(self, args, timeout=120):
        """Runs a program and waits until every process of the prefix has ended, so that an
        uninstaller that hands over to its copy in the temporary folder has finished too. Output
        goes through files: Wine's helper processes inherit and keep pipes open."""
        with tempfile.TemporaryFile("w+") as out:
            result = subprocess.run(["wine", *args], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                    timeout=timeout)
            self.wait()
            out.seek(0)
            result.stdout = out.read()
        return result

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def end(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)

    def folders(self, *variables):
        """Windows folder variables, read in one run of cmd, as Windows paths."""
        command = "&".join(f"echo %{v}%" for v in variables)
        lines = self.run(["cmd", "/c", command]).stdout.splitlines()
        folders = [line.strip() for line in lines if re.match(r"^[A-Za-z]:\\", line)]
        if len(folders) != len(variables):
            raise RuntimeError(f"cmd did not name the folders {variables}: {lines}")
        return folders

    def unix_path(self, windows):
        """A drive path in the prefix (C:\\...) as a path on this machine."""
        drive, rest = windows.split(":", 1)
        return os.path.join(self.env["WINEPREFIX"], "dosdevices", drive.lower() + ":", *rest.strip("\\").split("\\"))

    def registry_values(self, key):
        """The values of a key of the user's hive as {name: data}, or None if the key is absent.
        Reads the hive file, which the server has written when the last program ended."""
        header = "[" + key.removeprefix("HKCU\\").replace("\\", "\\\\") + "]"
        with open(os.path.join(self.env["WINEPREFIX"], "user.reg"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        at = next((i for i, line in enumerate(lines) if line.startswith(header + " ")), None)
        if at is None:
            return None
        values = {}
        for line in lines[at + 1:]:
            if line.startswith("["):
                break
            match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
            if not match:
                continue
            name, data = match.groups()
            if data.startswith('"'):
                data = re.sub(r"\\(.)", r"\1", data[1:-1])
            elif data.startswith("dword:"):
                data = int(data[6:], 16)
            values[name] = data
        return values


def shortcut(path):
    """Target and icon of a shell link (.lnk): {"target", "icon", "icon_index"}."""
    with open(path, "rb") as f:
        data = f.read()
    flags, = struct.unpack_from("<I", data, 20)
    icon_index, = struct.unpack_from("<i", data, 56)
    at = 76
    if flags & 0x1:  # HasLinkTargetIDList
        size, = struct.unpack_from("<H", data, at)
        at += 2 + size
    target = ""
    if flags & 0x2:  # HasLinkInfo
        size, header, info_flags, _volume, base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x1:
            if header >= 0x24:
                base_unicode, = struct.unpack_from("<I", data, at + 28)
                end = data.index(b"\0\0", at + base_unicode)
                end += (end - at - base_unicode) % 2
                target = data[at + base_unicode:end].decode("utf-16-le")
            else:
                target = data[at + base:data.index(b"\0", at + base)].decode("latin-1")
        at += size
    strings = {}
    unicode = bool(flags & 0x80)
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            at += 2
            width = 2 if unicode else 1
            raw = data[at:at + count * width]
            # Wine counts the terminating NUL in; Windows does not.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += count * width
    return {"target": target, "icon": strings.get("icon", ""), "icon_index": icon_index}


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    work = os.path.abspath(sys.argv[1])
    if not os.path.isfile(ZEMTORA):
        if os.environ.get("ZEMTORA_REQUIRE_WINDOWS") == "1":
            print(f"FAILED  no cross build: {ZEMTORA} is missing")
            return 1
        print(f"skipped: no cross build ({ZEMTORA} is missing); scripts/test-windows makes one")
        return SKIP

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    version = project_version(SOURCE)
    built = subprocess.run([os.path.join(SOURCE, "scripts", "package-windows"), ZEMTORA, work],
                           capture_output=True, text=True)
    if not check(built.returncode == 0, "scripts/package-windows builds the installer"):
        print(built.stderr)
        return 1
    setup = built.stdout.strip().splitlines()[-1]
    check(os.path.basename(setup) == f"zemtora-{version}-setup.exe", f"the installer is named {os.path.basename(setup)}")

    inspect = subprocess.run([os.environ["PE_INSPECT"], setup], capture_output=True, text=True)
    check('<requestedExecutionLevel level="asInvoker"' in inspect.stdout,
          "the installer's manifest asks for no administrator rights (asInvoker)")

    display = PrivateDisplay()
    wine = Wine(work, display.name)
    try:
        # A copy of the prefix the Wine checks readied in the cross build, or of the booted one
        # they keep, when there is one; else the first run makes the prefix.
        ready = os.path.join(BUILD, "wine-prefix")
        if os.path.exists(os.path.join(ready, "system.reg")):
            copy_prefix(ready, os.path.join(BUILD, "wine-home"), wine.env["WINEPREFIX"], wine.env["HOME"])
        else:
            restore_prefix(wine.env["WINEPREFIX"], wine.env["HOME"])
        local, roaming = (wine.unix_path(f) for f in wine.folders("LOCALAPPDATA", "APPDATA"))
        start_menu = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs")
        program_dir = os.path.join(local, "Programs", "Zemtora")
        link = os.path.join(start_menu, "Zemtora.lnk")
        profile = os.path.join(local, IDENTIFIER)

        # A profile from an earlier run of the program: the user's data.
        os.makedirs(os.path.join(profile, "EBWebView", "Default"))
        marker = os.path.join(profile, "EBWebView", "Default", "Cookies")
        with open(marker, "w") as f:
            f.write("the user's cookies")

        def install():
            result = wine.run([setup, "/S"])
            check(result.returncode == 0, f"silent install exits with 0 (got {result.returncode})")
            exe = os.path.join(program_dir, "zemtora.exe")
            with open(ZEMTORA, "rb") as original:
                check(os.path.isfile(exe) and open(exe, "rb").read() == original.read(),
                      "zemtora.exe is installed, byte for byte, in LocalAppData\\Programs\\Zemtora")
            check(os.path.isfile(os.path.join(program_dir, "uninstall.exe")), "the uninstaller is installed beside it")
            for companion in ("WebView2Loader.dll", "THIRD-PARTY-NOTICES.txt"):
                with open(os.path.join(os.path.dirname(ZEMTORA), companion), "rb") as original:
                    path = os.path.join(program_dir, companion)
                    check(os.path.isfile(path) and open(path, "rb").read() == original.read(),
                          f"{companion} is installed beside it, byte for byte")
            installed = sorted(os.listdir(program_dir)) if os.path.isdir(program_dir) else []
            check(installed == ["THIRD-PARTY-NOTICES.txt", "WebView2Loader.dll", "uninstall.exe", "zemtora.exe"],
                  f"nothing else is installed there: {installed}")

            if check(os.path.isfile(link), "the Start-menu shortcut Zemtora.lnk exists"):
                lnk = shortcut(link)
                check(os.path.realpath(wine.unix_path(lnk["target"])) == os.path.realpath(exe),
                      f"the shortcut starts the installed zemtora.exe ({lnk['target']})")
                check(os.path.realpath(wine.unix_path(lnk["icon"])) == os.path.realpath(exe) and lnk["icon_index"] == 0,
                      f"the shortcut shows the program's own icon ({lnk['icon']},{lnk['icon_index']})")

            values = wine.registry_values(UNINSTALL_KEY) or {}
            expected = {"DisplayName": "Zemtora", "DisplayVersion": version, "Publisher": "zemtora"}
            for name, data in expected.items():
                check(values.get(name) == data, f"uninstall entry {name} = {values.get(name)!r}")
            icon = values.get("DisplayIcon", "")
            check(icon.endswith(",0") and os.path.realpath(wine.unix_path(icon[:-2])) == os.path.realpath(exe),
                  f"uninstall entry DisplayIcon is the program's icon ({icon})")
            uninstall = values.get("UninstallString", "")
            check(uninstall.startswith('"') and uninstall.lower().endswith('\\uninstall.exe"'),
                  f"uninstall entry UninstallString names the uninstaller ({uninstall})")
            return uninstall.strip('"')

        def uninstall_and_check(uninstaller, options, keeps_profile):
            result = wine.run([uninstaller, *options])
            what = " ".join(options)
            check(result.returncode == 0, f"uninstall {what} exits with 0 (got {result.returncode})")
            check(not os.path.exists(program_dir), f"uninstall {what} removes the program folder")
            check(not os.path.exists(link), f"uninstall {what} removes the Start-menu shortcut")
            check(wine.registry_values(UNINSTALL_KEY) is None, f"uninstall {what} removes the uninstall entry")
            if keeps_profile:
                check(os.path.isfile(marker), f"uninstall {what} keeps the profile folder and its contents")
            else:
                check(not os.path.exists(profile), f"uninstall {what} removes the profile folder")

        uninstaller = install()
        uninstall_and_check(uninstaller, ["/S"], keeps_profile=True)
        uninstaller = install()
        uninstall_and_check(uninstaller, ["/S", "/REMOVEDATA"], keeps_profile=False)
    finally:
        wine.end()
        display.close()

    print(f"{len(failures)} failed" if failures else "all installer checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
