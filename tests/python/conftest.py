"""Makes the extension built by the test build importable as kavlo._kavlo.

The test build places `_kavlo.abi3.so` in `<build>/python/kavlo/`; the pure
Python sources stay in `python/kavlo/`. Adding the build folder to the
package's search path joins the two without copying anything into the source
tree. An installed kavlo (pip install .) needs none of this.
"""
import os
from pathlib import Path

import kavlo

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KAVLO_BUILD_DIR", ROOT / "build"))
if not BUILD.is_absolute():
    BUILD = ROOT / BUILD
EXT_DIR = BUILD / "python" / "kavlo"
if EXT_DIR.is_dir() and str(EXT_DIR) not in kavlo.__path__:
    kavlo.__path__.append(str(EXT_DIR))
