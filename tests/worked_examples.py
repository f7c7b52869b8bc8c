"""The worked examples the Python and command tests share, read from tests/data:
the remote acme (also read by the core's tests) and the example plugins set up
with it in a ledger."""
import json
import pathlib
import shutil

DATA = pathlib.Path(__file__).resolve().parent / "data"
EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples" / "plugins"
# The delivery audiences the command ships (outbox, mail, webhook).
AUDIENCES = pathlib.Path(__file__).resolve().parents[1] / "cli" / "quor_cli" / "audiences"

ACME_REMOTE = (DATA / "remotes" / "acme.toml").read_text()


def install_example_plugins(ledger: pathlib.Path) -> None:
    """The tickets and outbox plugins in `ledger`: acme reads one open ticket
    (a closed one is left out) and outbox delivers acme's sessions."""
    shutil.copytree(EXAMPLES / "tickets", ledger / "plugins" / "tickets")
    shutil.copytree(AUDIENCES / "outbox", ledger / "plugins" / "outbox")
    (ledger / "tickets.json").write_text(json.dumps({"tickets": [
        {"id": "PRJ-12", "summary": "Checkout: Redesign basket", "status": "open"},
        {"id": "PRJ-15", "summary": "old", "status": "closed"}]}))
    (ledger / "remotes").mkdir(exist_ok=True)
    (ledger / "remotes" / "acme.toml").write_text(ACME_REMOTE)
    (ledger / "remotes" / "outbox.toml").write_text(
        'id = "outbox"\nplugin = "outbox"\n\n[connection]\nplan = "acme"\n'
        'actor = { name = "Ada" }\n')
