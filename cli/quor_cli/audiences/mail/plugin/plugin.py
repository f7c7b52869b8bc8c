"""An audience that mails each timesheet: the stored document as a JSON
attachment, and a plain-text summary of the day (sessions and total).

    id = "acme-mail"
    plugin = "mail"
    require_signatures = ["alice"]        # quor refuses to send it unsigned

    [connection]
    plan = "acme"                         # the sessions of this plan only
    actor = { name = "Ada", email = "ada@example.org" }
    to = ["timesheets@acme.example"]
    from = "ada@example.org"
    host = "smtp.example.org"
    port = 587                            # default: 587, or 465 for "tls"
    security = "starttls"                 # "starttls" (default), "tls", or "none"
    username = "ada@example.org"          # optional: log in
    password_env = "QUOR_MAIL_PASSWORD"   # the variable holding the password
    ca_file = "/etc/ssl/private-ca.pem"   # optional: a CA of your own

The password is read from the environment variable named by password_env
when the mail is sent; it is never stored in the ledger nor shown in a
message. A login is refused over a connection without TLS.
"""
import email.message
import email.utils
import os
import smtplib
import socket
import ssl
from typing import Any

from quor_core import models
from quor_core.plugins import PlanAudience

SECURITY_PORTS = {"starttls": 587, "tls": 465, "none": 25}


def hours(seconds: float) -> str:
    minutes = int(seconds // 60)
    return f"{minutes // 60}:{minutes % 60:02d}"


def summary(timesheet: Any) -> str:
    """The day in words: one line a session, then the total of closed time."""
    zone = timesheet.timezone
    lines = [f"Timesheet for {timesheet.date.isoformat()} ({zone})", ""]
    total = 0.0
    for session in timesheet.timeline:
        start = session.start.astimezone(zone).strftime("%H:%M")
        if session.end is None:
            span, length = f"{start}-     ", "running"
        else:
            seconds = (session.end - session.start).total_seconds()
            total += seconds
            span, length = f"{start}-{session.end.astimezone(zone).strftime('%H:%M')}", hours(seconds)
        values = [v for v in (session.role, session.subject, *session.trackers) if v]
        detail = f"  [{', '.join(values)}]" if values else ""
        lines.append(f"{span}  {length:>7}  {session.title or '(untitled)'}{detail}")
    if not timesheet.timeline:
        lines.append("No sessions.")
    lines += ["", f"Total: {hours(total)}"]
    signers = sorted(timesheet.signatures)
    lines.append(f"Signed by: {', '.join(signers)}" if signers else "Not signed.")
    lines += ["", "The attached JSON document is the timesheet as signed."]
    return "\n".join(lines) + "\n"


class Mail(PlanAudience):
    def setting(self, key: str, kind: type | tuple[type, ...], default: Any = None) -> Any:
        value = self.config.get(key, default)
        if value is None or not isinstance(value, kind) or isinstance(value, bool):
            raise ValueError(f"remote '{self.id}': connection.{key} must be given as "
                             f"{'a number' if isinstance(kind, tuple) else 'a ' + kind.__name__}")
        return value

    def security(self) -> str:
        security = self.setting("security", str, "starttls")
        if security not in SECURITY_PORTS:
            raise ValueError(f"remote '{self.id}': connection.security must be "
                             f"\"starttls\", \"tls\" or \"none\"")
        return security

    def address(self) -> tuple[str, int]:
        return self.setting("host", str), self.setting("port", int, SECURITY_PORTS[self.security()])

    def recipients(self) -> list[str]:
        to = self.config.get("to")
        to = [to] if isinstance(to, str) else to
        if not to or not all(isinstance(a, str) and "@" in a for a in to):
            raise ValueError(f"remote '{self.id}': connection.to must list e-mail addresses")
        return to

    def message(self, timesheet: Any, text: str) -> email.message.EmailMessage:
        actor = timesheet.actor.get("name", "")
        message = email.message.EmailMessage()
        message["From"] = self.setting("from", str)
        message["To"] = ", ".join(self.recipients())
        message["Subject"] = f"Timesheet {timesheet.date.isoformat()}" + (f" - {actor}" if actor else "")
        message["Date"] = email.utils.formatdate(localtime=True)
        message["Message-ID"] = email.utils.make_msgid()
        message.set_content(summary(timesheet))
        message.add_attachment(text.encode("utf-8"), maintype="application", subtype="json",
                               filename=f"timesheet-{self.id}-{timesheet.date.isoformat()}.json")
        return message

    def password(self) -> str:
        variable = self.setting("password_env", str)
        password = os.environ.get(variable)
        if not password:
            raise RuntimeError(f"remote '{self.id}': the environment variable {variable} "
                               f"(connection.password_env) holds no password")
        return password

    def tls_context(self) -> ssl.SSLContext:
        ca_file = self.config.get("ca_file")
        return ssl.create_default_context(cafile=ca_file if isinstance(ca_file, str) else None)

    def connect(self) -> smtplib.SMTP:
        security = self.security()
        host, port = self.address()
        timeout = self.setting("timeout", (int, float), 30)
        if security == "tls":
            return smtplib.SMTP_SSL(host, port, timeout=timeout, context=self.tls_context())
        smtp = smtplib.SMTP(host, port, timeout=timeout)
        if security == "starttls":
            smtp.starttls(context=self.tls_context())
        return smtp

    def submit_timesheet(self, timesheet: models.Timesheet) -> None:
        text = timesheet.submittable_timesheet().canonical_form()
        message = self.message(timesheet, text)
        username = self.config.get("username")
        if username and self.security() == "none":
            raise ValueError(f"remote '{self.id}': a login needs TLS "
                             f"(connection.security \"starttls\" or \"tls\")")
        password = self.password() if username else ""
        where = "{}:{}".format(*self.address())
        try:
            with self.connect() as smtp:
                if username:
                    smtp.login(str(username), password)
                smtp.send_message(message)
        except smtplib.SMTPAuthenticationError as error:
            raise RuntimeError(f"mail server {where} refused the login of {username}: "
                               f"{error.smtp_code} {reply(error.smtp_error)}") from None
        except smtplib.SMTPResponseException as error:
            raise RuntimeError(f"mail server {where} answered {error.smtp_code} "
                               f"{reply(error.smtp_error)}") from None
        except smtplib.SMTPRecipientsRefused as error:
            refused = ", ".join(sorted(error.recipients))
            raise RuntimeError(f"mail server {where} refused the recipients {refused}") from None
        except (smtplib.SMTPException, ssl.SSLError, socket.timeout, OSError) as error:
            raise RuntimeError(f"cannot send mail through {where}: {error}") from None


def reply(text: Any) -> str:
    """The first line of a server's reply."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return str(text).splitlines()[0] if str(text) else ""
