"""An audience that POSTs each timesheet to a web address: the stored
document itself, as application/json.

    id = "acme-hook"
    plugin = "webhook"
    require_signatures = ["alice"]        # quor refuses to send it unsigned

    [connection]
    plan = "acme"                         # the sessions of this plan only
    actor = { name = "Ada" }
    url = "https://hooks.acme.example/timesheets"
    token_env = "QUOR_WEBHOOK_TOKEN"      # optional: "Authorization: Bearer <token>"
    timeout = 30                          # seconds
    ca_file = "/etc/ssl/private-ca.pem"   # optional: a CA of your own

Any answer but 2xx fails the submission with the status and the first line
of the answer's body; redirects are not followed. The token is read from the
environment variable when the timesheet is sent, never stored in the ledger
nor shown in a message, and never sent over plain http except to this
machine (localhost, 127.0.0.0/8, ::1).

The proxies of the environment (https_proxy, http_proxy, no_proxy) are used
for other machines only; with a token, only an https proxy, which is asked to
CONNECT so that the token travels inside TLS.
"""
import ipaddress
import os
import ssl
import urllib.error
import urllib.parse
import urllib.request
from typing import Any

from quor_cli.addresses import redact
from quor_core import models
from quor_core.plugins import PlanAudience


class NoRedirects(urllib.request.HTTPRedirectHandler):
    """A redirect would turn the POST into a GET or resend the token
    elsewhere: it is reported as the answer it is."""

    def redirect_request(self, *args: Any, **kwargs: Any) -> None:
        return None


def loopback(host: str | None) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host or "").is_loopback
    except ValueError:
        return False


def proxies(url: str, token: str | None) -> dict[str, str]:
    """The proxies a request may take. None to this machine: a proxy there
    would see a plain http request, token and all. With a token, only the
    https one: urllib tunnels https through a proxy with CONNECT, so the
    proxy sees the host name and nothing of the request."""
    parts = urllib.parse.urlsplit(url)
    if loopback(parts.hostname):
        return {}
    found = urllib.request.getproxies()
    if token is None:
        return found
    return {"https": found["https"]} if parts.scheme == "https" and "https" in found else {}


def first_line(body: bytes) -> str:
    text = body.decode("utf-8", "replace").strip()
    return text.splitlines()[0][:200] if text else "(empty body)"


class Webhook(PlanAudience):
    def url(self) -> str:
        url = self.config.get("url")
        parts = urllib.parse.urlsplit(url) if isinstance(url, str) else None
        if not isinstance(url, str) or not parts or parts.scheme not in ("https", "http") \
                or not parts.hostname:
            raise ValueError(f"remote '{self.id}': connection.url must be an https:// "
                             f"or http:// address")
        return url

    def token(self, url: str) -> str | None:
        variable = self.config.get("token_env")
        if variable is None:
            return None
        token = os.environ.get(str(variable))
        if not token:
            raise RuntimeError(f"remote '{self.id}': the environment variable {variable} "
                               f"(connection.token_env) holds no token")
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "https" and not loopback(parts.hostname):
            raise ValueError(f"remote '{self.id}': a token is sent over https only "
                             f"(or to this machine)")
        return token

    def opener(self, url: str, token: str | None) -> urllib.request.OpenerDirector:
        ca_file = self.config.get("ca_file")
        context = ssl.create_default_context(cafile=ca_file if isinstance(ca_file, str) else None)
        return urllib.request.build_opener(NoRedirects(),
                                           urllib.request.ProxyHandler(proxies(url, token)),
                                           urllib.request.HTTPSHandler(context=context))

    def submit_timesheet(self, timesheet: models.Timesheet) -> None:
        url = self.url()
        body = timesheet.submittable_timesheet().canonical_form().encode("utf-8")
        headers = {"Content-Type": "application/json", "Accept": "application/json, text/plain"}
        token = self.token(url)
        if token:
            headers["Authorization"] = f"Bearer {token}"
        request = urllib.request.Request(url, data=body, headers=headers, method="POST")
        timeout = self.config.get("timeout", 30)
        try:
            with self.opener(url, token).open(request, timeout=timeout) as answer:
                status, reason, content = answer.status, answer.reason, answer.read()
        except urllib.error.HTTPError as error:
            status, reason, content = error.code, error.reason, error.read()
        except (urllib.error.URLError, OSError) as error:
            why = getattr(error, "reason", error)
            raise RuntimeError(redact(f"cannot reach {url}: {why}")) from None
        if not 200 <= status < 300:
            raise RuntimeError(redact(f"{url} answered {status} {reason}: {first_line(content)}"))
