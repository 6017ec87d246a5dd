#!/usr/bin/env python3
"""A stand-in for the settings window helper, so an end-to-end test can call the program's
commands the way the settings page does, over the program's own socket pair (fd 3).

Started by the program as  zubi-settings --ipc-fd=3  (copied next to a copy of zubi):
  - every line the program sends (replies, events, "present") is appended to program.log
    in the helper's directory;
  - it listens on helper.sock in that directory; each connection sends one line
    {"cmd": ..., "args": {...}}, the helper forwards it as a call and answers with the
    program's reply {"ok": ..., "value": ...} on one line.
  - it exits when the program closes the socket (the window "closes" when this exits).

Used from the shell (see shortcuts_lib.sh):
  fake_helper.py call SOCKET CMD [ARGS_JSON]   prints the reply line
  fake_helper.py get PATH < JSON               prints the value at a dotted path (texts
                                               bare, anything else as compact JSON)
"""
import json
import os
import socket
import sys
import threading


def serve():
    here = os.path.dirname(os.path.realpath(sys.argv[0]))
    link = socket.socket(fileno=3)
    log = open(os.path.join(here, "program.log"), "a", encoding="utf-8")
    send_lock = threading.Lock()
    waiting = {}  # call id -> [threading.Event, reply]
    waiting_lock = threading.Lock()
    next_id = [0]

    def read_program():
        for raw in link.makefile("rb"):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            log.write(line + "\n")
            log.flush()
            try:
                msg = json.loads(line)
            except ValueError:
                continue
            if msg.get("t") == "reply":
                with waiting_lock:
                    slot = waiting.pop(msg.get("id"), None)
                if slot:
                    slot[1] = {"ok": msg.get("ok"), "value": msg.get("value")}
                    slot[0].set()
        os._exit(0)  # the program closed its end: the window is gone

    def answer(conn):
        with conn:
            request = json.loads(conn.makefile("r", encoding="utf-8").readline())
            with waiting_lock:
                next_id[0] += 1
                call_id = next_id[0]
                slot = waiting[call_id] = [threading.Event(), None]
            call = {"t": "call", "id": call_id, "cmd": request["cmd"], "args": request.get("args", {})}
            with send_lock:
                link.sendall((json.dumps(call, separators=(",", ":")) + "\n").encode())
            if not slot[0].wait(30):
                return
            conn.sendall((json.dumps(slot[1], ensure_ascii=False) + "\n").encode())

    threading.Thread(target=read_program, daemon=True).start()
    path = os.path.join(here, "helper.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path + ".new")
    server.listen(8)
    os.rename(path + ".new", path)  # appears only once it accepts connections
    while True:
        conn, _ = server.accept()
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


def call(sock_path, cmd, args):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(sock_path)
        s.sendall((json.dumps({"cmd": cmd, "args": json.loads(args)}) + "\n").encode())
        reply = s.makefile("r", encoding="utf-8").readline()
    if not reply:
        sys.exit("no reply to " + cmd)
    sys.stdout.write(reply)


def get(path):
    value = json.load(sys.stdin)
    for part in path.split(".") if path else []:
        value = value[int(part)] if isinstance(value, list) else value[part]
    print(value if isinstance(value, str) else json.dumps(value, ensure_ascii=False, separators=(",", ":")))


if __name__ == "__main__":
    if sys.argv[1:2] == ["call"]:
        call(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "{}")
    elif sys.argv[1:2] == ["get"]:
        get(sys.argv[2])
    elif sys.argv[1:] == ["--ipc-fd=3"]:
        serve()
    else:
        sys.exit("usage: fake_helper.py --ipc-fd=3 | call SOCKET CMD [ARGS_JSON] | get PATH")
