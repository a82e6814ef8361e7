#!/usr/bin/env python3
"""A small SMTP server for the e-mail tests, on 127.0.0.1 only.

It prints "port=N" once it listens, serves one connection after another
until it is ended, and after every connection writes what it saw to the
record file as JSON: the commands' verbs, the TLS version, the mechanism and
credentials of AUTH, the envelope, the parsed message and its longest line.
"""
import argparse
import base64
import email
import email.header
import email.policy
import json
import socket
import ssl
import sys


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--auth", nargs=2, metavar=("USER", "PASSWORD"))
    p.add_argument("--mechanisms", default="LOGIN", help="the AUTH mechanisms offered, as 'PLAIN LOGIN'")
    p.add_argument("--reject-mail-from", action="store_true", help="answer 530 to MAIL FROM")
    p.add_argument("--reject-rcpt", action="store_true", help="answer 550 to RCPT TO")
    p.add_argument("--silent", action="store_true", help="accept and never answer; print \"accepted\" for each connection")
    return p.parse_args()


class Session:
    def __init__(self, conn, args):
        self.conn = conn
        self.args = args
        self.file = conn.makefile("rb")
        self.record = {"commands": [], "tls": None, "auth_mechanism": None, "auth_user": None, "auth_password": None,
                       "mail_from": None, "rcpt_to": [], "message": None}

    def send(self, line):
        self.conn.sendall(line.encode() + b"\r\n")

    def readline(self):
        line = self.file.readline()
        if not line:
            raise EOFError
        return line.rstrip(b"\r\n").decode("utf-8", "replace")

    def ehlo(self):
        lines = ["sink"]
        if self.args.starttls and self.record["tls"] is None:
            lines.append("STARTTLS")
        if self.args.auth:
            lines.append("AUTH " + self.args.mechanisms)
        lines.append("SIZE 1000000")
        for i, text in enumerate(lines):
            self.send(("250 " if i == len(lines) - 1 else "250-") + text)

    def starttls(self):
        if not self.args.starttls:
            self.send("502 5.5.1 Not implemented")
            return
        self.send("220 2.0.0 Ready to start TLS")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*self.args.starttls)
        self.conn = context.wrap_socket(self.conn, server_side=True)
        self.record["tls"] = self.conn.version()
        self.file = self.conn.makefile("rb")

    def auth(self, parts):
        mechanism = parts[1].upper() if len(parts) > 1 else ""
        if not self.args.auth or mechanism not in self.args.mechanisms.upper().split():
            self.send("504 5.5.4 Unrecognized authentication type")
            return
        self.record["auth_mechanism"] = mechanism
        if mechanism == "PLAIN":
            if len(parts) > 2:
                response = parts[2]
            else:
                self.send("334 ")
                response = self.readline()
            fields = base64.b64decode(response).split(b"\0")
            user, password = (fields[1], fields[2]) if len(fields) == 3 else (b"", b"")
        elif mechanism == "LOGIN":
            if len(parts) > 2:
                user = parts[2]
            else:
                self.send("334 VXNlcm5hbWU6")
                user = self.readline()
            self.send("334 UGFzc3dvcmQ6")
            user, password = base64.b64decode(user), base64.b64decode(self.readline())
        else:
            self.send("535 5.7.8 Authentication credentials invalid")
            return
        self.record["auth_user"] = user.decode("utf-8", "replace")
        self.record["auth_password"] = password.decode("utf-8", "replace")
        if [self.record["auth_user"], self.record["auth_password"]] == self.args.auth:
            self.authenticated = True
            self.send("235 2.7.0 Authentication successful")
        else:
            self.send("535 5.7.8 Authentication credentials invalid")

    def data(self):
        self.send("354 End data with <CR><LF>.<CR><LF>")
        lines = []
        while True:
            line = self.file.readline()
            if line in (b".\r\n", b".\n", b""):
                break
            if line.startswith(b".."):
                line = line[1:]
            lines.append(line)
        message = email.message_from_bytes(b"".join(lines), policy=email.policy.default)
        headers = {}
        for name, raw in message.raw_items():
            try:
                headers[name] = str(message.policy.header_fetch_parse(name, raw))
            except ValueError:  # decoded text the address parser refuses (line breaks)
                headers[name] = str(email.header.make_header(email.header.decode_header(raw)))
        self.record["message"] = {
            "header_names": [name for name, _ in message.raw_items()],
            "headers": headers,
            "content_type": message.get_content_type(),
            "charset": message.get_content_charset(),
            "body": message.get_content(),
            "longest_line": max(len(line.rstrip(b"\r\n")) for line in lines),
        }
        self.send("250 2.0.0 Ok: queued")

    def run(self):
        self.authenticated = False
        self.send("220 sink ESMTP")
        while True:
            line = self.readline()
            parts = line.split(" ")
            verb = parts[0].upper()
            self.record["commands"].append(verb if verb != "AUTH" else " ".join(parts[:2]).upper())
            if verb in ("EHLO", "HELO"):
                self.ehlo() if verb == "EHLO" else self.send("250 sink")
            elif verb == "STARTTLS":
                self.starttls()
            elif verb == "AUTH":
                self.auth(parts)
            elif verb == "MAIL":
                if self.args.reject_mail_from:
                    self.send("530 5.7.0 Must issue a STARTTLS command first")
                elif self.args.auth and not self.authenticated:
                    self.send("530 5.7.0 Authentication required")
                else:
                    self.record["mail_from"] = line.split(":", 1)[1].split(">")[0].lstrip(" <")
                    self.send("250 2.1.0 Ok")
            elif verb == "RCPT":
                address = line.split(":", 1)[1].split(">")[0].lstrip(" <")
                if self.args.reject_rcpt:
                    self.send("550 5.1.1 <%s>: Recipient address rejected" % address)
                else:
                    self.record["rcpt_to"].append(address)
                    self.send("250 2.1.5 Ok")
            elif verb == "DATA":
                self.data()
            elif verb in ("RSET", "NOOP"):
                self.send("250 2.0.0 Ok")
            elif verb == "QUIT":
                self.send("221 2.0.0 Bye")
                return
            else:
                self.send("502 5.5.2 Error: command not recognized")


def main():
    args = parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(5)
    print("port=%d" % server.getsockname()[1], flush=True)
    sessions = []
    held = []
    while True:
        conn, _ = server.accept()
        if args.silent:
            held.append(conn)
            print("accepted", flush=True)
            continue
        session = Session(conn, args)
        try:
            session.run()
        except (EOFError, OSError, ssl.SSLError) as e:
            session.record["ended"] = type(e).__name__
        except Exception as e:  # a fault of the sink itself: keep serving, say what it was
            session.record["ended"] = repr(e)
            print(repr(e), file=sys.stderr, flush=True)
        finally:
            try:
                session.conn.close()
            except OSError:
                pass
        sessions.append(session.record)
        with open(args.record, "w", encoding="utf-8") as out:
            json.dump(sessions, out)


if __name__ == "__main__":
    sys.exit(main())
