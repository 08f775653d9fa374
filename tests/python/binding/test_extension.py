"""The compiled module: importable on every CPython 3.10+ and exporting one symbol."""
import os
import shutil
import subprocess
import types
from pathlib import Path

import pytest

import kavlo

from conftest import EXT_DIR, cpython_interpreters, interpreter_ids

PKG_DIR = Path(kavlo.__file__).parent
EXT = next(iter(EXT_DIR.glob("_kavlo*.so")), None) if EXT_DIR.is_dir() else None


@pytest.mark.skipif(EXT is None, reason="extension not built in place")
@pytest.mark.parametrize("version,exe", cpython_interpreters(), ids=interpreter_ids())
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


def test_module_defines_classes_and_no_functions():
    import kavlo._kavlo as m

    assert m.__name__ == "kavlo._kavlo"
    assert not [n for n in dir(m) if isinstance(getattr(m, n), types.BuiltinFunctionType)]
    assert all(isinstance(getattr(m, n), type) for n in m.__all__)
