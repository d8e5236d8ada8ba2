"""How the end-to-end tests start the tool under test.

The binary runs directly, or through the command in TEVRA_RUNNER: the
Windows build's tests run tevra.exe under Wine (scripts/wine-run), with the
test's HOME as the Windows profile folder. TEVRA_TARGET_SYSTEM=Windows says
the binary is the Windows build, so that cases which apply to one system
only are skipped on the other, with a reason."""

import os
import shlex
import unittest

RUNNER = shlex.split(os.environ.get("TEVRA_RUNNER", ""))
WINDOWS = os.environ.get("TEVRA_TARGET_SYSTEM") == "Windows"


def command(binary, *args):
    """The argument list that runs `binary` with `args`."""
    return [*RUNNER, binary, *args]


def posix_only(reason):
    """Skips a case on the Windows build, saying why."""
    return unittest.skipIf(WINDOWS, "POSIX only: " + reason)


def windows_only(reason):
    """Skips a case on the POSIX builds, saying why."""
    return unittest.skipUnless(WINDOWS, "Windows only: " + reason)
