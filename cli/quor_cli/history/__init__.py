"""The ledger's history on git: one commit per change, undo, and sync.

A ledger whose directory holds `.git` has history. Every `quor` command that
changes it becomes one commit of exactly the paths it wrote, whose message
says what happened; changes made by anything else are committed on their
own, as "changes made outside quor: ...". `undo` takes back the most recent
change quor made by writing back the files it touched, as a new commit.
`sync` fetches, merges (in the core: day logs session by session) and pushes.
`history` lists the commits, read by the core. Commands that only read run
no git at all.

One module per concern:
- `git`: running git, the one place that starts it;
- `layout`: what history never records, and how git treats the ledger's files;
- `setup`: making a ledger a repository, joining one, its settings;
- `record`: the commit of what a command wrote;
- `undo`: taking a change back (the core plans, refuses and commits it);
- `worktree`: a file written back through the core (what `quor trust` accepts);
- `sync`: fetch, the core's local half (check, outside changes, merge, move)
  and push;
- `move`: moving the ledger to a commit a sync brings (trust record first,
  then a journal, files and HEAD), and completing one a fault stopped;
- `incoming`, `outgoing`: the checks of what a sync or join brings in (the
  core's) and of what a push sends;
- `trust`: the plugins and remote files this machine trusts.

Which change a commit was is kept in HEAD's reflog, whose entries quor labels
("<label>: <subject>"): "quor" (a command's change), "quor-outside",
"quor-setup", "quor-sync" (a merge or fast-forward from the remote) and
"quor-undo <commit>" (naming the change it took back). The reflog also holds
what a fast-forward replaced, which commit messages cannot.
"""
