"""Lists every entry of a compound document as an independent reader sees it.

Prints one line per entry, sorted: "storage<TAB>path" or
"stream<TAB>path<TAB>size<TAB>crc32". Path parts are joined with "/",
characters below 32 written as \\xNN. Exits with 3 when olefile is missing,
1 when the file is refused.
"""
import sys
import zlib

try:
    import olefile
except ImportError:
    sys.exit(3)


def show(part):
    return "".join("\\x%02x" % ord(c) if ord(c) < 32 else c for c in part)


def main(path):
    if not olefile.isOleFile(path):
        print("not a compound document", file=sys.stderr)
        return 1
    # Strict: structural defects raise instead of being worked around.
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    lines = []
    for entry in ole.listdir(streams=True, storages=True):
        name = "/".join(show(p) for p in entry)
        if ole.get_type(entry) == olefile.STGTY_STREAM:
            data = ole.openstream(entry).read()
            if len(data) != ole.get_size(entry):
                print("short stream " + name, file=sys.stderr)
                return 1
            lines.append("stream\t%s\t%d\t%08x" % (name, len(data), zlib.crc32(data) & 0xFFFFFFFF))
        else:
            lines.append("storage\t%s" % name)
    for line in sorted(lines):
        print(line)
    ole.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
