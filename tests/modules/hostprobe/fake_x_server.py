"""A stand-in X server on a local display socket that misbehaves on purpose.

Modes:
  drop          accepts each connection and closes it at once
  silent        accepts and reads, and never answers
  relay-drop    relays the connection set-up to a real server, then closes
                the connection at the client's first request
  relay-silent  relays the set-up, then reads the client's requests and
                answers none
"""
import os
import random
import select
import socket
import struct
import threading

SOCKET_FOLDER = "/tmp/.X11-unix"


def _read_exactly(connection, count):
    data = b""
    while len(data) < count:
        part = connection.recv(count - len(data))
        if not part:
            raise ConnectionError("closed")
        data += part
    return data


def _padded(length):
    return (length + 3) & ~3


class FakeXServer:
    def __init__(self, mode, real_display=None):
        self.mode = mode
        self.real_socket = None
        if real_display is not None:
            self.real_socket = f"{SOCKET_FOLDER}/X{real_display.lstrip(':').split('.')[0]}"
        os.makedirs(SOCKET_FOLDER, mode=0o1777, exist_ok=True)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for _ in range(200):
            number = random.randint(20000, 29999)
            lock = f"/tmp/.X{number}-lock"
            try:
                fd = os.open(lock, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o444)
            except FileExistsError:
                continue
            os.close(fd)
            path = f"{SOCKET_FOLDER}/X{number}"
            try:
                self.listener.bind(path)
            except OSError:
                os.unlink(lock)
                continue
            self.number, self.lock, self.path = number, lock, path
            break
        else:
            raise RuntimeError("no free display number")
        self.display = f":{self.number}"
        self.listener.listen(16)
        self.stopping = threading.Event()
        self.connections = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.listener], [], [], 0.1)
            if not ready:
                continue
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(client)
            threading.Thread(target=self._handle, args=(client,), daemon=True).start()

    def _handle(self, client):
        try:
            if self.mode == "drop":
                client.close()
                return
            if self.mode.startswith("relay"):
                self._relay_setup(client)
                if self.mode == "relay-drop":
                    select.select([client], [], [], 30)
                    client.close()
                    return
            while not self.stopping.is_set():
                ready, _, _ = select.select([client], [], [], 0.1)
                if ready and not client.recv(65536):
                    return
        except OSError:
            pass

    def _relay_setup(self, client):
        header = _read_exactly(client, 12)
        order = "<" if header[0:1] == b"l" else ">"
        name_length, data_length = struct.unpack(order + "HH", header[6:10])
        request = header + _read_exactly(client, _padded(name_length) + _padded(data_length))
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.connections.append(server)
        server.connect(self.real_socket)
        server.sendall(request)
        reply = _read_exactly(server, 8)
        (extra,) = struct.unpack(order + "H", reply[6:8])
        client.sendall(reply + _read_exactly(server, extra * 4))
        server.close()

    def stop(self):
        self.stopping.set()
        self.listener.close()
        for connection in self.connections:
            try:
                connection.close()
            except OSError:
                pass
        self.thread.join(timeout=10)
        for path in (self.path, self.lock):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
