"""scripts/build-libgit2 builds nothing from a source it cannot vouch for.

The download is faked by an `apt-get` first on PATH that writes the Debian
source's files into the folder it runs in, as `apt-get source` does.
"""
import hashlib
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "build-libgit2"
VERSION = "1.5.1+ds-1+deb12u1"
ORIG = "libgit2_1.5.1+ds.orig.tar.xz"
PATCHES = f"libgit2_{VERSION}.debian.tar.xz"

FAKE_APT = """#!/bin/sh
case "$*" in *source*) cp "$FAKE_FILES"/* . ;; esac
"""


def dsc(listed: dict[str, bytes]) -> str:
    lines = "".join(f" {hashlib.sha256(data).hexdigest()} {len(data)} {name}\n"
                    for name, data in listed.items())
    return f"Format: 3.0 (quilt)\nSource: libgit2\nChecksums-Sha256:\n{lines}Files:\n"


@pytest.mark.parametrize("case", ["tarball unlike its .dsc", "both unlike the pinned sums"])
def test_a_source_that_does_not_match_is_refused_and_nothing_is_built(tmp_path, case):
    tampered = {ORIG: b"not libgit2", PATCHES: b"not the patches"}
    # Either the tarballs differ from what the .dsc lists, or whoever served
    # them rewrote the .dsc to match: the pinned sums still refuse them.
    listed = {ORIG: b"what debian serves", PATCHES: b"its patches"} \
        if case == "tarball unlike its .dsc" else tampered
    files = tmp_path / "served"
    files.mkdir()
    for name, data in tampered.items():
        (files / name).write_bytes(data)
    (files / f"libgit2_{VERSION}.dsc").write_text(dsc(listed))
    fake_bin = tmp_path / "bin"
    fake_bin.mkdir()
    (fake_bin / "apt-get").write_text(FAKE_APT)
    (fake_bin / "apt-get").chmod(0o755)
    deps = tmp_path / "deps"
    env = dict(os.environ, PATH=f"{fake_bin}{os.pathsep}{os.environ['PATH']}",
               FAKE_FILES=str(files))
    done = subprocess.run([SCRIPT, deps], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode != 0, done
    said = (f"{ORIG} does not match libgit2_{VERSION}.dsc" if case == "tarball unlike its .dsc"
            else f"{ORIG} is not the pinned release")
    assert said in done.stderr, done.stderr
    assert not (deps / "libgit2").exists() and not (deps / "work").exists()
