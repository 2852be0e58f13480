#!/usr/bin/env python3
"""The capture job as a plain script would do it: the reference of the headless capture benchmark.

plain_capture.py --port PORT --out CSV --readings COUNT (as the headless capture takes them): opens
the sensor's port raw, starts the device, takes the framed packets apart (STX, ETX, ESC), converts
each valid reading to mA and mV as the capture tool does (model of 5 A, 5000 mV full voltage) and
appends the same CSV line for it, until COUNT readings are written; then it stops the device. Exit 0 when all came, 1 when the port went away first.
"""
import argparse
import os
import struct
import sys
import time
import tty

STX, ETX, ESC = 0x02, 0x03, 0x1B
ACK = b"KAVIX-SDC:OK"
START = bytes([0, 0xF4, 0x01, 1, 0xC8, 0, 1])  # start, 500 ms, digital every 200 ms, voltage
STOP = bytes([0xFF]) + START[1:]
CORRENTE_MAXIMA = 5000.0
TENSAO_MAXIMA = 5000.0


def packets(fd):
    """Yields the payload of every packet that arrives on fd."""
    payload = bytearray()
    in_packet = escape = False
    while True:
        block = os.read(fd, 4096)
        if not block:
            return
        for byte in block:
            if not in_packet:
                in_packet = byte == STX
            elif escape:
                payload.append(byte)
                escape = False
            elif byte == ETX:
                yield bytes(payload)
                payload.clear()
                in_packet = False
            elif byte == ESC:
                escape = True
            elif byte == STX:
                payload.clear()
            else:
                payload.append(byte)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--readings", type=int, required=True)
    args = parser.parse_args()
    port, out, count = args.port, args.out, args.readings
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    os.write(fd, START)
    written = 0
    started = None
    with open(out, "a", encoding="ascii") as csv:
        incoming = packets(fd)
        for payload in incoming:
            if payload == ACK:
                break
        for payload in incoming:
            if len(payload) != 11:
                continue
            fundo, corrente, tensao, _, d1, d2, _ = struct.unpack("<HHHHBBB", payload)
            if corrente >= fundo or tensao >= fundo:
                continue
            ma = int(int(CORRENTE_MAXIMA * 2 / fundo * corrente + 1) - CORRENTE_MAXIMA)
            mv = int(TENSAO_MAXIMA / fundo * tensao + 1)
            now = time.monotonic()
            if started is None:
                started = now
            stamp = time.strftime("%d/%m/%Y %H:%M:%S")
            csv.write(f"{written};{stamp};{int((now - started) * 1000)};{ma};{mv};{d1};{d2}\n")
            written += 1
            if written == count:
                break
    os.write(fd, STOP)
    os.close(fd)
    return 0 if written == count else 1


if __name__ == "__main__":
    sys.exit(main())
