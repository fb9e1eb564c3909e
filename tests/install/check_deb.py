#!/usr/bin/env python3
"""Builds the Debian package with CPack and checks it as a user's system would meet it.

    check_deb.py <cpack> <build-dir> <work-dir>

- `cpack -G DEB` makes zemtora_<version>_<arch>.deb from the build's install rules;
- its control fields: name, version, architecture, maintainer, description, and the runtime
  dependencies that dpkg-shlibdeps computed (WebKitGTK 4.1, GTK 3, Brotli among them);
- lintian reports no error and no warning (every tag it reports is printed);
- unpacked into a scratch root (`dpkg -x`), it holds exactly the files of installed_files.txt
  under /usr, and no file mentions the source or build tree.
The unpacked root stays in <work-dir>/root for the window test that follows.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from zemtora_checks import check, failures, project_version  # noqa: E402


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def expected_files():
    with open(os.path.join(HERE, "installed_files.txt")) as f:
        return sorted("usr/" + line.strip() for line in f if line.strip() and not line.startswith("#"))


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    cpack, build, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    made = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work])
    if not check(made.returncode == 0, "cpack -G DEB builds the package"):
        print(made.stdout, made.stderr)
        return 1
    version = project_version(SOURCE)
    arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
    deb = os.path.join(work, f"zemtora_{version}_{arch}.deb")
    if not check(os.path.isfile(deb), f"the package is {os.path.basename(deb)}: {glob.glob(work + '/*.deb')}"):
        return 1

    fields = {}
    for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Depends", "Description"):
        fields[name] = run(["dpkg-deb", "--field", deb, name], check=True).stdout.rstrip("\n")
    check(fields["Package"] == "zemtora", f"Package: {fields['Package']}")
    check(fields["Version"] == version, f"Version: {fields['Version']}")
    check(fields["Architecture"] == arch, f"Architecture: {fields['Architecture']}")
    check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields["Maintainer"]) is not None,
          f"Maintainer has a name and an address: {fields['Maintainer']}")
    check(fields["Section"] == "net", f"Section: {fields['Section']}")
    synopsis, *extended = fields["Description"].splitlines()
    check(synopsis.strip() != "" and len(extended) >= 1, f"Description has a synopsis and an extended text: {synopsis}")
    depends = {re.split(r"[\s(]", d.strip(), maxsplit=1)[0] for d in fields["Depends"].split(",")}
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libbrotli1", "libglib2.0-0", "libc6"):
        check(library in depends, f"Depends names {library}")
    print("        Depends: " + fields["Depends"])

    lint = run(["lintian", "--allow-root", "--display-info", "--fail-on", "error,warning", deb])
    for line in (lint.stdout + lint.stderr).splitlines():
        print("        lintian: " + line)
    check(lint.returncode == 0, "lintian reports no error and no warning")

    root = os.path.join(work, "root")
    run(["dpkg", "-x", deb, root], check=True)
    files = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names)
    expected = expected_files()
    check(files == expected, "dpkg -x unpacks exactly the installed files under /usr"
          + "".join(f"\n          missing {f}" for f in expected if f not in files)
          + "".join(f"\n          unexpected {f}" for f in files if f not in expected))
    check(os.access(os.path.join(root, "usr/bin/zemtora"), os.X_OK), "usr/bin/zemtora is executable")

    trees = {os.path.realpath(SOURCE).encode(), os.path.realpath(build).encode()}
    mentions = []
    for path in files:
        with open(os.path.join(root, path), "rb") as f:
            data = f.read()
        mentions += [f"{path} mentions {t.decode()}" for t in trees if t in data]
    check(not mentions, "no file mentions the source or build tree" + "".join(f"\n          {m}" for m in mentions))

    print(f"{len(failures)} failed" if failures else "all package checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
