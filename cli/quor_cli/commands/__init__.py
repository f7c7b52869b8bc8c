"""The `quor` subcommands, one module per command or command group.

Each module lists its click commands in `COMMANDS`; `app.register` adds them.
"""
