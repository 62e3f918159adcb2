#!/usr/bin/env python3
"""Turns the folders of cabinet files into seeds of the decoder harnesses.

Each folder of the wanted method becomes one seed: a configuration byte and
its first data blocks as [u16 output size][u16 input size][bytes]. Blocks cut
across cabinets and folders of other methods are skipped.
  make_decoder_seeds.py METHOD OUT-DIR CABINET...
"""
import os
import struct
import sys


def folders(data):
    if len(data) < 36 or data[:4] != b"MSCF":
        return
    folder_count, _, flags = struct.unpack_from("<HHH", data, 26)
    pos = 36
    header_reserve = folder_reserve = data_reserve = 0
    if flags & 4:
        header_reserve, folder_reserve, data_reserve = struct.unpack_from("<HBB", data, pos)
        pos += 4 + header_reserve
    for flag in (1, 2):
        if flags & flag:
            for _ in range(2):
                pos = data.index(b"\0", pos) + 1
    for _ in range(folder_count):
        offset, blocks, type_word = struct.unpack_from("<IHH", data, pos)
        pos += 8 + folder_reserve
        out, at = [], offset
        for _ in range(blocks):
            if at + 8 + data_reserve > len(data):
                break
            _, compressed, uncompressed = struct.unpack_from("<IHH", data, at)
            at += 8 + data_reserve
            if uncompressed == 0:
                break
            out.append(struct.pack("<HH", uncompressed, compressed) + data[at:at + compressed])
            at += compressed
        yield type_word, out


def main():
    method, out_dir, cabinets = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    os.makedirs(out_dir, exist_ok=True)
    for path in cabinets:
        try:
            data = open(path, "rb").read()
            for index, (type_word, blocks) in enumerate(folders(data)):
                if type_word & 0xF != method or not blocks:
                    continue
                n = (type_word >> 8) & 0x1F
                selector = (n - 10) % 12 if method == 2 else (n - 15) % 7 if method == 3 else 0
                seed = bytes([selector]) + b"".join(blocks[:4])
                name = f"{os.path.basename(path)}-{index}"
                with open(os.path.join(out_dir, name), "wb") as f:
                    f.write(seed)
        except (ValueError, struct.error):
            continue


if __name__ == "__main__":
    main()
