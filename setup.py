"""Builds and installs the Python package vorel with Debian's setuptools:

    pip install --no-build-isolation --no-index .

needs pybind11-dev, python3-dev and python3-numpy, and downloads nothing. The
extension is compiled from python/src against the engine's headers in
include/, with the floating point under which a seed gives the C++ results.
"""

import os
import re

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))


def version():
    text = open(os.path.join(here, "include", "vorel", "version.hpp")).read()
    parts = [re.search(rf"VOREL_VERSION_{k} (\d+)", text).group(1)
             for k in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def pybind11_include():
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:  # Debian's pybind11-dev: headers in /usr/include
        return []


class BuildExt(build_ext):
    """Compiles the extension's sources (one per gene type) in parallel."""

    def build_extension(self, ext):
        from concurrent.futures import ThreadPoolExecutor

        compile_one = self.compiler.compile
        jobs = int(os.environ.get("VOREL_BUILD_JOBS", min(4, os.cpu_count() or 1)))

        def compile_all(sources, **kwargs):
            with ThreadPoolExecutor(max_workers=jobs) as pool:
                objects = pool.map(lambda src: compile_one([src], **kwargs), sources)
            return [o for group in objects for o in group]

        self.compiler.compile = compile_all
        try:
            super().build_extension(ext)
        finally:
            self.compiler.compile = compile_one


sources = sorted(os.path.join("python", "src", f)
                 for f in os.listdir(os.path.join(here, "python", "src")) if f.endswith(".cpp"))
extension = Extension(
    "vorel._vorel",
    sources=sources,
    include_dirs=["include", "python/src"] + pybind11_include(),
    language="c++",
    extra_compile_args=["-std=c++17", "-O2", "-fvisibility=hidden", "-ffp-contract=off"],
    extra_link_args=["-pthread"],
)

setup(
    name="vorel",
    version=version(),
    description="Header-only genetic-algorithm engine, from Python",
    packages=["vorel"],
    package_dir={"vorel": "python/vorel"},
    package_data={"vorel": ["__init__.pyi", "py.typed"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt},
    python_requires=">=3.8",
    install_requires=["numpy"],
    zip_safe=False,
)
