# Manager classes of quor_core.managers (an attribute, not an importable module).
from typing import Any

__all__: list[str] = []
