"""DrawingML enumerations: fills, colours, lines and arrowheads.

Each class here is a :class:`kavlo.enum.BaseEnum` named as Office names it.
"""

from __future__ import annotations

__all__: list[str] = []
