"""The Linux half of the Chromium test engine: a headless Chromium driven through the DevTools
protocol, behind the WebView2 surface that the test-only WebView2Loader.dll (engine.cpp, beside
this file) offers the program under Wine.

The broker lives in the test's own process: it starts Chromium (--headless=new, DevTools on the
pipe of fds 3 and 4, a fresh profile, --no-sandbox only as root), listens on a loopback TCP port
(Wine's Winsock reaches it) and speaks JSON lines with the DLL, one connection per environment:

  DLL -> broker   {"id": n, "op": "hello" | "create" | "navigate" | "reload" | "add_script" |
                   "execute" | "post_string" | "post_json" | "add_filter", ...}
                   answered {"id": n, "hr": <HRESULT>, "result": ...}
                  {"op": "script_ready", "script": id}   the program is about to hear that an added
                                                         script is ready
                  {"op": "navigation_decided", "nav": k, "cancel": bool}
                  {"op": "request_answered", "req": k, "response": null | {"status", "reason",
                   "headers", "body"}}   (body in base64; null: the request goes on to the network)
                  {"op": "note", "what": ...}   recorded (a call the DLL does not implement, Close)
  broker -> DLL   {"event": "navigation_starting", "nav": k, "url", "frame", "redirected", "user"?}
                  {"event": "source_changed" | "content_loading", "url"}
                  {"event": "dom_content_loaded"}, {"event": "navigation_completed", "success"}
                  {"event": "message", "source", "string"?, "json"}
                  {"event": "request", "req": k, "url", "method", "type"}   (type: DevTools'
                   resource type, which the DLL gives as the request's ResourceContext)
                  {"event": "process_failed", "kind": "render" | "browser"}

Chromium's own behaviour: loading, script, the origin and frames of every document, which top
document a script or a post reaches when it arrives, the URL of every request as the network sees
it (user info kept), which frame addresses it refuses by itself, render-process crashes. Modelled
here, as WebView2 documents it:
  - chrome.webview: an EventTarget whose postMessage goes out through a DevTools binding, strings
    and other values kept apart; the sender is the document whose main-world execution context
    called, named by its frame's address at that moment; only the top frame's posts reach the
    web view's handlers;
  - NavigationStarting / FrameNavigationStarting: the document request held until the program
    decides (a cancelled one fails as aborted); ContentLoading and SourceChanged at commit; a
    navigation to another program's scheme raises it too, without a request;
  - the request filter: a '*'/'?' glob over the whole URL Chromium requests, each filtered
    request with its resource context; a filtered request the program leaves unanswered goes on
    to the network;
  - when an added script takes effect: from the moment the program hears of its completion; a
    navigation the program starts before that gets a document without it.
The test's stand-in for the internet is `rewrite`: a loopback server answers for remote origins.
Test hooks: `hold_next_script` (an answer slower than the page), `crash_renderer`, `click`.

Everything the broker sees is kept in `records` (a list of dicts with "what"), which a test waits
on with `wait_for`; pages report through `console.log` lines that start with "report:".
"""

import base64
import fcntl
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

# The schemes whose navigations Chromium loads as documents of its own (the others belong to
# another program).
DOCUMENT_SCHEMES = ("http", "https", "about", "blob", "data", "javascript", "file", "filesystem", "chrome")

EMULATION = r"""
(function () {
  'use strict';
  const post = globalThis.__zemtoraEnginePost;
  if (typeof post !== 'function') return;
  delete globalThis.__zemtoraEnginePost;
  const target = new EventTarget();
  const stringify = JSON.stringify;
  const webview = {
    postMessage(message) {
      if (message === undefined) throw new TypeError('postMessage needs a message');
      post(typeof message === 'string' ? stringify({ s: message }) : stringify({ j: stringify(message) }));
    },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  if (!globalThis.chrome) Object.defineProperty(globalThis, 'chrome', { value: {}, configurable: true, writable: true });
  Object.defineProperty(globalThis.chrome, 'webview', { value: webview, configurable: false, writable: false });
  Object.defineProperty(globalThis, '__zemtoraEngineDeliver', {
    value: function (data) { target.dispatchEvent(new MessageEvent('message', { data: data })); },
    configurable: false, writable: false, enumerable: false });
})();
"""


def glob_match(pattern, text):
    """'*' any run of characters, '?' one, over the whole text."""
    p, t, star, mark = 0, 0, -1, 0
    while t < len(text):
        if p < len(pattern) and (pattern[p] == "?" or pattern[p] == text[t]):
            p, t = p + 1, t + 1
        elif p < len(pattern) and pattern[p] == "*":
            star, mark, p = p, t, p + 1
        elif star >= 0:
            p, mark = star + 1, mark + 1
            t = mark
        else:
            return False
    while p < len(pattern) and pattern[p] == "*":
        p += 1
    return p == len(pattern)


class Chromium:
    """One headless Chromium on the DevTools pipe. `on_message(message)` gets every message that
    has no pending reply; `call` sends a command and waits for its answer."""

    def __init__(self, on_message, extra_args=()):
        self.profile = tempfile.mkdtemp(prefix="zemtora-chromium-")
        to_child_r, to_child_w = os.pipe()
        from_child_r, from_child_w = os.pipe()
        # Out of the way of fds 3 and 4, which the child gets.
        high_r = fcntl.fcntl(to_child_r, fcntl.F_DUPFD, 20)
        high_w = fcntl.fcntl(from_child_w, fcntl.F_DUPFD, 20)
        os.close(to_child_r)
        os.close(from_child_w)

        def pipes():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        args = ["chromium", "--headless=new", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", *extra_args, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, pass_fds=(3, 4, high_r, high_w), preexec_fn=pipes,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(high_r)
        os.close(high_w)
        self.writer = os.fdopen(to_child_w, "wb", buffering=0)
        self.reader = os.fdopen(from_child_r, "rb", buffering=0)
        self.on_message = on_message
        self.closed = False  # its end of the pipe closed: the browser is gone or going
        self.lock = threading.Lock()
        self.pending = {}
        self.next_id = 1
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        buffer = b""
        while True:
            chunk = self.reader.read(65536)
            if not chunk:
                self.closed = True
                self.on_message({"method": "__closed"})
                return
            buffer += chunk
            while b"\0" in buffer:
                raw, buffer = buffer.split(b"\0", 1)
                message = json.loads(raw)
                waiter = None
                if "id" in message:
                    with self.lock:
                        waiter = self.pending.pop(message["id"], None)
                if waiter is not None:
                    waiter(message)
                else:
                    self.on_message(message)

    def send(self, method, params=None, session=None, done=None):
        """Sends a command; `done(reply)` runs on the reader thread when it is answered."""
        with self.lock:
            ident = self.next_id
            self.next_id += 1
            if done is not None:
                self.pending[ident] = done
            message = {"id": ident, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            self.writer.write(json.dumps(message).encode() + b"\0")

    def call(self, method, params=None, session=None, timeout=30):
        box, ready = {}, threading.Event()

        def done(reply):
            box["reply"] = reply
            ready.set()

        self.send(method, params, session, done)
        if not ready.wait(timeout):
            raise TimeoutError(method)
        reply = box["reply"]
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply.get("result", {})

    def close(self):
        try:
            self.process.terminate()
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Broker:
    """Chromium behind one WebView2 view per DLL connection (the program has one window)."""

    def __init__(self, rewrite=None):
        # `rewrite(url)`: where the network fetches a request that goes on unanswered (the test's
        # stand-in for the internet), or None to fetch it where it says.
        self.rewrite = rewrite or (lambda url: None)
        self.records = []
        self.changed = threading.Condition()
        self.chromium = Chromium(self._on_cdp)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.connection = None
        self.write_lock = threading.Lock()
        self.session = None  # the page's
        self.target = None
        self.main_frame = None
        self.frame_urls = {}
        self.contexts = {}  # (session, context id) -> frame id of a main-world context
        self.scripts = []
        self.hold_scripts = False  # the next ExecuteScript waits for the next top document
        self.held = []
        self.replaced = False  # the top document that held scripts wait for has come
        self.unready = {}
        self.navigating = False  # a navigation the program asked for has not committed yet
        self.deferred = []  # added scripts whose completion has not been handled yet
        self.filters = []
        self.sessions = set()
        self.navigations = {}  # nav -> (session, request id, url, frame)
        self.requests = {}
        self.types = {}  # request key -> its DevTools resource type, until it is filtered
        self.next_key = 1
        self.lock = threading.RLock()
        threading.Thread(target=self._accept, daemon=True).start()

    # ---- the record -------------------------------------------------------------------------

    def record(self, what, **facts):
        with self.changed:
            self.records.append({"what": what, **facts})
            self.changed.notify_all()

    def wait_for(self, predicate, timeout=60, what="a record"):
        """The first record (after `start`) that `predicate` accepts; raises on timeout."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for record in self.records:
                    if predicate(record):
                        return record
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"waiting for {what}")
                self.changed.wait(left)

    def reports(self):
        return [r["value"] for r in self.records if r["what"] == "report"]

    # ---- the DLL's side ---------------------------------------------------------------------

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connection = connection
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _send_dll(self, message):
        data = json.dumps(message).encode() + b"\n"
        with self.write_lock:
            try:
                self.connection.sendall(data)
            except OSError:
                pass

    def _serve(self, connection):
        buffer = b""
        while True:
            try:
                chunk = connection.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.record("dll_gone")
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                if line.strip():
                    self._handle_dll(json.loads(line))

    def _handle_dll(self, message):
        """One call of the DLL, in the order they came: what it asks of Chromium is sent at once,
        and the answer goes back when Chromium's comes (a navigation, say, waits for the
        program's NavigationStarting decision, which comes on this same connection)."""
        op = message.get("op")
        ident = message.get("id")

        def answer(result=None, failed=None):
            reply = {"id": ident, "hr": 0 if failed is None else 0x80004005}
            if result is not None:
                reply["result"] = result
            if failed is not None:
                self.record("failed", op=op, error=failed)
            self._send_dll(reply)

        def then(make_result=lambda result: None):
            def done(reply):
                if "error" in reply:
                    answer(failed=json.dumps(reply["error"]))
                else:
                    answer(make_result(reply.get("result", {})))
            return done

        chromium = self.chromium
        if op == "create":
            def create():
                try:
                    self._create()
                    answer()
                except (RuntimeError, TimeoutError) as error:
                    answer(failed=str(error))
            threading.Thread(target=create, daemon=True).start()
        elif op == "navigate":
            self.record("Navigate", url=message["url"])
            with self.lock:
                self.navigating = True

            def navigated(reply):
                self._navigation_over()
                then()(reply)
            chromium.send("Page.navigate", {"url": message["url"]}, self.session, navigated)
        elif op == "reload":
            self.record("Reload")
            chromium.send("Page.reload", {}, self.session, then())
        elif op == "add_script":
            # Ready, as WebView2 documents it, only when the program's completion handler runs:
            # the script reaches Chromium when the DLL says so (script_ready, just before the
            # handler), so a navigation the program starts before that runs without it.
            with self.lock:
                key = self.next_key
                self.next_key += 1
                self.unready[key] = message["source"]
            answer(str(key))
        elif op == "script_ready":
            with self.lock:
                source = self.unready.pop(int(message["script"]), None)
                if source is None:
                    return
            self.record("script_ready")
            with self.lock:
                if self.navigating:
                    # Not for the document of a navigation that started before it was ready.
                    self.deferred.append(source)
                    return
            self._register(source)
        elif op == "execute":

            def value(result):
                got = result.get("result", {})
                return json.dumps(got["value"]) if "value" in got and "exceptionDetails" not in result else "null"
            def run():
                self.record("ExecuteScript", script=message["script"], document=self.frame_urls.get(self.main_frame))
                chromium.send("Runtime.evaluate", {"expression": message["script"], "returnByValue": True},
                              self.session, then(value))
            with self.lock:
                if self.hold_scripts:
                    # Held until the top document has been replaced: it reaches the next one, as a
                    # script that arrives late does.
                    self.hold_scripts = False
                    self.held.append(run)
                    return
            run()
        elif op in ("post_string", "post_json"):
            data = json.dumps(message["text"]) if op == "post_string" else message["json"]
            self.record(op, text=message.get("text", message.get("json")),
                        document=self.frame_urls.get(self.main_frame))
            chromium.send("Runtime.evaluate", {"expression": f"globalThis.__zemtoraEngineDeliver({data})"},
                          self.session, then())
        elif op == "hello":
            answer()
        elif op == "note":
            self.record(message.get("what", "note"), **{k: v for k, v in message.items() if k not in ("op", "what")})
        elif op == "add_filter":
            self.filters.append(message["uri"])
            self.record("filter", uri=message["uri"])
            answer()
        elif op == "navigation_decided":
            self._navigation_decided(message["nav"], message["cancel"])
        elif op == "request_answered":
            self._request_answered(message["req"], message.get("response"))
        else:
            self.record("unknown_op", op=op)
            self._send_dll({"id": ident, "hr": 0x80004001})  # E_NOTIMPL

    def _register(self, source):
        with self.lock:
            self.scripts.append(source)
            sessions = list(self.sessions)
        for session in sessions:
            self.chromium.send("Page.addScriptToEvaluateOnNewDocument", {"source": source}, session)

    def _navigation_over(self):
        with self.lock:
            self.navigating = False

    def _register_deferred(self):
        """Scripts held back from a navigation's document, once that document exists (its
        DOMContentLoaded) or another navigation starts."""
        with self.lock:
            deferred, self.deferred = self.deferred, []
        for source in deferred:
            self._register(source)

    # ---- the page ---------------------------------------------------------------------------

    def _create(self):
        # The pipe closes as the browser exits, a moment before the exit can be waited for: the
        # closed pipe is what the program heard of, so it is what tells.
        if self.chromium.closed or self.chromium.process.poll() is not None:
            # The browser process is gone and the program asks for a new web view: a new browser,
            # and nothing of the old view's (the program adds its scripts and filters again).
            self.chromium.close()
            self.chromium = Chromium(self._on_cdp)
            self.record("chromium_restarted")
        with self.lock:
            self.sessions, self.contexts, self.frame_urls = set(), {}, {}
            self.scripts, self.unready, self.deferred, self.filters = [], {}, [], []
            self.navigating, self.held, self.replaced, self.hold_scripts = False, [], False, False
        chromium = self.chromium
        self.target = chromium.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = chromium.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        tree = chromium.call("Page.getFrameTree", {}, self.session)
        self.main_frame = tree["frameTree"]["frame"]["id"]
        self.frame_urls[self.main_frame] = "about:blank"
        self._prepare(self.session)
        chromium.call("Inspector.enable", {}, self.session)

    def _prepare(self, session, resume=False):
        """A session's domains, the emulation and the program's scripts; for an attached frame,
        then lets it run."""
        chromium = self.chromium
        self.sessions.add(session)
        chromium.call("Page.enable", {}, session)
        chromium.call("Runtime.addBinding", {"name": "__zemtoraEnginePost"}, session)
        chromium.call("Page.addScriptToEvaluateOnNewDocument", {"source": EMULATION}, session)
        for script in self.scripts:
            chromium.call("Page.addScriptToEvaluateOnNewDocument", {"source": script}, session)
        chromium.call("Runtime.enable", {}, session)
        chromium.call("Fetch.enable", {"patterns": [{"urlPattern": "*", "requestStage": "Request"}]}, session)
        chromium.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True},
                      session)
        if resume:
            chromium.call("Runtime.runIfWaitingForDebugger", {}, session)

    def _on_cdp(self, message):
        """Chromium's events, in order, on its reader thread: nothing here waits for Chromium."""
        method = message.get("method", "")
        params = message.get("params", {})
        session = message.get("sessionId")
        if method == "__closed":
            self.record("chromium_gone")
            if self.connection is not None:
                self._send_dll({"event": "process_failed", "kind": "browser"})
            return
        if method == "Target.attachedToTarget":
            info = params["targetInfo"]
            child = params["sessionId"]
            if info["targetId"] == self.target or child in self.sessions:
                return
            def prepare():
                try:
                    self._prepare(child, resume=True)
                except (RuntimeError, TimeoutError) as error:
                    # A frame that went away before it was set up (its page moved on) needs nothing.
                    if "Session with given id not found" not in str(error):
                        self.record("failed", op="attach", error=str(error))
            threading.Thread(target=prepare, daemon=True).start()
            return
        if session not in self.sessions:
            return
        if method == "Page.frameNavigated":
            frame = params["frame"]
            # An error page keeps the address that failed, as the web view's Source does.
            url = frame.get("unreachableUrl") or frame["url"] + frame.get("urlFragment", "")
            with self.lock:
                self.frame_urls[frame["id"]] = url
            if frame["id"] != self.main_frame:
                self.record("frame_commit", url=url)
            elif session == self.session:
                self.record("commit", url=url)
                self._navigation_over()
                with self.lock:
                    self.replaced = bool(self.held)
                self._send_dll({"event": "source_changed", "url": url})
                self._send_dll({"event": "content_loading", "url": url})
        elif method == "Page.frameRequestedNavigation":
            self._outside_navigation(session, params)
        elif method == "Page.navigatedWithinDocument":
            with self.lock:
                self.frame_urls[params["frameId"]] = params["url"]
            if params["frameId"] == self.main_frame:
                self._send_dll({"event": "source_changed", "url": params["url"]})
        elif method == "Page.domContentEventFired" and session == self.session:
            self._register_deferred()
            self._send_dll({"event": "dom_content_loaded"})
        elif method == "Page.loadEventFired" and session == self.session:
            self._send_dll({"event": "navigation_completed", "success": True})
        elif method == "Runtime.executionContextCreated":
            context = params["context"]
            aux = context.get("auxData", {})
            if aux.get("isDefault"):
                with self.lock:
                    self.contexts[(session, context["id"])] = aux.get("frameId")
        elif method == "Runtime.executionContextDestroyed":
            with self.lock:
                self.contexts.pop((session, params["executionContextId"]), None)
        elif method == "Runtime.executionContextsCleared":
            with self.lock:
                for key in [k for k in self.contexts if k[0] == session]:
                    self.contexts.pop(key)
        elif method == "Runtime.bindingCalled" and params.get("name") == "__zemtoraEnginePost":
            self._binding_called(session, params)
        elif method == "Runtime.consoleAPICalled":
            args = params.get("args", [])
            text = args[0].get("value") if args else None
            if isinstance(text, str) and text.startswith("report:"):
                self.record("report", value=json.loads(text[len("report:"):]))
        elif method == "Fetch.requestPaused":
            self._request_paused(session, params)
        elif method == "Inspector.targetCrashed" and session == self.session:
            self.record("crashed")
            self._send_dll({"event": "process_failed", "kind": "render"})

    def _binding_called(self, session, params):
        with self.lock:
            frame = self.contexts.get((session, params["executionContextId"]))
            url = self.frame_urls.get(frame)
        try:
            payload = json.loads(params["payload"])
        except ValueError:
            return
        top = session == self.session and frame == self.main_frame
        self.record("posted", source=url, top=top, payload=payload)
        # Only the top document's messages reach the web view's handlers; a frame's go to its
        # own frame object, which the program does not listen to.
        if not top or url is None:
            return
        # A held script arrives once the next document has called: it finds that call waiting.
        with self.lock:
            held = self.held if self.replaced else []
            if held:
                self.held, self.replaced = [], False
        for run in held:
            run()
        event = {"event": "message", "source": url}
        if "s" in payload:
            event["string"] = payload["s"]
        event["json"] = json.dumps(payload["s"]) if "s" in payload else payload.get("j", "null")
        self._send_dll(event)

    def _request_paused(self, session, params):
        request = params["request"]
        url = request["url"] + request.get("urlFragment", "")
        with self.lock:
            key = self.next_key
            self.next_key += 1
            self.requests[key] = (session, params["requestId"], url)
            self.types[key] = params.get("resourceType", "Other")
        if params.get("resourceType") == "Document":
            frame = params.get("frameId") != self.main_frame or session != self.session
            if not frame and "redirectedRequestId" not in params:
                with self.lock:
                    later = not self.navigating
                if later:
                    self._register_deferred()
            with self.lock:
                self.navigations[key] = (session, params["requestId"], url, frame)
            self._send_dll({"event": "navigation_starting", "nav": key, "url": url, "frame": frame,
                            "redirected": "redirectedRequestId" in params})
            return
        self._filter(key)

    def _outside_navigation(self, session, params):
        """A navigation to another program's address makes no document request: WebView2 raises
        NavigationStarting for it all the same, user-initiated when a link was followed (DevTools
        names why the frame navigates, not whether a gesture was behind it: a script's own
        link.click() counts as a click here). What the program decides is recorded; Chromium's
        headless shell opens no other program either way."""
        url = params.get("url", "")
        scheme = url.split(":", 1)[0].lower() if ":" in url else ""
        if scheme in DOCUMENT_SCHEMES:
            return
        frame = params.get("frameId") != self.main_frame or session != self.session
        with self.lock:
            key = self.next_key
            self.next_key += 1
            self.navigations[key] = (session, None, url, frame)
        self._send_dll({"event": "navigation_starting", "nav": key, "url": url, "frame": frame,
                        "redirected": False, "user": params.get("reason") == "anchorClick"})

    def _navigation_decided(self, key, cancel):
        with self.lock:
            session, request, url, frame = self.navigations.pop(key)
        self.record("navigation", url=url, frame=frame, cancelled=cancel)
        if request is None:
            return
        if cancel:
            with self.lock:
                self.types.pop(key, None)
            self.chromium.send("Fetch.failRequest", {"requestId": request, "errorReason": "Aborted"}, session)
        else:
            self._filter(key)

    def _filter(self, key):
        with self.lock:
            session, request, url = self.requests[key]
            kind = self.types.pop(key, "Other")
        if any(glob_match(pattern, url) for pattern in self.filters):
            self._send_dll({"event": "request", "req": key, "url": url, "method": "GET", "type": kind})
        else:
            self._go_on(key)

    def _go_on(self, key):
        with self.lock:
            session, request, url = self.requests.pop(key)
        self.record("network", url=url)
        elsewhere = self.rewrite(url)
        if not elsewhere:
            self.chromium.send("Fetch.continueRequest", {"requestId": request}, session)
            return

        # The test's stand-in for the internet: the answer of a loopback server, as if from `url`.
        def fetch():
            try:
                with urllib.request.urlopen(elsewhere, timeout=30) as answer:
                    status, headers, body = answer.status, answer.getheaders(), answer.read()
            except urllib.error.HTTPError as error:
                status, headers, body = error.code, error.headers.items(), error.read()
            except OSError:
                self.chromium.send("Fetch.failRequest", {"requestId": request, "errorReason": "ConnectionRefused"},
                                   session)
                return
            self.chromium.send("Fetch.fulfillRequest", {
                "requestId": request, "responseCode": status,
                "responseHeaders": [{"name": n, "value": v} for n, v in headers],
                "body": base64.b64encode(body).decode()}, session)
        threading.Thread(target=fetch, daemon=True).start()

    def _request_answered(self, key, response):
        if response is None:
            self.record("response", url=self.requests[key][2], network=True)
            self._go_on(key)
            return
        with self.lock:
            session, request, url = self.requests.pop(key)
        headers = []
        for line in response.get("headers", "").split("\r\n"):
            name, _, value = line.partition(":")
            if name.strip():
                headers.append({"name": name.strip(), "value": value.strip()})
        body = base64.b64decode(response.get("body", ""))
        self.record("response", url=url, network=False, status=response["status"], reason=response.get("reason", ""),
                    headers=headers, body=body)
        self.chromium.send("Fetch.fulfillRequest", {"requestId": request, "responseCode": response["status"],
                                                    "responsePhrase": response.get("reason") or None,
                                                    "responseHeaders": headers, "body": response.get("body", "")},
                           session)

    # ---- what a test does -------------------------------------------------------------------

    def evaluate(self, expression, timeout=60):
        """Runs `expression` in the top document as a page script would and waits for its value
        (a promise is awaited)."""
        result = self.chromium.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                         "returnByValue": True}, self.session, timeout)
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"]))
        return result.get("result", {}).get("value")

    def hold_next_script(self):
        """The program's next ExecuteScript arrives only once another top document has replaced
        the current one and has called in turn (an answer slower than the page's navigation)."""
        with self.lock:
            self.hold_scripts = True

    def click(self, x, y, button="left", modifiers=0):
        """A click at the page's point (x, y), as the input system delivers it: `button` is "left",
        "middle" or "right"; `modifiers` the keys held (DevTools' bits: Alt 1, Ctrl 2, Meta 4,
        Shift 8)."""
        for kind in ("mousePressed", "mouseReleased"):
            self.chromium.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": button,
                                                            "clickCount": 1, "modifiers": modifiers}, self.session)

    def kill_browser(self):
        """The browser process dies (its renderers with it)."""
        self.chromium.process.kill()

    def crash_renderer(self):
        self.chromium.send("Page.crash", {}, self.session)

    def close(self):
        self.listener.close()
        if self.connection is not None:
            self.connection.close()
        self.chromium.close()
