#!/usr/bin/env python3
"""The smallest client that uploads a folder of files the way the service expects.

For every file: ask the service for an upload address (POST /api/files), then PUT the file's
bytes to that address. Two workers take files from one shared list, each over its own kept-alive
HTTPS connections (one to the service, one to the upload host), so that it shows what two
upload slots can reach when nothing but these requests costs time. Python's standard library
only. It prints the number of files it sent.

Usage: reference_upload.py ORIGIN CA_FILE FOLDER DESTINATION [WORKERS]
The session cookie comes from the environment (PELLORIA_COOKIE), never the command line.
"""

import http.client
import json
import os
import ssl
import sys
import threading
import urllib.parse


def main():
    origin, ca, folder, destination = sys.argv[1:5]
    workers = int(sys.argv[5]) if len(sys.argv) > 5 else 2
    cookie = os.environ["PELLORIA_COOKIE"]
    context = ssl.create_default_context(cafile=ca)
    service = urllib.parse.urlsplit(origin)

    files = []
    top = os.path.basename(os.path.normpath(folder))
    for root, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        rel = os.path.relpath(root, folder)
        for name in names:
            if name.startswith("."):
                continue
            parts = [destination, top] + ([] if rel == "." else rel.split(os.sep)) + [name]
            files.append((os.path.join(root, name), "/".join(p for p in parts if p)))

    lock = threading.Lock()
    state = {"next": 0, "sent": 0, "error": None}

    def take():
        with lock:
            if state["error"] or state["next"] >= len(files):
                return None
            item = files[state["next"]]
            state["next"] += 1
            return item

    def worker():
        api = http.client.HTTPSConnection(service.hostname, service.port, context=context)
        hosts = {}
        try:
            while (item := take()) is not None:
                path, key = item
                size = os.path.getsize(path)
                body = json.dumps({"key": key, "contentType": "application/octet-stream",
                                   "size": size}).encode()
                api.request("POST", "/api/files", body=body, headers={
                    "Content-Type": "application/json", "Cookie": cookie, "Origin": origin,
                    "User-Agent": "PelloriaApp/2.0", "Accept": "application/json"})
                answer = api.getresponse()
                data = answer.read()
                if answer.status >= 300:
                    raise RuntimeError(f"upload address for {key}: {answer.status}")
                address = urllib.parse.urlsplit(json.loads(data)["data"]["url"])
                host = hosts.get(address.netloc)
                if host is None:
                    host = http.client.HTTPSConnection(address.hostname, address.port,
                                                       context=context)
                    hosts[address.netloc] = host
                with open(path, "rb") as f:
                    content = f.read()
                host.request("PUT", address.path + ("?" + address.query if address.query else ""),
                             body=content, headers={"Content-Type": "application/octet-stream",
                                                    "User-Agent": "PelloriaApp/2.0"})
                reply = host.getresponse()
                reply.read()
                if reply.status >= 300:
                    raise RuntimeError(f"PUT {key}: {reply.status}")
                with lock:
                    state["sent"] += 1
        except Exception as e:  # the first failure stops every worker
            with lock:
                state["error"] = state["error"] or e
        finally:
            api.close()
            for h in hosts.values():
                h.close()

    threads = [threading.Thread(target=worker) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if state["error"]:
        print(f"failed: {state['error']}", file=sys.stderr)
        sys.exit(1)
    print(state["sent"])


if __name__ == "__main__":
    main()
