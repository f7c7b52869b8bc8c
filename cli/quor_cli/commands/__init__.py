"""The bodies of the `quor` commands, one module per command or command group.

The command table (the core's front library) declares each command and
names its module; the body is the module's function named like the command
(`continue_` for a keyword), taking the run's App and the command's values.
"""
