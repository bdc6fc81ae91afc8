#!/usr/bin/env python3
"""Runs a command on a fresh pseudo-terminal, as a user at a console would.

    console.py [--type KEYS --when FILE] [--release FILE --on TEXT] [--screen FILE]
               [--timeout S] -- COMMAND...

Once FILE exists (FILE may be a pattern: DIR/go-build* waits for any match),
KEYS (with Python escapes: "\\x03" is Ctrl-C) are written to the terminal as
if typed. The terminal's text goes to the --screen file,
with cursor movements (Wine draws its console with them) undone into plain
text. Once the screen's text holds TEXT, FILE given to --release is made
(a command waiting for it goes on). Prints "status N" (the exit status, or 128 + N when a signal ended the
command) and "seconds-after-keys T" (when keys were typed). Every wait is
bounded by --timeout: past it the command's process group is killed and the
driver fails, as it does when the command ends before FILE appears.
"""

import argparse
import glob
import os
import pty
import re
import select
import signal
import sys
import time


def plain_text(raw):
    text = raw.decode("utf-8", "replace").replace("\r", "")
    # A cursor moved right over blank cells stands for blanks.
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]", "", text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--type", dest="keys")
    parser.add_argument("--when")
    parser.add_argument("--release")
    parser.add_argument("--on")
    parser.add_argument("--screen")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if (args.keys is None) != (args.when is None):
        parser.error("--type and --when go together")
    if (args.release is None) != (args.on is None):
        parser.error("--release and --on go together")

    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(args.command[0], args.command)
    deadline = time.monotonic() + args.timeout
    screen = bytearray()
    typed_at = None
    ended = None
    while ended is None:
        if time.monotonic() > deadline:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            sys.exit("console.py: timed out after %g s" % args.timeout)
        if typed_at is None and args.when and glob.glob(args.when):
            os.write(terminal, args.keys.encode().decode("unicode_escape").encode("latin-1"))
            typed_at = time.monotonic()
        # Drain the terminal so that the command never blocks on its output.
        readable, _, _ = select.select([terminal], [], [], 0.02)
        if readable:
            try:
                screen += os.read(terminal, 65536)
            except OSError:  # the terminal's last writer is gone
                pass
        if args.release and args.on in plain_text(bytes(screen)) and not os.path.exists(args.release):
            open(args.release, "w").close()
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            ended = time.monotonic()
    while True:
        readable, _, _ = select.select([terminal], [], [], 0)
        if not readable:
            break
        try:
            chunk = os.read(terminal, 65536)
        except OSError:
            break
        if not chunk:
            break
        screen += chunk
    if args.screen:
        with open(args.screen, "w", encoding="utf-8") as out:
            out.write(plain_text(bytes(screen)))
    if args.when and typed_at is None:
        sys.exit("console.py: the command ended before %s appeared" % args.when)
    print("status", os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
    if typed_at is not None:
        print("seconds-after-keys %.2f" % (ended - typed_at))


if __name__ == "__main__":
    main()
