"""`make install`'s layout: the package installed under a prefix beside the
library finds the library from its own place and runs."""

import os
import subprocess
import sys
import textwrap

import pytest


def test_installed_package_finds_the_installed_library(tmp_path):
    build = os.environ.get("VQMICRO_BUILD_DIR")
    if not build:
        pytest.skip("VQMICRO_BUILD_DIR does not name the build tree")
    prefix = tmp_path / "prefix"
    install = subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], capture_output=True, text=True)
    assert install.returncode == 0, install.stderr
    packages = [p for p in prefix.glob("lib*/python3*/*-packages") if (p / "vqmicro").is_dir()]
    assert len(packages) == 1, list(prefix.rglob("vqmicro"))
    assert not list((packages[0] / "vqmicro").glob("libVqMicroStructure*")), "the library belongs in the prefix's lib"

    check = textwrap.dedent("""
        import numpy as np, vqmicro
        assert vqmicro.__file__.startswith(%r), vqmicro.__file__
        x = np.arange(41) * 50.0
        xx, yy = np.meshgrid(x, x[::-1])
        z = 1000.0 + 20.0 * np.exp(-((xx - 1000) ** 2 + (yy - 1000) ** 2) / 400.0 ** 2)
        res = vqmicro.find_structures(z, (-25.0, 50.0, 0.0, 2025.0, 0.0, -50.0), interval=5.0)
        print(len(res.closed_negative))
        print({line.split()[-1] for line in open("/proc/self/maps") if "libVqMicroStructure" in line}.pop())
    """) % str(packages[0])
    environment = dict(os.environ, PYTHONPATH=str(packages[0]))
    run = subprocess.run([sys.executable, "-c", check], cwd=tmp_path, capture_output=True, text=True, env=environment)
    assert run.returncode == 0, run.stderr
    count, library = run.stdout.split()
    assert count == "1"
    assert os.path.realpath(library).startswith(os.path.realpath(prefix / "lib")), library
