#!/usr/bin/env python3
"""A disc-database peer of our own for the explorer's tests and scripts/run.

It speaks the CDDB text protocol (greeting, "cddb hello", "cddb query",
"cddb read", "quit") on 127.0.0.1 only, from the table of discs below. Each
way of behaving listens on a port of its own, so that a test picks it by
the port it connects to:

  normal        answers at once
  split         every reply in pieces of 5 bytes, 10 ms apart
  slow          every reply 1.5 s late, in two pieces
  refuse        greets with 432 and hangs up
  hello-refused greets, then answers the hello with 431 and hangs up
  silent        accepts the connection and never says a word
  silent-read   answers everything but "cddb read"
  endless       answers "cddb read" with an entry that never ends

Usage:
  cddb_peer.py serve --ports-file F [--pid-file P] [--log L] [--idle S]
      serves until killed, or until no connection came for S seconds
      (default 1800); F gets one "mode port" line per mode.
  cddb_peer.py start --ports-file F --pid-file P [--log L]
      the same in the background; returns once F is written.
  cddb_peer.py stop --pid-file P
"""
import argparse
import os
import signal
import socket
import socketserver
import sys
import threading
import time

HOST = "127.0.0.1"
MODES = ["normal", "split", "slow", "refuse", "hello-refused", "silent", "silent-read", "endless"]

SJIS_SONG = "ソング".encode("cp932")        # trail bytes 0x5C (a backslash) and ASCII letters
SJIS_ALBUM = "表示の歌".encode("cp932")
# The disc of scripts/cd-drive, titled in code page 932.
SAMPLE_ARTIST = "ブリンドル".encode("cp932")
SAMPLE_ALBUM = "音の見本".encode("cp932")
SAMPLE_TITLES = [t.encode("cp932") for t in ("ラの音", "ソナタ", "上昇")]


def entry(disc_id, offsets, seconds, revision, dtitle_lines, titles, extra=b""):
    """A database entry as the read command sends it, without the code line."""
    lines = [b"# xmcd", b"#", b"# Track frame offsets:"]
    lines += [b"#\t%d" % o for o in offsets]
    lines += [b"#", b"# Disc length: %d seconds" % seconds, b"#", b"# Revision: " + revision, b"# Submitted via: brindle-peer 1.0", b"#",
             b"DISCID=" + disc_id.encode()]
    lines += [b"DTITLE=" + d for d in dtitle_lines]
    lines += [b"DYEAR=1999", b"DGENRE=Rock"]
    for n, t in enumerate(titles):
        for part in (t if isinstance(t, list) else [t]):
            lines.append(b"TTITLE%d=" % n + part)
    lines.append(b"EXTD=" + extra)
    for n in range(len(titles)):
        lines.append(b"EXTT%d=" % n)
    lines.append(b"PLAYORDER=")
    return b"\r\n".join(lines) + b"\r\n"


# The discs the peer knows, by their query: "cddb query", the id (in any
# case), the track count and the start frames must match exactly; the last
# number, the disc's length in seconds, is left out of the key since clients
# count it differently (the summed track lengths, or the lead-out).
QUERIES = {
    # Two tracks at 00:02:00 and 05:00:00, 4:58 and 3:00 long.
    "cddb query 0501de02 2 150 22500": b"200 rock 0501de02 Artist A / Album B",
    # Three tracks, 2:00 each: several discs come close.
    "cddb query 0f016803 3 150 9150 18150":
        b"211 Found inexact matches, list follows (until terminating `.')\r\n"
        b"rock 0f016801 Inexact One / First Album\r\n"
        b"jazz 0f016802 Inexact Two - Second Album\r\n"
        b"misc 0f016804 Inexact Three / Third Album\r\n"
        b".",
    # One track of 10:00.
    "cddb query 02025801 1 150": b"202 No match for disc ID 02025801.",
    # One track of 11:00: the server finds the database broken.
    "cddb query 02029401 1 150": b"403 Database entry is corrupt.",
    # One track of 12:00: the entry read is damaged.
    "cddb query 0202d001 1 150": b"200 data 0202d001 Broken / Entry",
    # One track of 13:00, titled in code page 932.
    "cddb query 02030c01 1 150": b"200 soundtrack 02030c01 " + SJIS_SONG + b" / " + SJIS_ALBUM,
    # The three short tracks of scripts/cd-drive (2, 3 and 4 s): two discs
    # come close, so the user chooses.
    "cddb query 0d000903 3 150 300 525":
        b"211 Found inexact matches, list follows (until terminating `.')\r\n"
        b"misc 0d000901 Tone Makers / Test Tones\r\n"
        b"classical 0d000903 " + SAMPLE_ARTIST + b" / " + SAMPLE_ALBUM + b"\r\n"
        b".",
}

ENTRIES = {
    ("rock", "0501de02"): entry("0501de02", [150, 22500], 480, b"3", [b"Artist A / ", b"Album B"],
                                [b"Song One", [b"Song Two, ", b"continued"]]),
    ("rock", "0f016801"): entry("0f016801", [150, 9150, 18150], 362, b"1", [b"Inexact One / First Album"], [b"I1", b"I2", b"I3"]),
    ("jazz", "0f016802"): entry("0f016802", [150, 9150, 18150], 362, b"2", [b"Inexact Two - Second Album"], [b"J1", b"J2", b"J3"]),
    ("misc", "0f016804"): entry("0f016804", [150, 9150, 18150], 362, b"0", [SJIS_ALBUM], [SJIS_SONG, b"M2", b"M3"]),
    # Keys out of order, a title with a bare CR in it, a revision that is no
    # number, a key hidden inside a value and a missing title number.
    ("data", "0202d001"): (b"# Revision: x1\r\nTTITLE0=Before the title\r\nDTITLE=Broken / Entry TTITLE1=not a key\r\n"
                           b"TTITLE0=Cr\rInside\r\nTTITLE2=after a gap\r\n\x00\xff\xfe junk\r\n"),
    ("misc", "0d000901"): entry("0d000901", [150, 300, 525], 9, b"0", [b"Tone Makers / Test Tones"],
                                [b"Sine", b"Noise", b"Sweep"]),
    ("classical", "0d000903"): entry("0d000903", [150, 300, 525], 9, b"2", [SAMPLE_ARTIST + b" / " + SAMPLE_ALBUM],
                                     SAMPLE_TITLES),
    ("soundtrack", "02030c01"): entry("02030c01", [150], 782, b"5", [SJIS_SONG + b" / " + SJIS_ALBUM],
                                      [SJIS_SONG, b"\\" + SJIS_ALBUM + b"\\"]),
}


class Peer(socketserver.BaseRequestHandler):
    mode = "normal"
    log = None

    def send(self, reply):
        data = reply + b"\r\n"
        if self.mode == "split":
            for i in range(0, len(data), 5):
                self.request.sendall(data[i:i + 5])
                time.sleep(0.01)
        elif self.mode == "slow":
            time.sleep(1.5)
            half = len(data) // 2
            self.request.sendall(data[:half])
            time.sleep(0.2)
            self.request.sendall(data[half:])
        else:
            self.request.sendall(data)

    def note(self, text):
        if self.log:
            with open(self.log, "a", encoding="utf-8") as f:
                f.write(f"{self.mode}: {text}\n")

    def lines(self):
        buf = b""
        while True:
            try:
                data = self.request.recv(4096)
            except OSError:
                return
            if not data:
                return
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                yield line.rstrip(b"\r")

    def handle(self):
        self.request.settimeout(120)
        if self.mode == "silent":
            self.note("connected")
            for _ in self.lines():
                pass
            return
        if self.mode == "refuse":
            self.send(b"432 No connections allowed: permission denied")
            return
        self.send(b"201 brindle-peer CDDBP server v1.5PL2 ready at Tue Dec 15 00:00:00 2026")
        shook_hands = False
        for raw in self.lines():
            line = raw.decode("latin-1")
            self.note(line)
            words = line.split()
            command = " ".join(words[:2]).lower()
            if line.lower() == "quit":
                self.send(b"230 brindle-peer Closing connection.  Goodbye.")
                return
            if words[:1] == ["proto"]:
                # Level 6 would mean UTF-8; the entries here are in code page 932.
                if len(words) == 2 and words[1] in ("1", "2", "3", "4", "5"):
                    self.send(b"201 OK, CDDB protocol level now: %s" % words[1].encode())
                else:
                    self.send(b"501 Illegal protocol level.")
                continue
            if command == "cddb hello":
                if self.mode == "hello-refused":
                    self.send(b"431 Handshake not successful, closing connection.")
                    return
                if len(words) != 6:
                    self.send(b"431 Handshake not successful, closing connection.")
                    return
                if shook_hands:
                    self.send(b"402 Already shook hands.")
                else:
                    shook_hands = True
                    self.send(b"200 Hello and welcome %s@%s running %s %s." %
                              tuple(w.encode("latin-1") for w in words[2:6]))
            elif not shook_hands and command in ("cddb query", "cddb read"):
                self.send(b"409 No handshake.")
            elif command == "cddb query":
                key = " ".join(words[:-1]).lower()
                self.send(QUERIES.get(key, b"202 No match for disc ID %s." %
                                      (words[2].encode() if len(words) > 2 else b"")))
            elif command == "cddb read" and len(words) == 4:
                if self.mode == "silent-read":
                    continue
                key = (words[2].lower(), words[3].lower())
                if self.mode == "endless":
                    self.request.sendall(b"210 %s %s CD database entry follows (until terminating `.')\r\n" %
                                         (key[0].encode(), key[1].encode()))
                    try:
                        for _ in range(4096):
                            self.request.sendall(b"EXTD=" + b"x" * 1000 + b"\r\n")
                    except OSError:
                        pass
                    continue
                if key not in ENTRIES:
                    self.send(b"401 %s %s No such CD entry in database." % (key[0].encode(), key[1].encode()))
                else:
                    self.send(b"210 %s %s CD database entry follows (until terminating `.')\r\n" %
                              (key[0].encode(), key[1].encode()) + ENTRIES[key] + b".")
            else:
                self.send(b"500 Unrecognized command.")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(args):
    last = [time.monotonic()]
    servers = []
    for mode in MODES:
        handler = type("Peer_" + mode.replace("-", "_"), (Peer,), {"mode": mode, "log": args.log})

        class Touching(handler):
            def setup(self):
                last[0] = time.monotonic()

        server = Server((HOST, 0), Touching)
        servers.append((mode, server))
        threading.Thread(target=server.serve_forever, daemon=True).start()
    if args.pid_file:
        with open(args.pid_file, "w") as f:
            f.write(f"{os.getpid()}\n")
    tmp = args.ports_file + ".tmp"
    with open(tmp, "w") as f:
        for mode, server in servers:
            f.write(f"{mode} {server.server_address[1]}\n")
    os.replace(tmp, args.ports_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while time.monotonic() - last[0] < args.idle:
        time.sleep(1)


def start(args):
    for path in (args.ports_file, args.pid_file, args.log):
        if path:
            os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    try:
        os.unlink(args.ports_file)
    except FileNotFoundError:
        pass
    command = [sys.executable, os.path.abspath(__file__), "serve", "--ports-file", args.ports_file,
               "--pid-file", args.pid_file, "--idle", str(args.idle)]
    if args.log:
        command += ["--log", args.log]
    import subprocess
    subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     start_new_session=True)
    for _ in range(300):
        if os.path.exists(args.ports_file):
            return 0
        time.sleep(0.1)
    print("cddb_peer: did not start", file=sys.stderr)
    return 1


def stop(args):
    try:
        with open(args.pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.unlink(args.pid_file)
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("action", choices=["serve", "start", "stop"])
    p.add_argument("--ports-file")
    p.add_argument("--pid-file")
    p.add_argument("--log")
    p.add_argument("--idle", type=float, default=1800)
    args = p.parse_args()
    if args.action != "stop" and not args.ports_file:
        p.error("--ports-file is needed")
    if args.action == "start" and not args.pid_file:
        p.error("--pid-file is needed")
    return {"serve": serve, "start": start, "stop": stop}[args.action](args) or 0


if __name__ == "__main__":
    sys.exit(main())
