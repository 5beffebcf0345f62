#!/usr/bin/python3
"""The disc-database peer checked with an independent client, libcddb.

libcddb falls back to public hosts when told so, so the check re-runs itself
inside a network namespace of its own (unshare -n) where only loopback
exists, and starts the peer there. Exit code 77 (skipped) when no namespace
can be made.
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def isolated():
    return os.environ.get("BRINDLE_NETNS") == "1"


def rerun_isolated():
    env = dict(os.environ, BRINDLE_NETNS="1")
    try:
        r = subprocess.run(["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
                            os.path.abspath(__file__)], env=env)
    except FileNotFoundError:
        return 77
    return r.returncode


def main():
    if not isolated():
        return rerun_isolated()
    # Nothing but loopback may be reachable here.
    import socket
    s = socket.socket()
    s.settimeout(1)
    try:
        s.connect(("192.0.2.1", 80))
        print("a host beyond loopback is reachable: refusing to run libcddb")
        return 1
    except OSError:
        pass
    finally:
        s.close()

    work = tempfile.mkdtemp()
    ports_file, pid_file = os.path.join(work, "ports"), os.path.join(work, "pid")
    if subprocess.run([sys.executable, os.path.join(HERE, "cddb_peer.py"), "start", "--ports-file", ports_file,
                       "--pid-file", pid_file, "--idle", "120", "--log", os.path.join(work, "log")]).returncode:
        return 1
    try:
        ports = dict(line.split() for line in open(ports_file))
        code = run_checks(ports)
        if code:
            print("what the peer heard:")
            print(open(os.path.join(work, "log")).read())
        return code
    finally:
        subprocess.run([sys.executable, os.path.join(HERE, "cddb_peer.py"), "stop", "--pid-file", pid_file])


def run_checks(ports):
    lib = ctypes.CDLL("libcddb.so.2")
    vp, cp, i = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
    for name, res, args in [
        ("cddb_new", vp, []), ("cddb_destroy", None, [vp]),
        ("cddb_set_server_name", None, [vp, cp]), ("cddb_set_server_port", None, [vp, i]),
        ("cddb_http_disable", None, [vp]), ("cddb_cache_disable", None, [vp]),
        ("cddb_set_email_address", i, [vp, cp]), ("cddb_set_timeout", None, [vp, ctypes.c_uint]),
        ("cddb_disc_new", vp, []), ("cddb_disc_destroy", None, [vp]), ("cddb_disc_set_length", None, [vp, i]),
        ("cddb_disc_add_track", None, [vp, vp]), ("cddb_track_new", vp, []),
        ("cddb_track_set_frame_offset", None, [vp, i]), ("cddb_disc_calc_discid", i, [vp]),
        ("cddb_disc_get_discid", ctypes.c_uint, [vp]), ("cddb_query", i, [vp, vp]), ("cddb_read", i, [vp, vp]),
        ("cddb_disc_get_title", cp, [vp]), ("cddb_disc_get_artist", cp, [vp]),
        ("cddb_disc_get_track", vp, [vp, i]), ("cddb_track_get_title", cp, [vp]),
        ("cddb_disc_get_category_str", cp, [vp]), ("cddb_query_next", i, [vp, vp]),
        ("libcddb_init", None, []), ("cddb_errno", i, [vp]), ("cddb_error_str", cp, [i]),
    ]:
        f = getattr(lib, name)
        f.restype, f.argtypes = res, args
    lib.libcddb_init()

    def disc_of(offsets, seconds):
        disc = lib.cddb_disc_new()
        for o in offsets:
            t = lib.cddb_track_new()
            lib.cddb_track_set_frame_offset(t, o)
            lib.cddb_disc_add_track(disc, t)
        lib.cddb_disc_set_length(disc, seconds)
        lib.cddb_disc_calc_discid(disc)
        return disc

    def connection(mode):
        conn = lib.cddb_new()
        lib.cddb_set_server_name(conn, b"127.0.0.1")
        lib.cddb_set_server_port(conn, int(ports[mode]))
        lib.cddb_http_disable(conn)
        lib.cddb_cache_disable(conn)
        lib.cddb_set_timeout(conn, 10)
        lib.cddb_set_email_address(conn, b"tester@brindle.invalid")
        return conn

    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    for mode in ("normal", "split", "slow"):
        conn = connection(mode)
        # The exact disc: two tracks, lead-out at 36000 frames (480 s).
        disc = disc_of([150, 22500], 480)
        expect(f"{mode} id", "%08x" % lib.cddb_disc_get_discid(disc), "0501de02")
        expect(f"{mode} exact query", lib.cddb_query(conn, disc), 1)
        expect(f"{mode} read", lib.cddb_read(conn, disc), 1)
        expect(f"{mode} artist", lib.cddb_disc_get_artist(disc), b"Artist A")
        expect(f"{mode} title", lib.cddb_disc_get_title(disc), b"Album B")
        expect(f"{mode} category", lib.cddb_disc_get_category_str(disc), b"rock")
        titles = [lib.cddb_track_get_title(lib.cddb_disc_get_track(disc, n)) for n in range(2)]
        expect(f"{mode} tracks", titles, [b"Song One", b"Song Two, continued"])
        lib.cddb_disc_destroy(disc)
        lib.cddb_destroy(conn)

    conn = connection("normal")
    disc = disc_of([150, 9150, 18150], 362)
    expect("inexact id", "%08x" % lib.cddb_disc_get_discid(disc), "0f016803")
    expect("inexact matches", lib.cddb_query(conn, disc), 3)
    lib.cddb_disc_destroy(disc)
    disc = disc_of([150], 602)
    expect("no match", lib.cddb_query(conn, disc), 0)
    lib.cddb_disc_destroy(disc)
    lib.cddb_destroy(conn)

    for mode in ("refuse", "hello-refused"):
        conn = connection(mode)
        disc = disc_of([150, 22500], 480)
        expect(f"{mode} query fails", lib.cddb_query(conn, disc), -1)
        lib.cddb_disc_destroy(disc)
        lib.cddb_destroy(conn)

    for f in failures:
        print(f)
    print("libcddb against the peer:", "failed" if failures else "all as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
