"""Text enumerations: auto-size, anchoring, alignment and underline kinds.

Each class here is a :class:`kavlo.enum.BaseEnum` named as Office names it.
"""

from __future__ import annotations

__all__: list[str] = []
