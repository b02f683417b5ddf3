"""Capturing the module's log records in a fresh interpreter.

The log bridge asks each logger once per process (the admitted level is read
when the module loads), so a test of what a function logs runs it in a new
interpreter with a handler installed before the module is imported.
"""
import subprocess
import sys
import textwrap

_PRELUDE = """\
import logging
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append((record.name, record.levelname, record.getMessage()))
log = logging.getLogger("{logger}")
log.setLevel(logging.{level})
log.addHandler(Keep())
import quorbel_plexanth._vko as vko
"""


def logged_records_text(body, level="INFO", logger="quorbel_plexanth"):
    """Runs `body` (which sees `vko` and `records`) after the handler is
    installed on `logger` for records of `level` and above, then prints
    `records`; returns that printed text."""
    code = _PRELUDE.format(level=level, logger=logger) + textwrap.dedent(body) + "\nprint(records)\n"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return out.stdout.strip()
