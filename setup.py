"""Builds vqmicro's core and the vqmicro tool with the project's CMake (cmake
and ninja on PATH, the Debian packages of scripts/install-deps.sh) and
bundles the library and the tool into the package: the core finds the
library beside it ($ORIGIN), the tool (vqmicro/bin/vqmicro, run by the
console script vqmicro and by vqmicro.batch) one folder up.

    pip install --no-build-isolation .

VQMICRO_BUILD_JOBS sets the build's parallel jobs (default: every core).
"""

import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DVQ_BUILD_PYTHON=ON", "-DVQ_BUILD_TOOL=ON", "-DVQ_BUILD_TESTS=OFF",
                        "-DVQ_PYTHON_BUNDLE_LIBRARY=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                        f"-DVQ_PYTHON_INSTALL_DIR={os.path.dirname(package)}"], check=True)
        jobs = os.environ.get("VQMICRO_BUILD_JOBS", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", build, "--target", "vqmicro_core", "vqmicro", "-j", jobs], check=True)
        subprocess.run(["cmake", "--install", build, "--component", "python"], check=True)


setup(ext_modules=[CMakeExtension("vqmicro._core")], cmdclass={"build_ext": CMakeBuild})
