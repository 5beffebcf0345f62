"""What a byte-exact sound test looks for in a capture of the null sink: the
played bytes cut into 10 ms pieces, each found byte for byte and in order.
A momentary underrun of the sound server on a loaded machine puts silence
into the stream and spoils the piece it falls into, so the tests ask for
nearly all pieces rather than every one."""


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
