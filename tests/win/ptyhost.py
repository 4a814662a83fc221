#!/usr/bin/env python3
"""Pseudo-terminals for the Windows tests under Wine.

A Windows program under Wine cannot make a pseudo-terminal, and it can
reach one only through a name in the prefix's dosdevices folder. This
host, started beside each test by wine_run.sh, makes pty pairs on request,
links COMn of the prefix to a slave, and plays the board at the master
end. The test drives it over TCP on the loopback with one line per call:

  MAP n            a new pty; COMn names its slave
  WRITE n HEX      the master writes the bytes
  READ n           OK HEX: what the master received since the last READ
  UNPLUG n         the master closed and the name removed: the device is gone
  LINE n           OK BAUD BITS PARITY STOP: the slave's line (termios2)
  FLOOD n COUNT    writes the flood pattern (flood_block) as fast as the pty takes it
  FLOODED n        OK COUNT: bytes of the flood written so far

Every answer is one line, "OK ..." or "ERR why".

  ptyhost.py --prefix WINEPREFIX --port-file FILE
"""
import argparse
import errno
import fcntl
import os
import select
import signal
import socket
import struct
import sys
import threading
import time
import tty

TCGETS2 = 0x802C542A
CSIZE, CS5, CS6, CS7 = 0o60, 0o0, 0o20, 0o40
CSTOPB, PARENB, PARODD, CMSPAR = 0o100, 0o400, 0o1000, 0o10000000000

IDENTITY = bytes(range(256))
ROTATIONS = [IDENTITY[r:] + IDENTITY[:r] for r in range(256)]


def flood_block(k):
    """Bytes 256k .. 256k+255 of the flood: byte i is
    (i + (i >> 8) * 31 + (i >> 16) * 7) mod 256, so every run of 256 holds
    every value and the pattern does not repeat every 256 bytes."""
    return ROTATIONS[(k * 31 + (k >> 8) * 7) & 0xFF]


def flood_bytes(start, count):
    out = bytearray()
    i = start
    end = start + count
    while i < end:
        k, j = divmod(i, 256)
        take = min(256 - j, end - i)
        out += flood_block(k)[j:j + take]
        i += take
    return bytes(out)


class Pty:
    def __init__(self, prefix, n):
        self.n = n
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        self.keeper = self.keep_terminal()
        self.link = os.path.join(prefix, "dosdevices", "com%d" % n)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(self.slave_name, self.link)
        self.received = bytearray()
        self.lock = threading.Lock()
        self.closing = threading.Event()
        self.flooded = 0
        self.reader = threading.Thread(target=self.read_loop, daemon=True)
        self.reader.start()
        self.flooder = None

    def keep_terminal(self):
        """The slave is made the controlling terminal of a session of its
        own before Wine meets it. Otherwise it becomes wineserver's (a
        session leader that opens it without O_NOCTTY), and an unplug
        hangs up wineserver's terminal, which then writes its whole object
        table into the test's output. The keeper holds no descriptor, so
        the master still sees when nobody has the port open, and it ends
        with the master's hang-up."""
        ready_r, ready_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.closerange(3, ready_w)
                os.closerange(ready_w + 1, 65536)
                os.setsid()
                os.close(os.open(self.slave_name, os.O_RDWR))
                os.write(ready_w, b"k")
                os.close(ready_w)
                while True:
                    signal.pause()
            finally:
                os._exit(0)
        os.close(ready_w)
        os.read(ready_r, 1)
        os.close(ready_r)
        return pid

    def read_loop(self):
        while not self.closing.is_set():
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
                if not ready:
                    continue
                data = os.read(self.master, 65536)
            except OSError as e:
                if e.errno == errno.EIO:  # nobody holds the slave now
                    time.sleep(0.01)
                    continue
                return
            if not data:
                time.sleep(0.01)
                continue
            with self.lock:
                self.received += data

    def take(self):
        with self.lock:
            data = bytes(self.received)
            self.received.clear()
        return data

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.master, view)
            except OSError as e:
                if e.errno in (errno.EAGAIN, errno.EINTR):
                    time.sleep(0.001)
                    continue
                raise
            view = view[n:]

    def flood(self, count):
        def run():
            done = 0
            while done < count and not self.closing.is_set():
                piece = flood_bytes(done, min(65536, count - done))
                try:
                    self.write(piece)
                except OSError:
                    return
                done += len(piece)
                self.flooded = done
        self.flooded = 0
        self.flooder = threading.Thread(target=run, daemon=True)
        self.flooder.start()

    def line(self):
        buf = bytearray(44)
        fcntl.ioctl(self.master, TCGETS2, buf)
        cflag = struct.unpack_from("I", buf, 8)[0]
        ospeed = struct.unpack_from("I", buf, 40)[0]
        bits = {CS5: 5, CS6: 6, CS7: 7}.get(cflag & CSIZE, 8)
        parity = "N"
        if cflag & PARENB:
            if cflag & CMSPAR:
                parity = "M" if cflag & PARODD else "S"
            else:
                parity = "O" if cflag & PARODD else "E"
        stop = 2 if cflag & CSTOPB else 1
        return "%d %d %s %d" % (ospeed, bits, parity, stop)

    def close(self):
        self.closing.set()
        if os.path.lexists(self.link) and os.readlink(self.link) == self.slave_name:
            os.unlink(self.link)
        os.close(self.master)
        try:
            os.kill(self.keeper, signal.SIGTERM)
            os.waitpid(self.keeper, 0)
        except OSError:
            pass
        self.reader.join(1)
        if self.flooder:
            self.flooder.join(1)


def serve(conn, prefix, ptys):
    f = conn.makefile("rwb", buffering=0)
    for raw in f:
        words = raw.decode("ascii", "replace").split()
        try:
            answer = call(words, prefix, ptys)
        except Exception as e:  # the test sees why, the host goes on
            answer = "ERR %s" % e
        f.write((answer + "\n").encode("ascii"))


def call(words, prefix, ptys):
    if len(words) < 2:
        return "ERR no command"
    cmd, n = words[0], int(words[1])
    if cmd == "MAP":
        if n in ptys:
            ptys.pop(n).close()
        ptys[n] = Pty(prefix, n)
        return "OK " + ptys[n].slave_name
    pty = ptys.get(n)
    if pty is None:
        return "ERR COM%d is not mapped" % n
    if cmd == "WRITE":
        pty.write(bytes.fromhex(words[2] if len(words) > 2 else ""))
        return "OK"
    if cmd == "READ":
        return "OK " + pty.take().hex()
    if cmd == "UNPLUG":
        ptys.pop(n).close()
        return "OK"
    if cmd == "LINE":
        return "OK " + pty.line()
    if cmd == "FLOOD":
        pty.flood(int(words[2]))
        return "OK"
    if cmd == "FLOODED":
        return "OK %d" % pty.flooded
    return "ERR unknown command " + cmd


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    os.makedirs(os.path.join(args.prefix, "dosdevices"), exist_ok=True)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    ptys = {}

    def on_term(*_):
        raise KeyboardInterrupt  # the links go with the host
    signal.signal(signal.SIGTERM, on_term)
    tmp = args.port_file + ".new"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.rename(tmp, args.port_file)
    try:
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn, args.prefix, ptys), daemon=True).start()
    except KeyboardInterrupt:
        pass
    finally:
        for pty in list(ptys.values()):
            pty.close()


if __name__ == "__main__":
    sys.exit(main())
