"""The README's demo command with a virtual environment's interpreter.

`PYTHON=venv/bin/python bash tools/demo.sh`, run from the folder that holds
the venv, must find that interpreter although the script changes folder
before it builds. The interpreter here stands in for a venv's: it is this
test run's Python with the test build's extension on its path, and its pip
only reports success, so the demo runs without a second build.
"""
import os
import shutil
import stat
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import EXT_DIR, ROOT


@pytest.mark.skipif(shutil.which("dpkg") is None, reason="the bootstrap the demo runs needs dpkg (Debian)")
@pytest.mark.skipif(not EXT_DIR.is_dir(), reason="needs the test build's extension")
def test_demo_runs_with_a_relative_venv_interpreter(tmp_path):
    site = tmp_path / "site"
    site.mkdir()
    (site / "sitecustomize.py").write_text(f"import kavlo\nkavlo.__path__.append({str(EXT_DIR)!r})\n")
    bin_dir = tmp_path / "venv" / "bin"
    bin_dir.mkdir(parents=True)
    python = bin_dir / "python"
    python.write_text(
        "#!/bin/sh\n"
        'if [ "$1" = -m ] && [ "$2" = pip ]; then echo "Successfully installed kavlo (stub pip)"; exit 0; fi\n'
        f'PYTHONPATH="{ROOT / "python"}:{site}" exec "{sys.executable}" "$@"\n')
    python.chmod(python.stat().st_mode | stat.S_IXUSR)
    out = tmp_path / "out"
    env = dict(os.environ, PYTHON="venv/bin/python", KAVLO_DEMO_DIR=str(out))
    done = subprocess.run(["bash", str(ROOT / "tools" / "demo.sh")], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=900)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    assert f"wrote {out / 'kavlo-demo.pdf'}" in done.stdout
    assert f"wrote {out / 'kavlo-demo-1.png'}" in done.stdout
    assert (out / "kavlo-demo.pdf").read_bytes().startswith(b"%PDF-")
    assert Path(out / "kavlo-demo-4.png").read_bytes().startswith(b"\x89PNG")
