"""The `quor` subcommands, one module per command or command group.

Each command is a module-level object named like the command; `app.COMMANDS`
says which module holds it.
"""
