"""The `quor` command: daily time tracking and timesheets over a quor ledger.

Everything it does goes through `quor_core`; this package only parses the
command line and presents results.
"""


def main() -> None:
    """Console-script entry point."""
    from .fast import main as run

    run()
