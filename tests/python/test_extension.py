"""The compiled module: importable on every CPython 3.10+ and exporting one symbol."""
import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import kavlo

from conftest import EXT_DIR

PKG_DIR = Path(kavlo.__file__).parent
EXT = next(iter(EXT_DIR.glob("_kavlo*.so")), None) if EXT_DIR.is_dir() else None


def _interpreters():
    """Every CPython 3.10+ reachable on this machine, deduplicated by version."""
    candidates = [sys.executable]
    for minor in range(10, 20):
        found = shutil.which(f"python3.{minor}")
        if found:
            candidates.append(found)
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates += glob.glob(os.path.join(root, "versions", "*", "bin", "python3.*[0-9]"))
    seen = {}
    for exe in candidates:
        try:
            out = subprocess.run(
                [exe, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                capture_output=True, text=True, timeout=30,
            )
        except (OSError, subprocess.TimeoutExpired):
            continue
        version = out.stdout.strip()
        if out.returncode == 0 and version and tuple(map(int, version.split("."))) >= (3, 10):
            seen.setdefault(version, exe)
    return sorted(seen.items())


@pytest.mark.skipif(EXT is None, reason="extension not built in place")
@pytest.mark.parametrize("version,exe", _interpreters())
def test_extension_imports_on_every_interpreter(version, exe):
    code = (
        "import kavlo; kavlo.__path__.append(%r); "
        "import kavlo._kavlo as m; assert m.__name__ == 'kavlo._kavlo'" % str(EXT_DIR)
    )
    env = dict(os.environ, PYTHONPATH=str(PKG_DIR.parent))
    out = subprocess.run([exe, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert out.returncode == 0, f"{version}: {out.stderr}"


@pytest.mark.skipif(EXT is None, reason="extension not built in place")
def test_only_the_module_entry_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", str(EXT)], capture_output=True, text=True, check=True)
    symbols = {line.split()[-1] for line in out.stdout.splitlines() if line.strip()}
    assert symbols == {"PyInit__kavlo"}


def test_module_has_no_functions_yet():
    import kavlo._kavlo as m

    assert m.__name__ == "kavlo._kavlo"
    assert not [n for n in dir(m) if callable(getattr(m, n)) and not n.startswith("__")]
