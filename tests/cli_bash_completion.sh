#!/usr/bin/env bash
# Sources the script of `tevra completion bash` in a real bash and drives its
# completion function the way readline does, checking COMPREPLY.
#
# Usage: cli_bash_completion.sh <path to tevra>
set -u
TEVRA=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
PATH="$(dirname "$TEVRA"):$PATH"   # the script calls the tool by the typed name
COLUMNS=200
failures=0

source <(tevra completion bash) || { echo "FAIL: cannot source the script"; exit 1; }
complete -p tevra >/dev/null || { echo "FAIL: no completion registered for tevra"; exit 1; }
func=$(complete -p tevra | sed -n 's/.*-F \([^ ]*\).*/\1/p')

# expect "<expected COMPREPLY, one entry per line>" <words...>; the last word
# is the one being completed.
expect() {
    local want=$1
    shift
    COMP_WORDS=(tevra "$@")
    COMP_CWORD=$#
    COMP_LINE="tevra $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$func" tevra "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}")
    [[ ${#COMPREPLY[@]} -eq 0 ]] && got=""
    if [[ $got != "$want" ]]; then
        echo "FAIL: tevra $*"
        echo "  want: $(printf '%q' "$want")"
        echo "  got:  $(printf '%q' "$got")"
        failures=$((failures + 1))
    else
        echo "ok: tevra $*"
    fi
}

expect "deploy" dep
expect "serve" se
expect "$(printf '%s\n' 'link  (Link current directory to a website for tevra deploys)' \
                        'list  (List your deployed websites)')" li
expect "--port" serve --por
expect "--dev-mode" serve --d
expect "--force" init --f
expect "$(printf '%s\n' 'bash        (Generate the autocompletion script for bash)' \
                        'fish        (Generate the autocompletion script for fish)' \
                        'powershell  (Generate the autocompletion script for powershell)' \
                        'zsh         (Generate the autocompletion script for zsh)')" completion ""
expect "" serve --port ""          # a number: nothing offered
expect "" nosuch ""                # unknown command: nothing offered
expect "--no-descriptions" completion bash --no
expect "deploy" help dep
# bash splits "--flag=value" at "="; the word after "=" is what gets replaced.
expect "" serve --root = ""

# Without descriptions the names come bare even when several match.
source <(tevra completion bash --no-descriptions)
expect "$(printf '%s\n' link list | head -c -1)" li

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
