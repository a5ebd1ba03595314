#!/usr/bin/env python3
"""Browser tests of `quellorctl serve` in headless Chromium, driven over the
DevTools protocol on a pipe (--remote-debugging-pipe): only Python's standard
library and the system's Chromium, nothing downloaded.

  browser.py view  --chromium PATH --quellorctl PATH --hostile FILE --disc-job N --shots DIR --pg-dir DIR
  browser.py token --quellorctl PATH --token-file FILE
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


class Browser:
    """One headless Chromium and one page, over the DevTools pipe."""

    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="qdal-web-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # Chromium reads commands from fd 3 and writes answers to fd 4.
        high_r = os.dup(to_browser_r) if to_browser_r < 5 else to_browser_r
        high_w = os.dup(from_browser_w) if from_browser_w < 5 else from_browser_w
        while high_r < 5:
            high_r = os.dup(high_r)
        while high_w < 5:
            high_w = os.dup(high_w)

        def wire():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                "--window-size=1280,900", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium will not start as root otherwise
        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for fd in {to_browser_r, from_browser_w, high_r, high_w}:
            os.close(fd)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = [t for t in targets if t["type"] == "page"][0]
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        for domain in ("Page.enable", "Runtime.enable", "Log.enable"):
            self.call(domain)

    def send(self, method, params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, timeout=30, **params):
        wanted = self.send(method, params)
        deadline = time.time() + timeout
        while True:
            message = self.read_message(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def errors(self):
        """Console errors, uncaught exceptions and failed loads seen so far."""
        found = []
        for e in self.events:
            m, p = e["method"], e.get("params", {})
            if m == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(p.get("exceptionDetails", {}))[:300])
            elif m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                found.append("console: " + json.dumps(p.get("args", []))[:300])
            elif m == "Log.entryAdded" and p.get("entry", {}).get("level") == "error":
                found.append("log: " + p["entry"].get("text", "")[:300])
        self.events = [e for e in self.events if e["method"] not in
                       ("Runtime.exceptionThrown", "Runtime.consoleAPICalled", "Log.entryAdded")]
        return found

    def navigate(self, url):
        self.events = []
        self.call("Page.navigate", url=url)
        self.wait_for("document.readyState === 'complete'")
        self.pump(0.3)

    def load(self, url):
        """Navigates and waits for the load event, without running script."""
        self.events = []
        self.call("Page.navigate", url=url)
        deadline = time.time() + 30
        while not any(e["method"] == "Page.loadEventFired" for e in self.events):
            self.events.append(self.read_message(deadline))

    def pump(self, seconds):
        """Reads the events that arrive within `seconds`."""
        self.call("Runtime.evaluate", expression="new Promise(r => setTimeout(r, %d))" % int(seconds * 1000),
                  awaitPromise=True)

    def eval(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("evaluate failed: " + json.dumps(result["exceptionDetails"])[:300])
        return result["result"].get("value")

    def wait_for(self, expression, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.eval("Boolean(%s)" % expression):
                return True
            time.sleep(0.05)
        return False

    def html(self):
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        return self.call("DOM.getOuterHTML", nodeId=root)["outerHTML"]

    def screenshot(self, path):
        import base64
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def text_of(browser, selector):
    return browser.eval("(document.querySelector(%s) || {}).textContent" % json.dumps(selector))


# No element carries an event attribute, no script runs but the view's own,
# and the marker the hostile texts would set stays unset.
INJECTION_CHECK = """(() => {
  const all = Array.from(document.querySelectorAll('*'));
  const handlers = all.filter(e => Array.from(e.attributes).some(a => a.name.startsWith('on'))).length;
  const scripts = Array.from(document.scripts).filter(s => s.getAttribute('src') !== '/static/live.js').length;
  const images = document.querySelectorAll('img').length;
  return {handlers, scripts, images, pwned: typeof window.qdalPwned};
})()"""


def normalised(text):
    # The HTML parser turns CR and CR LF into LF.
    return text.replace("\r\n", "\n").replace("\r", "\n")


def run_view(a):
    a.server, address = start_server(a.quellorctl, "127.0.0.1:0")
    a.base = "http://" + address
    try:
        view(a)
    finally:
        stop_server(a.server, "view")


def view(a):
    hostile = json.load(open(a.hostile))
    os.makedirs(a.shots, exist_ok=True)
    queued = json.load(urllib.request.urlopen(a.base + "/api/queues/queued"))
    history = json.load(urllib.request.urlopen(a.base + "/api/queues/history"))
    users = json.load(urllib.request.urlopen(a.base + "/api/users"))
    status = json.load(urllib.request.urlopen(a.base + "/api/status"))
    counters = json.load(urllib.request.urlopen(a.base + "/api/maintenance"))
    job = history[0]["publish_job_id"]
    log_rows = []  # the whole event log through the API's pages, newest first
    page_url = a.base + "/api/log"
    while page_url:
        with urllib.request.urlopen(page_url) as answer:
            log_rows += json.load(answer)
            older = [part for part in answer.headers.get("Link", "").split(",") if 'rel="next"' in part]
        page_url = a.base + older[0].split("<", 1)[1].split(">", 1)[0] if older else None

    # Read-only and guarded: only GET and HEAD, every answer under the
    # policy, and on loopback only requests that name loopback.
    for method, wanted in (("POST", 405), ("PUT", 405), ("DELETE", 405), ("PATCH", 405), ("HEAD", 200)):
        request = urllib.request.Request(a.base + "/queues", method=method, data=b"" if method != "HEAD" else None)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                code = answer.status
        except urllib.error.HTTPError as e:
            code = e.code
        check(code == wanted, "%s /queues answers %d (got %d)" % (method, wanted, code))
    check(status_of(a.base + "/queues", {"Host": "view.example.org"}) == 403,
          "a request naming another host than loopback is refused (DNS rebinding)")
    for path in ("/robot", "/api/users", "/static/live.js", "/nope"):
        try:
            headers = urllib.request.urlopen(a.base + path).headers
        except urllib.error.HTTPError as e:
            headers = e.headers
        policy = headers.get("Content-Security-Policy", "")
        check("script-src 'self'" in policy and "default-src 'none'" in policy and "unsafe" not in policy and
              headers.get("X-Content-Type-Options") == "nosniff", path + ": strict Content-Security-Policy")

    # The API answers are those of `quellorctl --json`.
    def tool(*words):
        return json.loads(subprocess.run([a.quellorctl] + list(words) + ["--json"], check=True,
                                         capture_output=True, text=True).stdout)
    shown_job = json.load(urllib.request.urlopen(a.base + "/api/jobs/%d" % job))
    shown_job.pop("discs")
    for path, words, answer in (("/api/queues/history", ("jobs", "--queue", "history"), history),
                                ("/api/users", ("users",), users), ("/api/status", ("status",), status),
                                ("/api/maintenance", ("maintenance",), counters),
                                ("/api/jobs/%d" % job, ("job", "show", str(job)), shown_job),
                                ("/api/log (every page, reversed)", ("log", "list", "--limit", "100000"),
                                 log_rows[::-1])):
        check(answer == tool(*words), "%s answers as quellorctl %s --json" % (path, " ".join(words)))

    # The DOM against the answers of the API, which are those of --json.
    expected = {
        "/robot": [("#unit-stacker1 .disc[data-job='%d']" % a.disc_job, None),
                   ("#unit-drive1 .disc[data-job='%d']" % a.disc_job, None),
                   ("#unit-tray .disc[data-job='%d']" % a.disc_job, None)],
        "/queues": [("#counts [data-group='history'] .count", str(len(history))),
                    ("#queue-queued tr[data-job='%d'] .name" % queued[0]["publish_job_id"], queued[0]["job_name"])],
        "/jobs/%d" % job: [("#job-name", history[0]["job_name"]), ("#job-publisher", history[0]["publisher"])],
        "/status": [("#inks [data-ink='black'] .level", "%d%%" % status["inks"]["black"]),
                    ("#operation-state", str(status["hindrance_factors"]["dev_operation_state"]))],
        "/maintenance": [("[data-field='count_of_print']", str(counters["counters"]["count_of_print"]))],
        "/users": [("tr[data-user='%d'] td.name" % users[0]["user_id"], users[0]["login_name"])],
        "/log": [("#log tbody tr:first-child td.name", normalised(log_rows[0]["ext_info"])),
                 ("#log tr[data-log='%d'] td.name" % log_rows[49]["log_id"], normalised(log_rows[49]["ext_info"])),
                 ("#log-pages a[rel='next']", None)],
        "/log?page=2": [("#log tr[data-log='%d'] td.name" % log_rows[50]["log_id"],
                         normalised(log_rows[50]["ext_info"]))],
    }
    check(len(log_rows) > 100 and [r["log_id"] for r in log_rows] == sorted((r["log_id"] for r in log_rows),
                                                                               reverse=True),
          "/api/log: the pages hold the log newest first (%d entries)" % len(log_rows))
    browser = Browser(a.chromium)
    try:
        for path, checks in expected.items():
            browser.navigate(a.base + path)
            check(browser.wait_for("document.getElementById('live').dataset.state === 'live'"),
                  path + ": the page is live (event stream open)")
            for selector, value in checks:
                got = text_of(browser, selector)
                if value is None:
                    check(got is not None, "%s: %s is shown" % (path, selector))
                else:
                    check(got == value, "%s: %s shows %r (got %r)" % (path, selector, value, got))
            name = path.strip("/").replace("/", "-").replace("?", "-").replace("=", "") or "robot"
            browser.screenshot(os.path.join(a.shots, name + ".png"))
            errors = browser.errors()
            check(not errors, path + ": no console error" + ("" if not errors else ": " + "; ".join(errors)))

        # Readable on a phone: nothing wider than the screen but the tables,
        # which scroll inside their own box.
        browser.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=2, mobile=True)
        for path in ("/robot", "/queues", "/status"):
            browser.navigate(a.base + path)
            check(browser.eval("document.documentElement.scrollWidth <= window.innerWidth + 1"),
                  path + ": fits a phone's width")
            browser.screenshot(os.path.join(a.shots, path.strip("/") + "-phone.png"))
        browser.call("Emulation.clearDeviceMetricsOverride")

        # The log's pages: fifty entries each, linked both ways, newest first.
        browser.navigate(a.base + "/log")
        shown = browser.eval("Array.from(document.querySelectorAll('#log tbody tr')).map(r => +r.dataset.log)")
        check(shown == [r["log_id"] for r in log_rows[:50]], "/log: the 50 newest entries, newest first")
        check(browser.eval("document.querySelector('#log-pages a[rel=prev]') === null"), "/log: no newer page")
        browser.eval("document.querySelector('#log-pages a[rel=next]').click()")
        browser.wait_for("location.search === '?page=2' && document.readyState === 'complete'")
        shown = browser.eval("Array.from(document.querySelectorAll('#log tbody tr')).map(r => +r.dataset.log)")
        check(shown == [r["log_id"] for r in log_rows[50:100]], "/log: the link to older entries shows the next 50")
        check(browser.eval("document.querySelector('#log-pages a[rel=prev]').getAttribute('href')") == "/log",
              "/log?page=2: links back to the newest page")
        last = (len(log_rows) + 49) // 50
        check(status_of(a.base + "/log?page=%d" % last) == 200 and status_of(a.base + "/log?page=%d" % (last + 1)) == 404
              and status_of(a.base + "/api/log?page=%d" % (last + 1)) == 404, "/log: a page past the last is not found")
        browser.call("Emulation.setScriptExecutionDisabled", value=True)
        browser.load(a.base + "/log?page=2")
        page = browser.html()
        check('href="/log?page=3"' in page and 'href="/log"' in page and
              'data-log="%d"' % log_rows[50]["log_id"] in page, "/log?page=2 without JavaScript: rows and page links")
        browser.call("Emulation.setScriptExecutionDisabled", value=False)

        # A log entry written through the library shows on the open page.
        browser.navigate(a.base + "/log")
        browser.wait_for("document.getElementById('live').dataset.state === 'live'")
        started = time.time()
        subprocess.run([a.quellorctl, "log", "write", "1", "902", "0", "--text", "written while watched"], check=True,
                       stdout=subprocess.DEVNULL)
        came = browser.wait_for("(document.querySelector('#log tbody tr td.name') || {}).textContent === "
                                "'written while watched'", timeout=2.0)
        check(came, "/log: a new entry appears on the open page within 2 s (%.2f s)" % (time.time() - started))
        browser.screenshot(os.path.join(a.shots, "log-after-change.png"))

        # A change made through the library shows on the open page.
        browser.navigate(a.base + "/queues")
        browser.wait_for("document.getElementById('live').dataset.state === 'live'")
        check(browser.eval("document.getElementById('live').dataset.wait") == "notify" and
              text_of(browser, "#live") == "Live",
              "/queues: the feed waits on the library's change notifications (badge %r, %r)" %
              (browser.eval("document.getElementById('live').dataset.wait"), browser.eval("document.getElementById('live').title")))
        victim = queued[0]["publish_job_id"]
        selector = "#queue-queued tr[data-job='%d']" % victim
        check(browser.eval("document.querySelector(%s) !== null" % json.dumps(selector)), "/queues: job %d is queued" % victim)
        started = time.time()
        subprocess.run([a.quellorctl, "job", "delete", str(victim), "--yes"], check=True, stdout=subprocess.DEVNULL)
        gone = browser.wait_for("document.querySelector(%s) === null" % json.dumps(selector), timeout=2.0)
        check(gone, "/queues: the deleted job leaves the open page within 2 s (%.2f s)" % (time.time() - started))
        check(browser.eval("location.href") == a.base + "/queues" and
              browser.eval("document.body.dataset.refreshed !== undefined"), "/queues: updated without a reload")
        browser.screenshot(os.path.join(a.shots, "queues-after-change.png"))

        # The hostile texts on every page that shows them, and in the API.
        for h in hostile:
            text = normalised(h["text"])
            browser.navigate(a.base + "/jobs/%d" % h["job"])
            check(text_of(browser, "#job-name") == text, "hostile %s: the job name is shown as text" % h["name"])
            check(text_of(browser, "#disc-images code") == text, "hostile %s: the file path is shown as text" % h["name"])
            found = browser.eval(INJECTION_CHECK)
            check(found == {"handlers": 0, "scripts": 0, "images": 0, "pwned": "undefined"},
                  "hostile %s: nothing injected on the job page (%s)" % (h["name"], found))
            raw = urllib.request.urlopen(a.base + "/api/jobs/%d" % h["job"]).read().decode()
            check("<" not in raw and ">" not in raw and json.loads(raw)["basic_job"]["job_name"] == h["text"],
                  "hostile %s: the API answer holds the text, without markup" % h["name"])
        for path in ("/queues", "/queues/queued", "/users", "/robot", "/log"):
            browser.navigate(a.base + path)
            found = browser.eval(INJECTION_CHECK)
            check(found == {"handlers": 0, "scripts": 0, "images": 0, "pwned": "undefined"},
                  "hostile: nothing injected on %s (%s)" % (path, found))
            errors = browser.errors()
            check(not errors, path + " with hostile texts: no console error" + ("" if not errors else ": " + "; ".join(errors)))
        browser.navigate(a.base + "/log")
        shown = browser.eval("Array.from(document.querySelectorAll('#log td.name')).map(t => t.textContent)")
        for h in hostile:
            check(normalised(h["text"]) in shown, "hostile %s: the log text is shown as text" % h["name"])
        raw = urllib.request.urlopen(a.base + "/api/log").read().decode()
        check("<" not in raw and ">" not in raw and
              all(h["text"] in [r["ext_info"] for r in json.loads(raw)] for h in hostile),
              "/api/log: the hostile log texts, without markup")
        browser.navigate(a.base + "/users")
        shown = browser.eval("Array.from(document.querySelectorAll('#users td.name')).map(t => t.textContent)")
        for h in hostile:
            check(normalised(h["text"]) in shown, "hostile %s: the user name is shown as text" % h["name"])
        browser.screenshot(os.path.join(a.shots, "users-hostile.png"))
        raw = urllib.request.urlopen(a.base + "/api/users").read().decode()
        check("<" not in raw and "passwd" not in raw and "hash" not in raw.lower() and "digest" not in raw.lower(),
              "/api/users: no markup and no password or digest")

        # With JavaScript off the pages are whole and reload themselves.
        browser.call("Emulation.setScriptExecutionDisabled", value=True)
        browser.load(a.base + "/status")
        page = browser.html()
        check('data-ink="black"' in page and 'http-equiv="refresh"' in page,
              "/status without JavaScript: the inks are there and the page reloads")
        browser.call("Emulation.setScriptExecutionDisabled", value=False)

        # The page says when the database is gone and when it is back.
        browser.navigate(a.base + "/status")
        browser.wait_for("document.getElementById('live').dataset.state === 'live'")
        pg_local = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "pg-local")
        subprocess.run([pg_local, "stop", a.pg_dir], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            check(browser.wait_for("document.getElementById('live').dataset.state === 'database-lost'", timeout=15),
                  "/status: the page says the database is unreachable")
            check(browser.wait_for("document.getElementById('failure') !== null", timeout=5),
                  "/status: the page shows why instead of the data")
            browser.screenshot(os.path.join(a.shots, "status-database-lost.png"))
        finally:
            subprocess.run([pg_local, "start", a.pg_dir], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        check(browser.wait_for("['back', 'live'].includes(document.getElementById('live').dataset.state)", timeout=15)
              and browser.wait_for("document.querySelector('#inks') !== null", timeout=5),
              "/status: the page says the database is back and shows the data again")
        browser.errors()  # the answers of the database's absence (503) are logged by the browser

        # The page says when the server is gone and when it is back.
        browser.navigate(a.base + "/status")
        browser.wait_for("document.getElementById('live').dataset.state === 'live'")
        port = a.base.rsplit(":", 1)[1]
        stop_server(a.server, "server lost")
        check(browser.wait_for("document.getElementById('live').dataset.state === 'lost'", timeout=10),
              "/status: the page says the connection to the server is lost")
        browser.screenshot(os.path.join(a.shots, "status-server-lost.png"))
        a.server = start_server(a.quellorctl, "127.0.0.1:" + port)[0]
        check(browser.wait_for("['back', 'live'].includes(document.getElementById('live').dataset.state)",
                               timeout=15), "/status: the page says the connection is back")
        browser.errors()  # the failed reconnections are the browser's own complaints
    finally:
        browser.close()


def start_server(quellorctl, listen, *extra):
    """Starts `quellorctl serve` and returns it with its base address."""
    errors = tempfile.TemporaryFile(mode="w+")
    server = subprocess.Popen([quellorctl, "serve", "--listen", listen] + list(extra),
                              stdout=subprocess.PIPE, stderr=errors, text=True)
    server.errors = errors
    line = server.stdout.readline()
    if "http://" not in line:
        server.kill()
        errors.seek(0)
        raise RuntimeError("quellorctl serve did not start: " + line + errors.read())
    return server, line.split("http://", 1)[1].split("/", 1)[0]


def stop_server(server, what):
    """Stops the server as Ctrl-C would; it must end at once and cleanly
    (under the sanitizers: with no error and no leak)."""
    server.send_signal(signal.SIGINT)
    try:
        code = server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        server.kill()
        code = server.wait()
    server.errors.seek(0)
    said = server.errors.read()
    check(code == 0 and not said.strip(), "%s: the server stops cleanly (exit %d%s)" % (what, code, (": " + said[:2000]) if said.strip() else ""))


def status_of(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status
    except urllib.error.HTTPError as e:
        return e.code


def run_token(a):
    refused = subprocess.run([a.quellorctl, "serve", "--listen", "0.0.0.0:0"], capture_output=True, text=True,
                             timeout=30)
    check(refused.returncode == 2 and "--token-file" in refused.stderr,
          "token: listening off loopback without --token-file is refused")
    a.token = open(a.token_file).read().strip()
    server, address = start_server(a.quellorctl, "0.0.0.0:0", "--token-file", a.token_file)
    a.base = "http://127.0.0.1:" + address.rsplit(":", 1)[1]
    try:
        token_checks(a)
    finally:
        stop_server(server, "token")


def token_checks(a):
    for path in ("/robot", "/api/status", "/events", "/static/live.js", "/nope"):
        check(status_of(a.base + path) == 401, "token: %s without the token is refused" % path)
        check(status_of(a.base + path, {"Authorization": "Bearer " + "x" * len(a.token)}) == 401,
              "token: %s with a wrong token is refused" % path)
        check(status_of(a.base + path, {"Authorization": "Bearer " + a.token[:-1]}) == 401,
              "token: %s with a token one character short is refused" % path)
        check(status_of(a.base + path, {"Cookie": "quellor_view_token=" + a.token + "x"}) == 401,
              "token: %s with a wrong cookie is refused" % path)
    check(status_of(a.base + "/api/status", {"Authorization": "Bearer " + a.token}) == 200,
          "token: the right token is let in")
    # The event stream with the right token answers with the stream.
    request = urllib.request.Request(a.base + "/events", headers={"Cookie": "quellor_view_token=" + a.token})
    with urllib.request.urlopen(request, timeout=10) as answer:
        lines = [answer.readline() for _ in range(3)]
        check(answer.status == 200 and answer.headers.get_content_type() == "text/event-stream" and
              b"event: database\n" in lines,
              "token: the event stream with the right cookie streams")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["view", "token"])
    parser.add_argument("--chromium")
    parser.add_argument("--base")
    parser.add_argument("--quellorctl")
    parser.add_argument("--hostile")
    parser.add_argument("--disc-job", type=int)
    parser.add_argument("--shots")
    parser.add_argument("--pg-dir")
    parser.add_argument("--token-file")
    a = parser.parse_args()
    (run_view if a.mode == "view" else run_token)(a)
    print("%s: %d failed" % (a.mode, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
