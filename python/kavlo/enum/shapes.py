"""Shape enumerations: shape kinds, preset geometries and placeholder types.

Each class here is a :class:`kavlo.enum.BaseEnum` named as Office names it.
"""

from __future__ import annotations

__all__: list[str] = []
