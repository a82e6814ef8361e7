#!/usr/bin/env python3
"""An HTTPS update server for the updater's tests, on 127.0.0.1 only.

It serves the files of --root over TLS with the given certificate and prints
"port=N" once it listens. Faults are asked for per file name:
  --cut NAME=BYTES   sends the full Content-Length, then BYTES bytes, then
                     closes the connection;
  --missing NAME     answers 404;
  --flip NAME        serves the file with one byte changed;
  --slow NAME=KBPS   sends NAME at about KBPS kilobytes a second.
With --proxy USER PASSWORD it also runs an HTTP CONNECT proxy on its own port
(printed as "proxy_port=N") that asks for Basic credentials with 407 and,
once given them, tunnels to this server's port on 127.0.0.1 whatever host
the request names. Every CONNECT line it receives is appended to --proxy-log.
Requests of files are appended to --log, one "GET <path>" a line.
"""
import argparse
import base64
import http.server
import os
import socket
import socketserver
import ssl
import sys
import threading
import time


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--cut", action="append", default=[])
    p.add_argument("--missing", action="append", default=[])
    p.add_argument("--flip", action="append", default=[])
    p.add_argument("--slow", action="append", default=[])
    p.add_argument("--proxy", nargs=2, metavar=("USER", "PASSWORD"))
    p.add_argument("--proxy-log")
    p.add_argument("--log")
    return p.parse_args()


ARGS = None
LOCK = threading.Lock()


def pairs(items):
    result = {}
    for item in items:
        name, _, value = item.partition("=")
        result[name] = int(value)
    return result


def append(path, line):
    if not path:
        return
    with LOCK:
        with open(path, "a", encoding="utf-8") as out:
            out.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        append(ARGS.log, "GET " + self.path)
        name = self.path.lstrip("/")
        path = os.path.join(ARGS.root, name)
        if name in ARGS.missing or "/" in name or not os.path.isfile(path):
            body = b"not here"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        cut = pairs(ARGS.cut).get(name)
        slow = pairs(ARGS.slow).get(name)
        sent = 0
        with open(path, "rb") as source:
            while True:
                block = source.read(262144 if slow is None else 4096)
                if not block:
                    break
                if name in ARGS.flip and sent == 0:
                    block = bytes([block[0] ^ 0x01]) + block[1:]
                if cut is not None and sent + len(block) >= cut:
                    self.wfile.write(block[: cut - sent])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.wfile.write(block)
                sent += len(block)
                if slow:
                    time.sleep(len(block) / (slow * 1024.0))


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                return
            head += data
        lines = head.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        append(ARGS.proxy_log, lines[0])
        parts = lines[0].split()
        if len(parts) != 3 or parts[0] != "CONNECT":
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        expected = "Basic " + base64.b64encode(("%s:%s" % tuple(ARGS.proxy)).encode("utf-8")).decode("ascii")
        given = None
        for line in lines[1:]:
            key, _, value = line.partition(":")
            if key.strip().lower() == "proxy-authorization":
                given = value.strip()
        if given != expected:
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"updates\"\r\n"
                         b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        # Only ever this server's own port on the loopback.
        upstream = socket.create_connection(("127.0.0.1", self.server.target_port))
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        other = threading.Thread(target=pump, args=(upstream, conn), daemon=True)
        other.start()
        pump(conn, upstream)
        other.join()
        upstream.close()


class ProxyServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ARGS
    ARGS = parse_args()
    server = TlsServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(ARGS.cert, ARGS.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    print("port=%d" % port, flush=True)
    if ARGS.proxy:
        proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
        proxy.target_port = port
        print("proxy_port=%d" % proxy.server_address[1], flush=True)
        threading.Thread(target=proxy.serve_forever, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
