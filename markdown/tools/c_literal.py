"""C string literals for the table generators."""


def c_string(text):
    """A C string literal of the UTF-8 bytes; a hex escape is cut off from a following hex digit."""
    out, escaped = [], False
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if 0x20 <= byte < 0x7F and ch not in '"\\?':
            if escaped and ch in "0123456789abcdefABCDEF":
                out.append('""')
            out.append(ch)
            escaped = False
        else:
            out.append("\\x%02x" % byte)
            escaped = True
    return '"' + "".join(out) + '"'
