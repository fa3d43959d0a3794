"""A loopback SMTP server for the digest's tests, on aiosmtpd.

Prints its port on the first line, saves each message it takes as messageN.eml with
messageN.json (the envelope), and stops when its standard input closes or after a minute.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "message%d" % self.count)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "tls": session.ssl is not None,
                       "authenticated": bool(session.authenticated)}, f)
        # The message last: a test that sees it sees the envelope too.
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".eml.part", base + ".eml")
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "smtps"], required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login == args.user.encode()
              and data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)

    def protocol():
        return SMTP(Saver(args.out), hostname="localhost",
                    require_starttls=args.mode == "starttls",
                    tls_context=context if args.mode == "starttls" else None,
                    authenticator=authenticator if args.user else None,
                    auth_required=bool(args.user),
                    # Over smtps the connection is TLS from the start, which aiosmtpd does
                    # not see on every Python: asking for TLS there would refuse AUTH.
                    auth_require_tls=args.mode == "starttls")

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(protocol, "127.0.0.1", 0,
                                          ssl=context if args.mode == "smtps" else None)
        print(server.sockets[0].getsockname()[1], flush=True)
        stdin_closed = loop.run_in_executor(None, sys.stdin.read)
        try:
            await asyncio.wait_for(stdin_closed, 60)
        except asyncio.TimeoutError:
            pass
        server.close()

    asyncio.run(serve())
    os._exit(0)


if __name__ == "__main__":
    main()
