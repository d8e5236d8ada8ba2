"""How the end-to-end tests start the tool under test.

The binary runs directly, or through the command in TEVRA_RUNNER: the
Windows build's tests run tevra.exe under Wine (scripts/wine-run), with the
test's HOME as the Windows profile folder. TEVRA_TARGET_SYSTEM=Windows says
the binary is the Windows build, so that cases which apply to one system
only are skipped on the other, with a reason."""

import os
import pwd
import shlex
import unittest

RUNNER = shlex.split(os.environ.get("TEVRA_RUNNER", ""))
WINDOWS = os.environ.get("TEVRA_TARGET_SYSTEM") == "Windows"

# What Windows keeps in every user's profile folder, which the Windows build's
# runs find in the test's HOME (the profile folder under scripts/wine-run).
PROFILE_ENTRIES = {"AppData"} if WINDOWS else set()


def command(binary, *args):
    """The argument list that runs `binary` with `args`."""
    return [*RUNNER, binary, *args]


def posix_only(reason):
    """Skips a case on the Windows build, saying why."""
    return unittest.skipIf(WINDOWS, "POSIX only: " + reason)


def windows_only(reason):
    """Skips a case on the POSIX builds, saying why."""
    return unittest.skipUnless(WINDOWS, "Windows only: " + reason)


def home_entries(folder):
    """The names in `folder`, which is (or may be) the test's HOME, leaving
    out what Windows keeps in every profile folder: what the tool itself
    put there."""
    return [name for name in os.listdir(folder) if name not in PROFILE_ENTRIES]


def shown_path(path, home=None):
    """How the tool shows the absolute POSIX path `path` in a message, run
    with HOME=`home`: unchanged on POSIX; on Windows in Windows' own form,
    drive letter and backslashes. Under scripts/wine-run the profile folder
    C:\\users\\<user> is `home`, and every other folder is on drive Z:."""
    if not WINDOWS:
        return path
    home = os.path.realpath(home) if home else None
    real = os.path.realpath(path)
    if home and (real == home or real.startswith(home + "/")):
        rest = real[len(home):]
        return "C:\\users\\" + pwd.getpwuid(os.getuid()).pw_name + rest.replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


# What Windows never holds in a file or folder name.
WINDOWS_FORBIDDEN = set(map(chr, range(32))) | set('\\:*?"<>|')


def tool_sees(relpath):
    """True when the tool finds a file made under the POSIX name `relpath`
    ('/' between folders): always on POSIX. On Windows only when no part of
    it holds a character Windows forbids in names (a control character or
    one of \\ : * ? " < > |): Windows cannot make such a file, and Wine
    shows it under another name, which the tool leaves out without a word."""
    if not WINDOWS:
        return True
    if isinstance(relpath, bytes):
        relpath = relpath.decode("utf-8", "surrogateescape")
    return not any(c in WINDOWS_FORBIDDEN for c in relpath.replace("/", ""))


def terminal_output(seen):
    """What the tool wrote to a pseudo-terminal, from what the terminal
    received. On POSIX the two are the same. Under Wine the program writes
    to a console, which Wine draws on the terminal hiding the cursor around
    every write ("\\x1b[?25l" ... "\\x1b[?25h") and ending each line with
    "\\r\\r\\n"; those are Wine's, and are taken back out."""
    if not WINDOWS:
        return seen
    return seen.replace("\x1b[?25l", "").replace("\x1b[?25h", "").replace("\r\r\n", "\r\n")
