""""""
from .quor_core import *  # noqa: F401,F403
from .quor_core import (  # noqa: F401
    __all__, InternalError, _report, merge_logs, read_toml, select_logs)
