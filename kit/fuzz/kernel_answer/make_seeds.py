#!/usr/bin/env python3
"""Writes the seeds of kernel_answer_fuzzer into corpus/: stat texts, socket-table answers and
schedstat texts."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
os.makedirs(corpus, exist_ok=True)

STAT = (b"1234 (a (b) c) S 1 1234 1234 0 -1 4194560 100 0 0 0 7 3 0 0 20 0 1 0 "
        b"5555 1000000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n")


def message(kind, sequence, payload):
    length = 16 + len(payload)
    padded = payload + b"\0" * ((4 - length % 4) % 4)
    return struct.pack("=IHHII", length, kind, 2, sequence, 0) + padded


def socket_message(sequence, inode, attributes):
    # struct inet_diag_msg: family, state, timer, retrans, sockid (48 bytes), expires, rqueue,
    # wqueue, uid, inode
    sockid = struct.pack(">HH", 40000, 80) + b"\0" * 32 + struct.pack("=I", 1) + b"\0" * 8
    body = struct.pack("=BBBB", 2, 1, 0, 0) + sockid + struct.pack("=IIIII", 0, 0, 0, 0, inode)
    return message(20, sequence, body + attributes)


def info_attribute(received, acked):
    # struct tcp_info up to tcpi_bytes_received: bytes_acked at offset 120, received at 128
    info = bytearray(136)
    struct.pack_into("=QQ", info, 120, acked, received)
    return struct.pack("=HH", 4 + len(info), 2) + bytes(info)


seeds = {
    "stat.bin": b"\0" + STAT,
    "stat-cut.bin": b"\0" + STAT[:40],
    "answer-one.bin": b"\1" + socket_message(7, 99, info_attribute(500, 300)),
    "answer-dump.bin": b"\1" + socket_message(7, 1, b"") + socket_message(7, 2, b"")
    + message(3, 7, struct.pack("=i", 0)),
    "answer-error.bin": b"\1" + message(2, 7, struct.pack("=i", -1) + b"\0" * 16),
    "answer-stale.bin": b"\1" + socket_message(6, 5, b"") + socket_message(7, 6, b""),
    "schedstat.bin": b"\2" + b"8121338 2189561 17\n",
    "schedstat-off.bin": b"\2" + b"0 0 0\n",
}
for name, data in seeds.items():
    with open(os.path.join(corpus, name), "wb") as out:
        out.write(data)
