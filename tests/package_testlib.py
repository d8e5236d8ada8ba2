"""Helpers shared by the install and package tests: the files an install
holds, and the manual page rendered as man shows it."""
import os
import re
import subprocess

def zsh_completion(prefix):
    """Where the zsh completion lands under `prefix`: Debian's folder for
    packages under /usr, zsh's site-functions under any other prefix."""
    folder = "vendor-completions" if prefix.rstrip("/") == "/usr" else "site-functions"
    return f"share/zsh/{folder}/_tevra"


def completions(prefix):
    """The completion files under `prefix`, each with the shell it serves."""
    return {
        "share/bash-completion/completions/tevra": "bash",
        zsh_completion(prefix): "zsh",
        "share/fish/vendor_completions.d/tevra.fish": "fish",
    }


def installed_files(prefix):
    """Installed files, relative to `prefix`, that must be present and not
    empty."""
    return ["bin/tevra", *completions(prefix), "share/doc/tevra/README.md",
            "share/doc/tevra/copyright"]


def render_man_page(page, width):
    """Renders `page` (plain or gzipped) with man at `width` columns and
    returns (exit status, text, warnings)."""
    env = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    p = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                       env=env, stdin=subprocess.DEVNULL, timeout=60)
    return p.returncode, p.stdout, p.stderr


def help_flags(tevra, command):
    """The flags (long name, description) that `tevra <command...> --help`
    lists, --help left out."""
    p = subprocess.run([tevra, *command, "--help"], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=30, check=True)
    block = p.stdout.split("\nFlags:\n", 1)
    if len(block) < 2:
        return []
    flags = []
    for line in block[1].splitlines():
        m = re.match(r"^\s+(?:-\w, )?--([\w-]+)(?: \w+)?\s{2,}(.*)$", line)
        if m and m.group(1) != "help":
            flags.append((m.group(1), m.group(2)))
        elif not line.startswith(" "):
            break
    return flags


def help_commands(tevra, command):
    """The command names `tevra <command...> --help` lists as available."""
    p = subprocess.run([tevra, *command, "--help"], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=30, check=True)
    block = p.stdout.split("\nAvailable Commands:\n", 1)
    if len(block) < 2:
        return []
    return [line.split()[0] for line in block[1].split("\n\n", 1)[0].splitlines()]


def man_page_problems(page, tevra):
    """What is wrong with `page` as the manual of `tevra`: warnings from man,
    and every command and flag of the binary's help that the page does not
    document with the same description. [] when nothing is."""
    problems = []
    status, _, warnings = render_man_page(page, 80)
    if status != 0 or warnings:
        problems.append(f"man --warnings: status {status}, {warnings!r}")
    # Wide enough that no line of the page wraps, so no word is hyphenated.
    status, text, _ = render_man_page(page, 1000)
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "ENVIRONMENT", "FILES",
                    "EXIT STATUS"):
        if not re.search(rf"^{section}$", text, re.M):
            problems.append(f"no section {section}")
    for needle in ("TEVRA_TOKEN", "TEVRA_API_URL", "~/.tevra/config", ".tevraignore",
                   ".tevra_dev_storage.json"):
        if needle not in text:
            problems.append(f"{needle} not mentioned")

    def walk(command):
        for name in help_commands(tevra, command):
            path = [*command, name]
            heading = re.search(rf"^   tevra {' '.join(path)}\b.*$", text, re.M)
            if not heading:
                problems.append(f"no subsection for tevra {' '.join(path)}")
                continue
            # The subsection (indented by 3) runs up to the next heading.
            rest = text[heading.end() + 1:]
            end = re.search(r"^ {0,3}\S", rest, re.M)
            body = rest[:end.start() if end else len(rest)]
            for flag, description in help_flags(tevra, path):
                if not re.search(rf"--{re.escape(flag)}\b[^\n]*\s+{re.escape(description)}$",
                                 body, re.M):
                    problems.append(f"tevra {' '.join(path)}: --{flag} {description!r} missing")
            walk(path)

    walk([])
    return problems
