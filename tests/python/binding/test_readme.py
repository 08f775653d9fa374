"""The README's examples, run as a reader would run them.

Every ```python block of README.md runs, in order, as one program in an
empty folder (a block may use what an earlier one made), against the
package under test; the same program type-checks under `mypy --strict`.
"""
from __future__ import annotations

import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import kavlo

ROOT = Path(__file__).resolve().parents[3]
README = ROOT / "README.md"
BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def examples() -> str:
    blocks = BLOCK.findall(README.read_text())
    assert blocks, "the README has no Python examples"
    return "\n\n".join(f"# --- example {i + 1}\n{block}" for i, block in enumerate(blocks))


def package_paths() -> list[str]:
    """The folders that make `kavlo` importable as the tests import it."""
    return [str(Path(p)) for p in kavlo.__path__]


def test_examples_run(tmp_path):
    program = tmp_path / "readme_examples.py"
    # The in-tree build keeps the extension beside the package sources: the
    # program extends the package path as the test configuration does.
    prelude = ("import kavlo\n"
               f"kavlo.__path__[:] = {package_paths()!r}\n")
    program.write_text(prelude + examples())
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "python"), env.get("PYTHONPATH", "")])
    result = subprocess.run([sys.executable, str(program)], cwd=tmp_path, env=env, capture_output=True,
                            text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed (pip install mypy)")
def test_examples_type_check(tmp_path):
    program = tmp_path / "readme_examples.py"
    program.write_text(examples())
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                             str(tmp_path / ".mypy_cache"), str(program)], cwd=tmp_path, capture_output=True,
                            text=True, timeout=600, env={"MYPYPATH": str(ROOT / "python"), "PATH": "/usr/bin:/bin"})
    assert result.returncode == 0, result.stdout + result.stderr
