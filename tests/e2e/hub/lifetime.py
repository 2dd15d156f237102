"""Keeps a test server from outliving its test: it ends when its standard input reaches end of
file (the test that started it closed the pipe, or died) and in any case after a fixed time."""

import os
import sys
import threading


def bound(seconds):
    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    timer = threading.Timer(seconds, lambda: os._exit(0))
    timer.daemon = True
    timer.start()


def announce(port):
    """Tells the starting test on standard output which port the server listens on."""
    sys.stdout.write("listening %d\n" % port)
    sys.stdout.flush()
