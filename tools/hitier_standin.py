#!/usr/bin/env python3
"""A local stand-in for the HI-Tier registry's REST service, for tests and demos of qvSynchronizer.

It serves the service check (GET <base>/api/hit) and the animal query (GET <base>/api/hit/BTR_D) under the base
paths /HitTest3 and /HitCom3, over plain HTTP or, with --tls, over HTTPS with a self-signed certificate that it
makes at start. Every request is recorded (method, path with its raw query, headers, body) as one JSON line of
requests.jsonl in the record directory. See tools/README-hitier-standin.md.

Python 3 standard library only (the certificate is made by the openssl command); written from the description of
the service's request and answer forms, sharing nothing with the program.
"""

import argparse
import base64
import datetime
import http.server
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import urllib.parse

BASE_PATHS = ("/HitTest3", "/HitCom3")
DEFAULT_PASSWORD = "richtig-123"
DEFAULT_REJECTION = {
    "status": 403,
    "body": [{"plausi": 224, "text": "Die PIN ist falsch."}],
}


def load_scenario(path):
    if not path:
        return {}
    with open(path, encoding="utf-8") as f:
        scenario = json.load(f)
    if not isinstance(scenario, dict):
        raise ValueError("the scenario must be a JSON object")
    return scenario


def day_text(days_ago):
    return (datetime.date.today() - datetime.timedelta(days=days_ago)).strftime("%d.%m.%Y")


def make_row(animal):
    """One #BESTREG row. Members given as such are sent unchanged; bornDaysAgo and enteredDaysAgo give the dates
    GEB_DATR and DAT_EIN relative to today."""
    row = {}
    for key, value in animal.items():
        if key == "bornDaysAgo":
            row.setdefault("GEB_DATR", day_text(value))
        elif key == "enteredDaysAgo":
            row.setdefault("DAT_EIN", day_text(value))
        else:
            row[key] = value
    return row


def answer_document(scenario):
    """The answer to a query with the right password: the scenario's "document" unchanged when it gives one,
    otherwise its "animals" as the rows of one BTR_D element."""
    if "document" in scenario:
        return scenario["document"]
    rows = [make_row(animal) for animal in scenario.get("animals", [])]
    return {"daten": {"BTR_D": [{"#BESTREG": rows}]}, "fehler": []}


class Recorder:
    def __init__(self, directory):
        os.makedirs(directory, exist_ok=True)
        self.path = os.path.join(directory, "requests.jsonl")
        self.lock = threading.Lock()
        open(self.path, "w").close()

    def write(self, entry):
        line = json.dumps(entry, ensure_ascii=True) + "\n"
        with self.lock:
            with open(self.path, "a", encoding="ascii") as f:
                f.write(line)
                f.flush()


class StandIn:
    """The scripted answers and the default behaviour; shared by all request threads."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.password = scenario.get("password", DEFAULT_PASSWORD)
        self.scripts = {
            "query": list(scenario.get("queries", [])),
            "check": list(scenario.get("serviceChecks", [])),
        }
        self.lock = threading.Lock()
        self.stopping = threading.Event()

    def next_scripted(self, kind):
        """The next scripted answer of its kind; one with "repeat": n serves n requests in a row."""
        with self.lock:
            script = self.scripts[kind]
            if not script:
                return None
            answer = script[0]
            remaining = int(answer.get("repeat", 1)) - 1
            if remaining > 0:
                script[0] = dict(answer, repeat=remaining)
            else:
                script.pop(0)
            return answer

    def default_query_answer(self, query):
        pins = query.get("pin")
        if pins is not None and pins[0] == self.password:
            return {"status": 200, "body": answer_document(self.scenario)}
        return self.scenario.get("rejection", DEFAULT_REJECTION)

    def answer(self, path, query):
        base = next((b for b in BASE_PATHS if path.startswith(b + "/")), None)
        if base is None:
            return {"status": 404, "text": "<html><body>not found</body></html>", "contentType": "text/html"}
        rest = path[len(base):]
        if rest == "/api/hit":
            return self.next_scripted("check") or {"status": 200, "body": {"verfuegbar": True}}
        if rest == "/api/hit/BTR_D":
            return self.next_scripted("query") or self.default_query_answer(query)
        return {"status": 404, "body": [{"plausi": 0, "text": "Unbekannte Entitaet"}]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "HitStandIn/1.0"

    def setup(self):
        if self.server.tls_context is not None:
            try:
                self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                self.server.recorder.write({"kind": "tls-error", "error": str(error)})
                raise
        super().setup()

    def log_message(self, format, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError):
            self.close_connection = True

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def serve(self):
        body = self.read_body()
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        standin = self.server.standin
        answer = standin.answer(split.path, query)
        self.server.recorder.write({
            "kind": "request",
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
            "tls": self.server.tls_context is not None,
            "answer": answer.get("action", answer.get("status")),
        })
        self.send_answer(answer)

    def send_answer(self, answer):
        action = answer.get("action")
        if action == "hang":
            # No answer at all until the stand-in stops: the client's time-out decides.
            self.server.standin.stopping.wait()
            self.close_connection = True
            return
        if action == "drop":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "body" in answer:
            payload = json.dumps(answer["body"], ensure_ascii=False).encode("utf-8")
            content_type = answer.get("contentType", "application/json; charset=utf-8")
        else:
            payload = answer.get("text", "").encode("utf-8")
            content_type = answer.get("contentType", "text/plain; charset=utf-8")
        if "size" in answer:
            # A large body made of one repeated byte, for the reply size limit.
            payload = b"[" + b" " * (int(answer["size"]) - 2) + b"]"
        self.send_response(int(answer.get("status", 200)), answer.get("reason"))
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        if "dripMs" in answer:
            # The body a byte at a time: every gap is short, the whole answer takes long.
            self.wfile.flush()
            for i in range(len(payload)):
                if self.server.standin.stopping.wait(int(answer["dripMs"]) / 1000.0):
                    return
                self.wfile.write(payload[i:i + 1])
                self.wfile.flush()
            return
        self.wfile.write(payload)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that gives up or refuses the certificate is part of the tests, not a fault of the stand-in.
        pass


def make_certificate(directory):
    os.makedirs(directory, exist_ok=True)
    cert = os.path.join(directory, "standin-cert.pem")
    key = os.path.join(directory, "standin-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser(description="HI-Tier REST service stand-in")
    parser.add_argument("--record-dir", default=".", help="folder of requests.jsonl (and the certificate)")
    parser.add_argument("--scenario", help="scenario JSON file")
    parser.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS with a self-signed certificate")
    args = parser.parse_args()

    try:
        scenario = load_scenario(args.scenario)
    except (OSError, ValueError) as error:
        print("bad scenario: %s" % error, file=sys.stderr)
        return 2

    server = Server(("127.0.0.1", args.port), Handler)
    server.standin = StandIn(scenario)
    server.recorder = Recorder(args.record_dir)
    server.tls_context = None
    ready = "READY %d" % server.server_address[1]
    if args.tls:
        cert, key = make_certificate(args.record_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.tls_context = context
        ready += " " + cert

    def stop(signum, frame):
        server.standin.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(ready, flush=True)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
