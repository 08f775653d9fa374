"""``python -m kavlo``: the same command as the ``kavlo`` console script."""

import sys

from kavlo.cli import main

if __name__ == "__main__":
    sys.exit(main())
