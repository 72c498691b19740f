"""The far ends of a bench behind a serial device server, for the recorder's tests over TCP.

- pymodbus_gateway(): Debian's pymodbus as a Modbus TCP server, with its socket framer (a
  gateway) or its RTU framer (a transparent converter with the instrument behind it), in a
  process of its own so that it can be stopped and started again.
- FaultGateway: a Modbus TCP server of a few lines that misbehaves as asked: never answers,
  answers garbage, closes after each answer, answers with a stale transaction id, splits its
  answer in three segments 20 ms apart, sends two answers in one segment.

Both hold the same registers, so a row of the record has the same exact values whoever sent it:
READ_ANSWER is the RTU read answer they stand for, for record_check.py."""

import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import simtest  # noqa: E402

SLAVE = 10


def single_words(x):
    """The float x in the instrument's word order: the low half first."""
    high, low = struct.unpack(">HH", struct.pack(">f", x))
    return [low, high]


def registers():
    regs = []
    for value in (230.0, 1.5, 300.15, 345.0, 0.87):
        regs += single_words(value)
    regs += [0] * 11
    regs += [4, 1]  # 300 V, 2.5 A
    return regs


READ_ANSWER = simtest.seal(bytes([SLAVE, 3, 46]) + struct.pack(">23H", *registers()))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, bound=20.0, process=None):
    """True once 127.0.0.1:port takes a connection; False after `bound` seconds, or at once
    when `process`, the server meant to listen there, has ended."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def pymodbus_gateway(port, framer):
    """A pymodbus server on 127.0.0.1:port; framer "socket" (Modbus TCP) or "rtu"."""
    # The server's own words go to a file, so that a server that never listens says why.
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", framer,
                             str(port)], stdout=subprocess.DEVNULL, stderr=errors)
    if not wait_listening(port, process=proc):
        proc.kill()
        proc.wait()
        errors.seek(0)
        told = errors.read().decode("utf-8", "replace").strip()
        errors.close()
        raise RuntimeError("pymodbus did not listen on %d (exit status %s):\n%s"
                           % (port, proc.returncode, told or "(it wrote nothing)"))
    errors.close()
    return proc


def serve_pymodbus(framer_name, port):
    """Runs until killed. Works with pymodbus 3.0 to 3.1 (Debian 12) and 3.7 on (Debian 13),
    whose server and data store take different arguments."""
    import asyncio
    import inspect
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext
    from pymodbus.server import StartAsyncTcpServer
    try:
        from pymodbus.datastore import ModbusDeviceContext as DeviceContext
    except ImportError:
        from pymodbus.datastore import ModbusSlaveContext as DeviceContext
    try:
        from pymodbus import FramerType
        framer = FramerType.SOCKET if framer_name == "socket" else FramerType.RTU
    except ImportError:
        from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer
        framer = ModbusSocketFramer if framer_name == "socket" else ModbusRtuFramer
    try:
        from pymodbus.server import ModbusTcpServer
    except ImportError:
        from pymodbus.server.async_io import ModbusTcpServer
    # A gateway stopped and started again binds its port at once: the old pymodbus reuses the
    # address only when asked, the new one always does and takes no such argument.
    reuse = {}
    if "allow_reuse_address" in inspect.signature(ModbusTcpServer).parameters:
        reuse["allow_reuse_address"] = True
    values = registers() + [0] * 30
    # Register n at address n, however this pymodbus counts from zero.
    try:
        device = DeviceContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=True)
    except TypeError:
        device = DeviceContext(hr=ModbusSequentialDataBlock(1, values))
    try:
        context = ModbusServerContext(slaves={SLAVE: device}, single=False)
    except TypeError:
        context = ModbusServerContext(devices={SLAVE: device}, single=False)
    asyncio.run(StartAsyncTcpServer(context=context, address=("127.0.0.1", port),
                                    framer=framer, **reuse))


def answer_pdu(pdu):
    """The instrument's answer to a request PDU: the read of 0..22, or a write's echo."""
    if pdu[0] == 3 and pdu[1:5] == struct.pack(">HH", 0, 23):
        return READ_ANSWER[1:-2]
    if pdu[0] == 6:
        return pdu
    return bytes([pdu[0] | 0x80, 2])


def mbap(transaction, pdu):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, SLAVE) + pdu


class FaultGateway(threading.Thread):
    """A Modbus TCP server on 127.0.0.1:port that meets every request with `mode`."""

    MODES = ("silent", "garbage", "close", "stale", "stale-only", "split", "two")

    def __init__(self, port, mode):
        super().__init__(daemon=True)
        assert mode in self.MODES
        self.mode = mode
        self.requests = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.stopping = False
        self.start()

    def stop(self):
        self.stopping = True
        self.join(5)
        self.listener.close()

    def run(self):
        clients = {}
        while not self.stopping:
            ready, _, _ = select.select([self.listener, *clients], [], [], 0.05)
            for s in ready:
                if s is self.listener:
                    c, _ = s.accept()
                    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    clients[c] = b""
                    continue
                data = s.recv(4096)
                if not data:
                    clients.pop(s)
                    s.close()
                    continue
                clients[s] += data
                while len(clients[s]) >= 7:
                    held = clients[s]
                    transaction, _, length = struct.unpack(">HHH", held[:6])
                    if len(held) < 6 + length:
                        break
                    pdu, clients[s] = held[7:6 + length], held[6 + length:]
                    self.requests += 1
                    if not self.meet(s, transaction, answer_pdu(pdu)):
                        clients.pop(s)
                        s.close()
                        break
        for c in clients:
            c.close()

    def meet(self, s, transaction, pdu):
        """Answers as the mode says; False when the connection is to go."""
        if self.mode == "silent":
            return True
        if self.mode == "garbage":
            s.sendall(os.urandom(5 + self.requests % 60))
            return True
        if self.mode == "close":
            s.sendall(mbap(transaction, pdu))
            return False
        if self.mode == "stale":
            # A late copy of the answer before, then the awaited one a moment later.
            s.sendall(mbap((transaction - 1) & 0xFFFF, READ_ANSWER[1:-2]))
            time.sleep(0.02)
            s.sendall(mbap(transaction, pdu))
            return True
        if self.mode == "stale-only":
            s.sendall(mbap((transaction + 7) & 0xFFFF, pdu))
            return True
        if self.mode == "split":
            frame = mbap(transaction, pdu)
            third = len(frame) // 3
            for piece in (frame[:third], frame[third:2 * third], frame[2 * third:]):
                s.sendall(piece)
                time.sleep(0.02)
            return True
        # "two": the answer and a copy of it, in one segment.
        s.sendall(mbap(transaction, pdu) * 2)
        return True


if __name__ == "__main__" and sys.argv[1:2] == ["serve"]:
    serve_pymodbus(sys.argv[2], int(sys.argv[3]))
