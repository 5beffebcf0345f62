"""What a byte-exact sound test looks for in a capture of the null sink: the
played bytes cut into 10 ms pieces, each found byte for byte and in order.

A piece that is not found is judged by what the capture holds in its place:
- the played bytes with silence put in between: the sound server ran dry
  for a moment (an underrun). Forgiven only where the server's log tells of
  an underrun at that point of the capture;
- less than was played, the rest of it found: sound was lost. Forgiven only
  where the capture itself fell behind the clock by as much (the server
  drops what its recorder does not take in time); a player that loses a
  buffer is never forgiven;
- anything else (bytes that were never played): a wrong piece, never
  forgiven.
A caller that stops the player once its last buffer comes back done may
also forgive a few milliseconds lost at the very end (stop_slack): wine
tells of a buffer done while the sound server still holds its last
milliseconds, and the stop drops them.

Capture records the sink's monitor through parec and learns both from the
side: how many bytes came in at which moment, and which underruns the sound
server logged meanwhile (scripts/lib.sh starts it with a log).

From a shell:
    capture_pieces.py record DEVICE RATE CHANNELS CAPTURE SEEN &
        records until it is terminated, then writes what it saw on the
        side to SEEN;
    capture_pieces.py judge PLAYED CAPTURE SEEN [STOP_SLACK_MS]
        judges a capture of raw 16-bit sound and ends with 0 when it holds
        what was played."""
import collections
import json
import os
import signal
import subprocess
import sys
import threading
import time


def pieces_in_order(played, captured, piece):
    """The number of `piece`-byte pieces of `played` found in `captured`
    in order, the offsets of those missing, and how many there were."""
    offsets = range(0, len(played) - piece + 1, piece)
    found, at, missing = 0, 0, []
    for i in offsets:
        where = captured.find(played[i:i + piece], at)
        if where < 0:
            missing.append(i)
        else:
            found += 1
            at = where + piece
    return found, missing, len(offsets)


def server_log():
    """The sound server's log file, as scripts/lib.sh starts the server."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", f"/tmp/brindle-runtime-{os.getuid()}")
    return os.path.join(runtime, "pulse-daemon", "pulse.log")


def is_underrun(line):
    """A server log line that tells of a playback stream running dry."""
    return "underrun" in line.lower() or "Implicit drain of" in line


class Capture:
    """parec on a monitor source into a file, with what the capture itself
    saw on the way: (seconds, bytes so far) at each read, and the capture's
    byte count whenever the server logged an underrun.

        with Capture(path, "brindle_null.monitor", 44100, 2) as capture:
            ... play ...
        verdict = judge(played, capture.data(), piece, capture)"""

    def __init__(self, path, device, rate, channels, latency_ms=20):
        self.path, self.rate, self.frame = path, rate, 2 * channels
        self.command = ["parec", "-d", device, "--raw", "--format=s16le", f"--rate={rate}",
                        f"--channels={channels}", f"--latency-msec={latency_ms}"]
        self.reads, self.underruns, self.total = [], [], 0
        self.process, self.thread = None, None
        self.log_path = server_log()
        self.has_log = os.path.exists(self.log_path)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self, seconds=30):
        """Starts parec; returns once sound (silence included) comes in."""
        self.out = open(self.path, "wb")
        self.log = open(self.log_path, "r", errors="replace") if self.has_log else None
        if self.log:
            self.log.seek(0, os.SEEK_END)
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        end = time.monotonic() + seconds
        while not self.reads and time.monotonic() < end and self.process.poll() is None:
            time.sleep(0.01)
        if not self.reads:
            raise RuntimeError("parec delivered nothing")

    def _read(self):
        fd = self.process.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            self.out.write(chunk)
            self.out.flush()
            self.total += len(chunk)
            self.reads.append((time.monotonic(), self.total))
            if self.log:
                for line in self.log.readlines():
                    if is_underrun(line):
                        self.underruns.append(self.total)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.thread.join(timeout=10)
            self.out.close()
            if self.log:
                self.log.close()
            self.process = None

    def take_more(self, seconds, timeout=60):
        """Waits until the capture has taken `seconds` more of sound (the
        sink renders silence too): what was played last has then left the
        sink. True when it did within timeout."""
        end = self.total + int(seconds * self.rate) * self.frame
        deadline = time.monotonic() + timeout
        while self.total < end and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.total >= end

    def data(self):
        with open(self.path, "rb") as f:
            return f.read()

    def save(self, path):
        """Writes what the capture saw on the side, for load()."""
        with open(path, "w") as f:
            json.dump({"rate": self.rate, "frame": self.frame, "reads": self.reads,
                       "underruns": self.underruns}, f)

    @classmethod
    def load(cls, path, capture_path):
        """A finished capture: its file and what it saw on the side."""
        with open(path) as f:
            seen = json.load(f)
        capture = cls(capture_path, "", seen["rate"], seen["frame"] // 2)
        capture.reads = [tuple(read) for read in seen["reads"]]
        capture.underruns = seen["underruns"]
        capture.total = capture.reads[-1][1] if capture.reads else 0
        return capture

    def behind(self, first, last):
        """By how many bytes the capture fell behind the clock between its
        bytes `first` and `last` (0 when it kept up): the least lag after,
        less the least lag before (a late read lags for a moment, a loss
        for good)."""
        if not self.reads:
            return 0
        t0, b0 = self.reads[0]
        lag = [((t - t0) * self.rate * self.frame - (b - b0), b) for t, b in self.reads]
        window = self.rate * self.frame  # one second either side
        before = [lg for lg, b in lag if first - window <= b <= first]
        after = [lg for lg, b in lag if last <= b <= last + window]
        if not before or not after:
            return 0
        return max(0, min(after) - min(before))

    def underrun_near(self, first, last):
        """Whether the server logged an underrun while the capture held
        bytes `first` to `last` (give or take a second: the log line and the
        sound reach the capture at slightly different times)."""
        slack = self.rate * self.frame
        return any(first - slack <= at <= last + slack for at in self.underruns)


# A gap between the pieces found: where it is in what was played and how
# long it is there, what it is (in words), whether it is forgiven, and the
# bytes of silence put in where nothing was lost (0 where bytes were lost).
Gap = collections.namedtuple("Gap", "offset length kind forgiven silence")


class Verdict:
    def __init__(self, pieces):
        self.pieces, self.found = pieces, 0
        self.gaps, self.wrong = [], []  # Gap; (played offset, length, kind)

    @property
    def passed(self):
        return not self.wrong and all(gap.forgiven for gap in self.gaps)

    def report(self):
        lines = [f"{self.found} of {self.pieces} pieces found in order"]
        for gap in self.gaps:
            lines.append(f"  gap at byte {gap.offset} of what was played, {gap.length} bytes: {gap.kind}"
                         f" ({'forgiven' if gap.forgiven else 'NOT forgiven'})")
        for offset, length, kind in self.wrong:
            lines.append(f"  wrong sound at byte {offset} of what was played, {length} bytes: {kind}")
        return "\n".join(lines)


def _common_prefix(a, b):
    n = min(len(a), len(b))
    i = 0
    while i < n and a[i] == b[i]:
        i += 1
    return i


def _common_suffix(a, b):
    return _common_prefix(a[::-1], b[::-1])


def _leading_zeros(data):
    return len(data) - len(data.lstrip(b"\0"))


def _walk(region, expected):
    """Matches expected from the start of region, stepping over runs of
    silence (zero bytes) put in between: (bytes of region used, bytes of
    expected matched, bytes of silence stepped over)."""
    i = j = quiet = 0
    while j < len(expected):
        n = _common_prefix(region[i:i + len(expected) - j], expected[j:])
        i, j = i + n, j + n
        if j == len(expected):
            break
        z = _leading_zeros(region[i:])
        if z == 0 or i + z >= len(region):
            break
        i, quiet = i + z, quiet + z
    return i, j, quiet


def _align(region, expected):
    """How region holds expected: matched from both ends with silence
    stepped over. (bytes of expected lost, bytes of silence put in, whether
    bytes that are neither were found)."""
    i, j, quiet = _walk(region, expected)
    if j == len(expected):
        return 0, quiet + len(region) - i, bool(region[i:].strip(b"\0"))
    bi, bj, bquiet = _walk(region[i:][::-1], expected[j:][::-1])
    middle = region[i:len(region) - bi]
    lost = len(expected) - j - bj
    return lost, quiet + bquiet + len(middle), bool(middle.strip(b"\0"))


def judge(played, captured, piece, capture=None, base=0, stop_slack=0):
    """Finds the pieces of played in captured in order and judges whatever
    lies between two pieces found (missing pieces, or bytes that should not
    be there at all; see the top of this file), and the ends. capture: the
    Capture that recorded it, which tells where the server ran dry or the
    capture lost time; without it nothing is forgiven. base: where captured
    starts in that capture, when it is a part of it. stop_slack: how many
    bytes may be missing at the end of the sound, with only silence after
    them."""
    offsets = list(range(0, len(played) - piece + 1, piece))
    verdict = Verdict(len(offsets))
    found = []  # (index of the piece, where it is in the capture)
    at = 0
    for k, i in enumerate(offsets):
        w = captured.find(played[i:i + piece], at)
        if w >= 0:
            found.append((k, w))
            at = w + piece
    verdict.found = len(found)
    if not found:
        verdict.wrong.append((0, len(played), "nothing of it was captured"))
        return verdict

    def gap(p0, expected, c0, c1, lost, silence, at_end=False):
        if lost > 0:
            kind = f"{lost} bytes lost" + (" at the end" if at_end else "")
            # Forgiven where the capture fell behind the clock by as much
            # (give or take a frame).
            forgiven = bool(capture) and capture.behind(base + c0, base + c1) + capture.frame >= lost
            forgiven = forgiven or (at_end and lost <= stop_slack)
        else:
            kind = f"{silence} bytes of silence put in"
            forgiven = bool(capture) and capture.underrun_near(base + c0, base + c1)
        verdict.gaps.append(Gap(p0, len(expected), kind, forgiven, 0 if lost > 0 else silence))

    def between(p0, p1, c0, c1):
        """Played bytes [p0, p1) against captured bytes [c0, c1)."""
        expected, region = played[p0:p1], captured[c0:c1]
        if expected == region:
            return
        lost, silence, foreign = _align(region, expected)
        if foreign:
            verdict.wrong.append((p0, len(expected), "sound that was not played"))
            return
        gap(p0, expected, c0, c1, lost, silence)

    # Before the first piece found: the sound's start, after whatever
    # silence came before it (matched from its end).
    k, w = found[0]
    if k > 0:
        expected = played[:offsets[k]]
        region = captured[:w]
        used, matched, quiet = _walk(region[::-1], expected[::-1])
        gap(0, expected, max(0, w - used), w, len(expected) - matched, quiet)
    for (k0, w0), (k1, w1) in zip(found, found[1:]):
        between(offsets[k0] + piece, offsets[k1], w0 + piece, w1)
    # After the last piece found: the rest of the sound; what comes after
    # it is not judged (a next track, say).
    k, w = found[-1]
    p0, c0 = offsets[k] + piece, w + piece
    expected, region = played[p0:], captured[c0:]
    used, matched, quiet = _walk(region, expected)
    lost = len(expected) - matched
    if lost > 0 and region[used:].strip(b"\0"):
        verdict.wrong.append((p0 + matched, lost, "sound that was not played"))
    elif lost > 0 or quiet:
        gap(p0, expected, c0, c0 + used, lost, quiet, at_end=lost > 0)
    return verdict


def longest_silence(verdict):
    """The longest silence put into the sound, in bytes: a player whose
    buffers ran out while its window did not answer leaves a long one; a
    sound server that runs dry now and then, short ones."""
    return max((gap.silence for gap in verdict.gaps), default=0)


def found_piece(played, captured, piece, offsets, last=False):
    """The first (with last, the last) of the pieces of played at these
    offsets that captured holds: (offset in played, offset in captured), or
    None when it holds none of them. One piece alone may be split by an
    underrun."""
    for at in (reversed(offsets) if last else offsets):
        where = (captured.rfind if last else captured.find)(played[at:at + piece])
        if where >= 0:
            return at, where
    return None


def wait_heard(played, capture, piece, offsets, seconds):
    """Waits up to `seconds` for the Capture to hold one of the pieces of
    played at these offsets (found_piece): whether it does."""
    deadline = time.monotonic() + seconds
    while not found_piece(played, capture.data(), piece, offsets):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.2)
    return True


def default_monitor():
    """The monitor source of the sound server's default sink, where the
    programs under test play."""
    sink = subprocess.run(["pactl", "get-default-sink"], capture_output=True, text=True).stdout.strip()
    return sink + ".monitor"


def span(played, captured, piece, within):
    """Over how many bytes of captured the sound stands, from where its first
    byte would stand to where its last would, reckoned from the first and the
    last piece found among its first and its last `within` bytes; None when
    captured holds none of either. Silence put in between them lengthens it,
    sound lost shortens it."""
    end = len(played) - piece
    first = found_piece(played, captured, piece, range(0, min(within, end + 1), piece))
    tail = found_piece(played, captured, piece, range(max(0, end - within), end + 1, piece), last=True)
    if not first or not tail or tail[1] < first[1]:
        return None
    return (tail[1] + (end - tail[0]) + piece) - (first[1] - first[0])


def noise(path, seconds, rate=44100):
    """Writes `seconds` of white noise, 16-bit stereo at `rate`, ending in
    50 ms of silence (a player's final stop may drop the sound server's last
    milliseconds), to the WAV file `path`, with no dither, so that the
    silence is silence; returns the bytes a player of it plays."""
    subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c", "2", "-b", "16", path, "synth", str(seconds),
                    "whitenoise", "vol", "0.5", "pad", "0", "0.05"], check=True)
    return subprocess.run(["sox", path, "-t", "raw", "-"], check=True, capture_output=True).stdout


def judge_capture(played, capture, piece, what):
    """A finished Capture judged against what a player played (judge, with
    two pieces forgiven at the very end: the player stops once its last
    buffer comes back done), both printed, what naming the sound: (what the
    capture holds, the verdict)."""
    captured = capture.data()
    verdict = judge(played, captured, piece, capture, stop_slack=2 * piece)
    print("%s: %d bytes, captured %d bytes" % (what, len(played), len(captured)))
    print(verdict.report())
    return captured, verdict


def _record(device, rate, channels, capture_path, seen_path):
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with Capture(capture_path, device, int(rate), int(channels)) as capture:
        stop.wait()
    capture.save(seen_path)


def _judge(played_path, capture_path, seen_path, stop_slack_ms="0"):
    capture = Capture.load(seen_path, capture_path)
    with open(played_path, "rb") as f:
        played = f.read()
    piece = capture.rate // 100 * capture.frame
    slack = int(stop_slack_ms) * capture.rate // 1000 * capture.frame
    verdict = judge(played, capture.data(), piece, capture, stop_slack=slack)
    print(verdict.report())
    return 0 if verdict.passed else 1


if __name__ == "__main__":
    commands = {"record": (_record, 5), "judge": (_judge, 3)}
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in commands or len(sys.argv) - 2 < commands[name][1]:
        sys.exit(__doc__)
    sys.exit(commands[name][0](*sys.argv[2:]) or 0)
