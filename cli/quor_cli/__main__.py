"""`python -m quor_cli` runs the `quor` command."""
from quor_cli import main

main()
