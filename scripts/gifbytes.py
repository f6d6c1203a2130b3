"""GIF blocks written byte by byte, for the scripts that make files the tool
cannot: `zxgif add` writes image pages, never plain-text pages."""
import struct


def sub_blocks(data):
    """Data as count-prefixed sub-blocks of at most 255 bytes, then a 0."""
    out = bytearray()
    for start in range(0, len(data), 255):
        piece = data[start:start + 255]
        out += bytes([len(piece)]) + piece
    return bytes(out) + b"\0"


def graphic_control(delay_cs, disposal, transparent=None):
    packed = (disposal << 2) | (1 if transparent is not None else 0)
    return b"\x21\xF9\x04" + struct.pack("<BHB", packed, delay_cs, transparent or 0) + b"\0"


def comment(text):
    return b"\x21\xFE" + sub_blocks(text.encode("ascii"))


def plain_text(left, top, width, height, cell_w, cell_h, fg, bg, text):
    header = struct.pack("<HHHHBBBB", left, top, width, height, cell_w, cell_h, fg, bg)
    return b"\x21\x01\x0C" + header + sub_blocks(text.encode("ascii"))


def trailer_offset(data):
    """Where the trailer of a GIF file is: edits in place may leave bytes
    after it, so it is found by walking the blocks, not taken as the last
    byte. None when the walk meets anything but blocks."""
    at = 13
    if data[10] & 0x80:
        at += 3 * (2 << (data[10] & 7))
    while at < len(data):
        label = data[at]
        if label == 0x3B:
            return at
        if label == 0x21:
            at += 2
        elif label == 0x2C:
            packed = data[at + 9]
            at += 10 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0) + 1
        else:
            return None
        while at < len(data) and data[at]:
            at += data[at] + 1
        at += 1
    return None
