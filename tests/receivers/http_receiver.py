#!/usr/bin/env python3
"""A web hook receiver for the tests, on 127.0.0.1 only. POST /ok keeps the body as DIR/N.json
(with the path in DIR/N.path) and answers 200; /refuse answers 403, /busy 503; /hang answers
nothing for a minute. Tells its port (receiver_life.announce) and runs until it is killed or
its DIR is removed."""
import argparse
import http.server
import os
import threading
import time

from receiver_life import announce

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
args = parser.parse_args()
lock = threading.Lock()
count = 0


class Hook(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def do_POST(self):
        global count
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.path.split("?")[0]
        if path == "/hang":
            time.sleep(60)
            return
        if path == "/ok":
            with lock:
                count += 1
                base = os.path.join(args.dir, str(count))
            with open(base + ".path", "w") as f:
                f.write(self.path + "\n" + self.headers.get("Content-Type", ""))
            with open(base + ".tmp", "wb") as f:
                f.write(body)
            os.rename(base + ".tmp", base + ".json")
        status = {"/ok": 200, "/refuse": 403, "/busy": 503}.get(path, 404)
        self.send_response(status)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hook)
server.daemon_threads = True
announce(args.dir, server.server_address[1])
server.serve_forever()
