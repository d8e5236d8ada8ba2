"""The processes a benchmark starts, stopped whenever and however it ends.

Each process starts in a process group of its own, and stopping it signals
the whole group: helpers it forks (nginx's workers, a shell's children) stop
with it. Used as a context manager, Processes stops everything still running
when the block is left: by return, by an exception, by Ctrl+C, and by
SIGTERM or SIGHUP, which it turns into SystemExit so that the block's
cleanup runs as it does for Ctrl+C.

    with Processes() as procs:
        server = procs.start(["nginx", ...])
        ...
        procs.stop(server)            # or leave it to the end of the block
"""

import os
import signal
import subprocess
import time


def exit_on_signals():
    """Turns SIGTERM and SIGHUP into SystemExit, and restores Ctrl+C where
    the shell that started us ignored it, so that `finally` blocks run."""
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, leave)
    signal.signal(signal.SIGINT, signal.default_int_handler)


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except ProcessLookupError:
        pass


def _exited(pid):
    """True once `pid` has ended, without reaping it: while it is a zombie,
    its process group id cannot be taken by another process."""
    try:
        return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


class Processes:
    def __init__(self):
        self._running = []  # (Popen, the signal that asks it to stop)
        exit_on_signals()

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.stop_all()
        return False

    def start(self, args, stop_signal=signal.SIGTERM, **popen_args):
        """Starts `args` (subprocess.Popen's arguments) in a new process group;
        `stop_signal` is what stop() sends it first."""
        proc = subprocess.Popen(args, process_group=0, **popen_args)
        self._running.append((proc, stop_signal))
        return proc

    def run(self, args, **popen_args):
        """Runs `args` to its end like subprocess.run (capture with stdout=,
        stderr=), stopping it if we are stopped first. Returns
        (returncode, stdout, stderr)."""
        proc = self.start(args, **popen_args)
        try:
            out, err = proc.communicate()
        finally:
            self.stop(proc)
        return proc.returncode, out, err

    def forget(self, proc):
        """Leaves `proc`, reaped by the caller itself (os.wait4), alone."""
        self._running = [(p, s) for p, s in self._running if p is not proc]

    def stop(self, proc, timeout=20):
        """Sends `proc`'s group its stop signal, waits up to `timeout` seconds
        for `proc` to end, then kills whatever is left of the group, workers
        that outlive their master included."""
        stop_signal = next((s for p, s in self._running if p is proc), signal.SIGTERM)
        self.forget(proc)
        if proc.returncode is None:
            _signal_group(proc.pid, stop_signal)
            deadline = time.monotonic() + timeout
            while not _exited(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            _signal_group(proc.pid, signal.SIGKILL)
        proc.wait()

    def stop_all(self):
        while self._running:
            self.stop(self._running[-1][0])
