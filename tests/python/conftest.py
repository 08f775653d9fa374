"""Makes the extension built by the test build importable as kavlo._kavlo.

The test build places `_kavlo.abi3.so` in `<build>/python/kavlo/`; the pure
Python sources stay in `python/kavlo/`. Adding the build folder to the
package's search path joins the two without copying anything into the source
tree. An installed kavlo (pip install .) needs none of this.
"""
import functools
import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

import kavlo

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KAVLO_BUILD_DIR", ROOT / "build"))
if not BUILD.is_absolute():
    BUILD = ROOT / BUILD
EXT_DIR = BUILD / "python" / "kavlo"
if EXT_DIR.is_dir() and str(EXT_DIR) not in kavlo.__path__:
    kavlo.__path__.append(str(EXT_DIR))

# The suites stand in one folder per job; some share deck builders and
# helpers with a suite of another job (`from test_presentation import
# revision`). Every job folder is on the module path from the start, so such
# an import does not depend on which suites a run happens to collect first.
HERE = Path(__file__).resolve().parent
for _job in sorted(p for p in HERE.iterdir() if p.is_dir() and not p.name.startswith((".", "_"))):
    if str(_job) not in sys.path:
        sys.path.append(str(_job))


@functools.lru_cache(maxsize=None)
def cpython_interpreters():
    """Every CPython 3.10+ reachable on this machine as (version, executable), one per version."""
    # Installed interpreters come before launchers on PATH (a pyenv shim is a
    # script that can be slow to answer on a loaded machine), so that every
    # pytest worker settles on the same executable for a version.
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates = [sys.executable]
    candidates += sorted(glob.glob(os.path.join(root, "versions", "*", "bin", "python3.*[0-9]")))
    for minor in range(10, 20):
        found = shutil.which(f"python3.{minor}")
        if found:
            candidates.append(found)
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
    return tuple(sorted(seen.items()))


def interpreter_ids():
    """Test ids of `cpython_interpreters()`: the version alone, so that the
    collected tests do not depend on which executable answered for it."""
    return [version for version, _ in cpython_interpreters()]


def run_outside_program(command, timeout):
    """Runs an outside program (LibreOffice, say) as the user would: without
    the sanitizer runtime the sanitized test run preloads, and in a session of
    its own, so that a timeout ends the program and everything it started
    instead of waiting on a grandchild that still holds the output pipes."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             env=env, start_new_session=True)
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, 9)
        child.communicate()
        raise
    return subprocess.CompletedProcess(command, child.returncode, out, err)
