# Type stubs for the compiled module; checked by `python -m mypy.stubtest quor_core`.
# Each class group keeps its own section; add yours at its place.
import datetime
import zoneinfo
from typing import Any, Literal, Mapping, NotRequired, Protocol, Sequence, TypedDict, type_check_only

__all__ = [
    "hello_world",
    "version",
    "models",
    "managers",
    "Workspace",
    "FileSystemStorage",
    "Storage",
    "Filter",
    "query_sessions",
    "start_watching",
    "QuorEvent",
    "EventStream",
    "SignatureCheck",
    "TimesheetVerification",
    "verify_timesheet",
    "UninitializedLedgerError",
    "InternalError",
]

# ---- module functions ----
def hello_world() -> str: ...
def version() -> str: ...
def merge_logs(
    base: str | None, ours: str, theirs: str, trackers: Mapping[str, str] | None = None
) -> tuple[str, list[str]]:
    """(merged text, report lines). Raises ValueError, and merges nothing, when a side is
    not a valid log, when the days or zones differ, or when ours or theirs holds a value its
    reading leaves out: "Cannot merge: their version holds values reading leaves out:
    session 2: role = 7 is not text; fix it with quor edit" (each such value named)."""
def read_key(text: str, kind: str = "an Ed25519 public key") -> bytes:
    """The 32 bytes of a key file's Base64 text. Raises ValueError "not Base64 text" or
    "{kind} has 32 bytes, this one {n}"."""
def read_toml(text: str) -> dict[str, Any]:
    """A TOML document read by the core's reader. Raises ValueError with the line and column
    when the text is not TOML or nests more than 256 levels deep."""

# The cause a core failure names, as the `code` attribute of the exception it
# raises (ValueError, RuntimeError, FileNotFoundError or
# UninitializedLedgerError alike); the type stays the one the area fixes.
_ErrorCode = Literal[
    "unspecified",
    "invalid_input",
    "not_found",
    "changed_since_read",
    "conflict",
    "io",
    "uninitialized",
    "refused",
]

def error_code(error: BaseException) -> _ErrorCode | None:
    """The `code` of a core failure, whatever the exception's type; None for any other."""

class InternalError(BaseException): ...
class UninitializedLedgerError(Exception):
    code: _ErrorCode

# The submodules are attributes, not importable modules: typed by private stub
# modules, so that `from quor_core.models import Session` fails here as it does at run time.
from . import _managers as managers
from . import _models as models

# ---- shapes of dict results and of a storage object (for type checkers only) ----
@type_check_only
class PythonStorage(Protocol):
    """What Workspace(storage=...) and the manager constructors call on a storage object."""
    def base_dir(self) -> str: ...
    def read_bytes(self, path: str, /) -> bytes: ...
    def read_string(self, path: str, /) -> str: ...
    def write_bytes(self, path: str, data: bytes, /) -> object: ...
    def write_string(self, path: str, text: str, /) -> object: ...
    def delete(self, path: str, /) -> object: ...
    def exists(self, path: str, /) -> bool: ...
    def create_dir_all(self, path: str, /) -> object: ...
    def list_files(self, dir: str, pattern: str, /) -> list[str] | tuple[str, ...]: ...

@type_check_only
class SessionDict(TypedDict):
    """Session.as_dict(); __getstate__ has the same keys with start and end as RFC 3339 text."""
    title: NotRequired[str]
    role: NotRequired[str]
    impact: NotRequired[str]
    mode: NotRequired[str]
    subject: NotRequired[str]
    trackers: NotRequired[list[str]]
    start: datetime.datetime
    end: NotRequired[datetime.datetime]
    note: NotRequired[str]
    reflection_score: NotRequired[int]
    reflection: NotRequired[str]

@type_check_only
class SessionState(TypedDict):
    title: NotRequired[str]
    role: NotRequired[str]
    impact: NotRequired[str]
    mode: NotRequired[str]
    subject: NotRequired[str]
    trackers: NotRequired[list[str]]
    start: str
    end: NotRequired[str]
    note: NotRequired[str]
    reflection_score: NotRequired[int]
    reflection: NotRequired[str]

@type_check_only
class LogSummary(TypedDict):
    total_minutes: int
    by_title: dict[str, int]
    by_tracker: dict[str, int]
    by_tracker_source: dict[str, int]
    mean_reflection_score: float | None

@type_check_only
class SessionHint(TypedDict):
    """A suggested session of a plan (Plan.hints, get_session_hints, get_start_data)."""
    title: str
    role: str | None
    subject: str | None
    impact: str | None
    mode: str | None
    trackers: list[str]

@type_check_only
class PlanHintDict(TypedDict):
    """A hint inside Plan.as_dict(): only the fields present."""
    title: str
    role: NotRequired[str]
    impact: NotRequired[str]
    mode: NotRequired[str]
    subject: NotRequired[str]
    trackers: NotRequired[list[str]]

@type_check_only
class PlanDict(TypedDict):
    source: str
    valid_from: str
    valid_until: NotRequired[str]
    roles: NotRequired[list[str]]
    modes: NotRequired[list[str]]
    impacts: NotRequired[list[str]]
    subjects: NotRequired[list[str]]
    trackers: NotRequired[dict[str, str]]
    hints: NotRequired[list[PlanHintDict]]

@type_check_only
class TrackerMapping(TypedDict):
    tracker_id: str
    tracker_name: str
    hint_title: str
    role: str | None
    subject: str | None
    impact: str | None
    mode: str | None

@type_check_only
class StartData(TypedDict):
    """PlanManager.get_start_data(): what a day's plans offer to a new session."""
    roles: list[str]
    impacts: list[str]
    modes: list[str]
    subjects: list[str]
    trackers: dict[str, str]
    hints: list[SessionHint]
    tracker_mappings: list[TrackerMapping]

@type_check_only
class TimesheetMetaDict(TypedDict):
    audience_id: str
    submitted_at: NotRequired[datetime.datetime]
    log_hash: NotRequired[str]
    submission_status: NotRequired[str]
    submission_error: NotRequired[str]

@type_check_only
class VocabularyMappingDict(TypedDict):
    source_type: str
    target_type: str
    pattern: str
    role: NotRequired[str]
    impact: NotRequired[str]
    mode: NotRequired[str]
    subject: NotRequired[str]
    title: NotRequired[str]
    trackers: NotRequired[list[str]]

@type_check_only
class VocabularyDict(TypedDict):
    roles: list[str]
    impacts: list[str]
    modes: list[str]
    subjects: list[str]

@type_check_only
class RemoteConfig(TypedDict):
    """A remote definition (PluginManager.get_remote_configs)."""
    id: str
    plugin: str
    connection: dict[str, Any]
    vocabulary: VocabularyDict
    vocabulary_mapping: list[VocabularyMappingDict]

@type_check_only
class NewIdentity(TypedDict):
    signing_key: bytes  # secret: the 32-byte Ed25519 seed
    verifying_key: bytes

@type_check_only
class PublicIdentity(TypedDict):
    """IdentityManager.get_public_identity(): what may be shown or shared."""
    verifying_key: bytes
    key_id: str  # "ed25519:" + hex SHA-256 of verifying_key

@type_check_only
class PublishedKey(TypedDict):
    """IdentityManager.public_keys(): one key an identity signs with."""
    label: str  # "" for keys/id_NAME.pub, else the LABEL of keys/id_NAME+LABEL.pub
    verifying_key: bytes
    key_id: str

@type_check_only
class TimesheetCompiler(Protocol):
    """What TimesheetManager.compile calls on its plugin (an Audience, or any such object)."""
    def compile_time_sheet(self, log: models.Log, /) -> object: ...

@type_check_only
class DroppedValue(TypedDict):
    """LogManager.dropped_values(): one value a day file's reading leaves out."""
    file: str
    session: int
    key: str
    value: str
    reason: str
    text: str

# ---- workspace ----
class Workspace:
    def __init__(
        self,
        storage: PythonStorage | FileSystemStorage | None = None,
        now: datetime.datetime | None = None,
    ) -> None: ...
    def now(self) -> datetime.datetime: ...
    def today(self) -> datetime.date: ...
    def timezone(self) -> zoneinfo.ZoneInfo: ...
    def config(self) -> models.Config: ...
    def storage(self) -> Storage: ...
    @property
    def plugins(self) -> managers.PluginManager: ...
    @property
    def logs(self) -> managers.LogManager: ...
    @property
    def identities(self) -> managers.IdentityManager: ...
    @property
    def plans(self) -> managers.PlanManager: ...
    @property
    def timesheets(self) -> managers.TimesheetManager: ...
    def parse_natural_date(self, date_str: str | None) -> datetime.date: ...
    def parse_natural_datetime(self, datetime_str: str | None) -> datetime.datetime: ...

# ---- storage ----
class FileSystemStorage:
    @staticmethod
    def new() -> FileSystemStorage: ...
    @staticmethod
    def at_path(path: str) -> FileSystemStorage: ...
    @staticmethod
    def init_at(path: str | None = None) -> FileSystemStorage: ...
    def base_dir(self) -> str: ...
    def log_dir(self) -> str: ...
    def plan_dir(self) -> str: ...
    def identity_dir(self) -> str: ...
    def timesheet_dir(self) -> str: ...
    def remotes_dir(self) -> str: ...
    def config_file(self) -> str: ...
    def read_bytes(self, path: str) -> bytes: ...
    def read_string(self, path: str) -> str: ...
    def write_bytes(self, path: str, data: bytes | bytearray | Sequence[int]) -> None: ...
    def write_string(self, path: str, data: str) -> None: ...
    def delete(self, path: str) -> None: ...
    def create_dir_all(self, path: str) -> None: ...
    def exists(self, path: str) -> bool: ...
    def list_files(self, dir: str, pattern: str) -> list[str]: ...
    def lock_for_update(self) -> UpdateLock: ...
    @staticmethod
    def start_change_journal() -> None: ...
    @staticmethod
    def take_change_journal() -> list[tuple[str, bytes | None]]: ...

class Storage:
    def base_dir(self) -> str: ...
    def log_dir(self) -> str: ...
    def plan_dir(self) -> str: ...
    def identity_dir(self) -> str: ...
    def timesheet_dir(self) -> str: ...
    def remotes_dir(self) -> str: ...
    def config_file(self) -> str: ...
    def exists(self, path: str) -> bool: ...
    def list_files(self, dir: str, pattern: str) -> list[str]: ...
    def lock_for_update(self) -> UpdateLock: ...

@type_check_only
class UpdateLock:
    """A storage's update lock; hold it in a with statement."""
    def __enter__(self) -> None: ...
    def __exit__(self, exc_type: object, exc_value: object, traceback: object) -> bool: ...

# ---- queries ----
class Filter:
    @staticmethod
    def parse(filter_str: str) -> Filter: ...
    def field(self) -> str: ...
    def operator(self) -> str: ...
    def value(self) -> str: ...

def query_sessions(
    logs: Sequence[models.Log],
    filters: Sequence[Filter],
    from_date: datetime.date | None,
    to_date: datetime.date | None,
) -> dict[tuple[str, ...], int]: ...
def select_logs(logs: list[models.Log], filters: list[str]) -> list[models.Log]:
    """The logs with only the sessions that pass every filter, in their order (a log whose
    sessions all pass is returned as it is). A filter is FIELD=VALUE, FIELD!=VALUE or
    FIELD~TEXT on title, role, impact, mode, subject, note (as Filter.parse reads them),
    client (the one plan a session's values and trackers name) or tracker; a bare value of
    an exact filter on role, impact, mode, subject or tracker ("role=engineer") stands for
    the one value of that name the sessions use ("acme:engineer"). A session without the
    filtered value never matches. Raises ValueError for a text that is no filter, or a bare
    value that several used values share."""

# ---- receiving timesheets ----
# A signer's public key as it is handed out: its 32 bytes, the Base64 text of a .pub file,
# or what IdentityManager.get_public_identity gives.
_PublicKey = bytes | bytearray | str | PublicIdentity

def verify_timesheet(
    text: str | bytes,
    public_keys: Mapping[str, _PublicKey | Sequence[_PublicKey]],
    *,
    allow_unsigned: bool = False,
    max_size: int = 16777216,
) -> TimesheetVerification:
    """Checks each signature of a received timesheet document against the keys given for its
    signer's name (a list when the signer signs from several machines). The result is true
    only when the document is signed, every signature is good, and no member is left that no
    signature covers (unless allow_unsigned). Raises ValueError "not a timesheet document
    (...)" for a text that does not read as one (not UTF-8, not one strict JSON object, a
    member given twice, larger than max_size bytes), and for a key that does not read."""

class SignatureCheck:
    @property
    def signer(self) -> str: ...
    @property
    def key_id(self) -> str:
        """The id the signature is stored under: "ed25519:" and the hex SHA-256 of its key."""
    @property
    def outcome(self) -> Literal["good", "bad", "unknown key", "other key", "malformed"]: ...
    @property
    def key(self) -> bytes | None:
        """Which of the signer's given keys the signature is stored under, if any."""
    @property
    def ok(self) -> bool: ...

class TimesheetVerification:
    def __bool__(self) -> bool: ...
    @property
    def checks(self) -> list[SignatureCheck]:
        """One per stored signature, by signer name, then key id."""
    @property
    def unsigned_members(self) -> list[tuple[int | None, str]]:
        """Members no signature covers: (session number, or None at the top; name)."""

# ---- events ----
def start_watching(path: str) -> EventStream:
    """Watches the ledger's logs/ and plans/ folders that exist at the call: on a folder
    that is not a ledger yet the stream never yields, even once one is created there.
    Every stream of a process on one ledger shares one watcher thread. A file's last change
    is always reported, at most about 200 ms after it; one save is one event."""

class QuorEvent:
    @property
    def event_type(self) -> Literal["log_changed", "plan_changed"]: ...
    @property
    def path(self) -> str: ...

class EventStream:
    def __iter__(self) -> EventStream: ...
    def __next__(self) -> QuorEvent: ...
    def close(self) -> None: ...
    @property
    def end_reason(self) -> str | None:
        """None while the stream can still yield, else why it ended; a watcher that could
        not be set up ("Failed to create filesystem watcher: ...") is told at once."""
