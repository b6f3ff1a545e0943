"""The ``vqmicro`` command run through the package: ``pip install`` builds
the tool beside the core and puts it into the package (``vqmicro/bin``), and
the console script ``vqmicro`` hands its arguments to it. The same
executable runs the jobs of ``python3 -m vqmicro.batch``."""

import os
import sys


def executable():
    """The vqmicro executable the package carries, or None (a package that
    ``make install`` put in place carries none: the tool is in PREFIX/bin)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "vqmicro")
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def main():
    """The console script: runs the package's vqmicro with this command's
    arguments, in this process (exec), so its exit status is the command's."""
    path = executable()
    if path is None:
        sys.exit("vqmicro: this vqmicro package carries no vqmicro executable (pip install builds it into the "
                 "package; after make install the tool is PREFIX/bin/vqmicro)")
    os.execv(path, [path, *sys.argv[1:]])
