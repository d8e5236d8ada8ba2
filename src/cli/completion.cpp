/*
 * Answers shell completion requests from the command table and builds the completion scripts that
 * send those requests. Complete splits off the word being completed and finds the command that the
 * earlier words select. It then chooses, in this order, between a flag's value, flag names,
 * subcommand names and help topics, and records the candidates and a directive bit sum in an
 * Answer. CompletionAnswer writes that Answer in the line protocol the scripts read, ending with
 * ":<directive>". CompletionScript picks one of four templates and fills in the program name and
 * the request command, with or without descriptions.
 */
#include "cli/completion.h"

#include <algorithm>

#include "base/text.h"
#include "cli/help.h"
#include "cli/parser.h"

namespace tevra::cli {
namespace {

// Candidates are kept in the order they are offered. The directive starts as kCompletionNoFiles,
// so a word with nothing to offer gets no file names unless a branch changes the directive.
struct Answer {
  std::vector<std::pair<std::string, std::string>> candidates;  // value, description
  int directive = kCompletionNoFiles;
};

// A subcommand is offered only when it is visible and either runs or groups at least one visible
// subcommand; a visible `help` directly under the root is offered outright.
bool Listed(const CommandChain& chain, const Command& sub) {
  if (sub.hidden) return false;
  if (chain.size() == 1 && sub.Name() == "help") return true;
  return sub.run || std::any_of(sub.subcommands.begin(), sub.subcommands.end(),
                                [](const Command& s) { return !s.hidden; });
}

// Offers the listed children of the chain's last command whose names start with `prefix`, in the
// order SortedSubcommands gives, each with its short description.
void AddSubcommands(const CommandChain& chain, const std::string& prefix, Answer* answer) {
  auto offered = [&](const Command& sub) {
    return Listed(chain, sub) && StartsWith(sub.Name(), prefix);
  };
  for (const Command* s : SortedSubcommands(*chain.back(), offered)) {
    answer->candidates.emplace_back(s->Name(), s->short_desc);
  }
}

// Matches a "--name" word against long names and a two-character "-x" word against shorthands; any
// other word, such as a bundled "-xy", matches no flag.
const Flag* FindFlag(const std::vector<Flag>& flags, const std::string& word) {
  if (StartsWith(word, "--")) {
    for (const auto& f : flags)
      if ("--" + f.name == word) return &f;
  } else if (word.size() == 2 && word[0] == '-') {
    for (const auto& f : flags)
      if (f.shorthand != 0 && f.shorthand == word[1]) return &f;
  }
  return nullptr;
}

// Values of a flag: nothing sensible to offer for numbers; for text values
// the shell's own file-name completion is the useful fallback (folders for
// --root, files otherwise are still the best guess).
void AddFlagValues(const Flag& flag, Answer* answer) {
  // Callers pass only non-bool flags here, so kString and kStringArray values both get directive
  // 0.
  answer->directive = flag.kind == FlagKind::kInt ? kCompletionNoFiles : 0;
}

Answer Complete(const Command& root, std::vector<std::string> words) {
  Answer answer;
  // With no words at all, an empty word is completed, as after a blank that follows the program
  // name.
  if (words.empty()) words.push_back("");
  const std::string to_complete = words.back();
  words.pop_back();

  // The words before the one being completed select the command; whatever FindCommand leaves in
  // found.args is parsed below as that command's flags and arguments.
  FoundCommand found = FindCommand(root, words);
  // A word that names no command turns the whole answer into an error, so the scripts offer
  // nothing, as for `nosuch ` in the tests.
  if (!UnknownCommandWord(found).empty()) {
    answer.directive = kCompletionError;
    return answer;
  }
  const Command& cmd = *found.chain.back();
  // A command with raw arguments parses no flags, so the answer keeps its default directive and
  // has no candidates.
  if (cmd.raw_args) return answer;
  // FlagsWithHelp adds --help, so it is offered and recognised like the command's own flags.
  const std::vector<Flag> flags = FlagsWithHelp(cmd);
  // Once "--" has been typed, every later word is an argument, and neither flag names nor flag
  // values are completed.
  const bool flags_ended =
      std::find(found.args.begin(), found.args.end(), "--") != found.args.end();

  if (!flags_ended) {
    // "--port=<value>" and "--port <value>".
    size_t eq = to_complete.find('=');
    // For "--port=" the part before '=' names the flag; a bool or unknown flag keeps the default
    // directive, and in every case nothing else is offered.
    if (StartsWith(to_complete, "-") && eq != std::string::npos) {
      const Flag* f = FindFlag(flags, to_complete.substr(0, eq));
      if (f != nullptr && f->kind != FlagKind::kBool) AddFlagValues(*f, &answer);
      return answer;
    }
    if (!found.args.empty()) {
      const std::string& prev = found.args.back();
      // A previous word that already carries '=' holds its own value, so only a bare "--port" or
      // "-p" makes the current word a value.
      const Flag* f = prev.find('=') == std::string::npos ? FindFlag(flags, prev) : nullptr;
      // A flag whose value may be left out takes the next word as none.
      if (f != nullptr && f->kind != FlagKind::kBool && f->implicit_value.empty()) {
        AddFlagValues(*f, &answer);
        return answer;
      }
    }
  }

  Invocation inv;
  // A parse error is not reported while completing; whether parsing succeeded only decides whether
  // Changed is used to skip flags that were already given.
  Status parsed = ParseFlags(flags, found.args, &inv);

  if (StartsWith(to_complete, "-") && !flags_ended) {
    // Each flag can add both its long and its short form, and each is tested against the typed
    // prefix: "-" offers "--port" and "-p", while "--" offers only long names.
    for (const Flag* f : SortedFlags(flags)) {
      // Given already, unless it may be given again.
      if (parsed.ok() && inv.Changed(f->name) && f->kind != FlagKind::kStringArray) continue;
      if (StartsWith("--" + f->name, to_complete))
        answer.candidates.emplace_back("--" + f->name, f->usage);
      if (f->shorthand != 0 && StartsWith(std::string("-") + f->shorthand, to_complete))
        answer.candidates.emplace_back(std::string("-") + f->shorthand, f->usage);
    }
    return answer;
  }

  // Subcommand names are offered only while no positional argument has been typed yet; at the root
  // with an empty word this lists completion, deploy, help and serve.
  if (!cmd.subcommands.empty() && inv.args.empty()) {
    AddSubcommands(found.chain, to_complete, &answer);
    return answer;
  }

  // `help <command path>` completes command names.
  if (found.chain.size() == 2 && cmd.Name() == "help") {
    FoundCommand topic = FindCommand(root, inv.args);
    if (UnknownCommandWord(topic).empty() && topic.args.empty())
      AddSubcommands(topic.chain, to_complete, &answer);
  }
  return answer;
}

}  // namespace

std::string CompletionAnswer(const Command& root, const std::vector<std::string>& words,
                             bool descriptions) {
  Answer answer = Complete(root, words);
  std::string out;
  for (const auto& [value, desc] : answer.candidates) {
    out += value;
    // Only the first line of a description is sent, because the protocol is one candidate per
    // line; when descriptions are off or that line is empty, the bare value is written.
    std::string first_line = desc.substr(0, desc.find('\n'));
    if (descriptions && !first_line.empty()) {
      out += '\t';
      out += first_line;
    }
    out += '\n';
  }
  // Appended piecewise: GCC 12 warns (-Wrestrict, a false positive) on
  // "literal" + std::string temporaries at -O2.
  out += ':';
  out += std::to_string(answer.directive);
  out += '\n';
  return out;
}

namespace {

// Bash template. In the directive, bit 1 stops completion, bit 2 drops the trailing blank, bit 4
// turns off the default file completion and bit 16 completes folder names. Because bash splits
// words at '=', the script joins them back and strips the already typed prefix from each
// candidate.
constexpr char kBashScript[] =
    R"SCRIPT(# bash completion for @PROG@                               -*- shell-script -*-
#
# Load it with:  source <(@PROG@ completion bash)
# Candidates come from @PROG@ itself, so they always match the installed version.

__@PROG@_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local -a words=()
    local i w glue=0
    # bash splits "--flag=value" at "="; glue the pieces back together so that
    # @PROG@ sees the words as they were typed.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if [[ $w == "=" && ${#words[@]} -gt 0 ]]; then
            words[-1]+="="
            glue=1
        elif ((glue)); then
            words[-1]+=$w
            glue=0
        else
            words+=("$w")
        fi
    done
    [[ $cur == "=" ]] && cur=""
    local last=${words[-1]}
    local strip=${last:0:${#last}-${#cur}}

    local out
    out=$("${COMP_WORDS[0]}" @REQUEST@ "${words[@]}" 2>/dev/null) || return
    local directive=${out##*:}
    [[ $directive =~ ^[0-9]+$ ]] || return
    out=${out%:*}

    if ((directive & 1)); then
        return
    fi
    if ((directive & 2)); then
        compopt -o nospace 2>/dev/null
    fi
    if ((directive & 4)); then
        compopt +o default 2>/dev/null
    fi
    if ((directive & 16)); then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    fi

    local -a names=() descs=()
    local line name width=0
    while IFS= read -r line; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        [[ $name == "$last"* ]] || continue
        name=${name#"$strip"}
        names+=("$name")
        if [[ $line == *$'\t'* ]]; then descs+=("${line#*$'\t'}"); else descs+=(""); fi
        ((${#name} > width)) && width=${#name}
    done <<<"$out"

    COMPREPLY=()
    if ((${#names[@]} == 1)); then
        COMPREPLY=("${names[0]}")
        return
    fi
    local cols=${COLUMNS:-80} entry
    for i in "${!names[@]}"; do
        entry=${names[i]}
        if [[ -n ${descs[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$width" "${names[i]}" "${descs[i]}"
            ((${#entry} > cols - 1)) && entry="${entry:0:cols-5}...)"
        fi
        COMPREPLY+=("$entry")
    done
}

complete -o default -F __@PROG@_complete @PROG@
)SCRIPT";

// Zsh template: the earlier words are unquoted and passed along with the current word. Colons in
// names are escaped for _describe. An empty list falls back to _files unless bit 4 is set, and bit
// 2 passes an empty suffix.
constexpr char kZshScript[] = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
#
# Load it with:  source <(@PROG@ completion zsh)
# Candidates come from @PROG@ itself, so they always match the installed version.

_@PROG@() {
    local -a before lines comps
    local out directive line name desc
    before=("${(@Q)words[2,CURRENT-1]}")
    out=$("${words[1]}" @REQUEST@ "${before[@]}" "${(Q)words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]#:}
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1
    if (( directive & 16 )); then
        _files -/
        return
    fi
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        desc=""
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        comps+=("${name//:/\\:}${desc:+:$desc}")
    done
    if (( ${#comps} == 0 )); then
        (( directive & 4 )) && return 1
        _files
        return
    fi
    if (( directive & 2 )); then
        _describe -t @PROG@-completions '@PROG@' comps -S ''
    else
        _describe -t @PROG@-completions '@PROG@' comps
    fi
}

if [[ "${funcstack[1]}" == "_@PROG@" ]]; then
    _@PROG@ "$@"
else
    compdef _@PROG@ @PROG@
fi
)SCRIPT";

// Fish template: each directive bit is tested with division and modulo arithmetic, and the
// candidate lines are printed unchanged, so fish reads the tab as the separator before the
// description.
constexpr char kFishScript[] = R"SCRIPT(# fish completion for @PROG@
#
# Load it with:  @PROG@ completion fish | source
# Candidates come from @PROG@ itself, so they always match the installed version.

function __@PROG@_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l cur (commandline -ct)
    set -l out (command @PROG@ @REQUEST@ $words "$cur" 2>/dev/null)
    or return
    test (count $out) -gt 0; or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    if test (math "$directive % 2") -ne 0
        return
    end
    if test (math "floor($directive / 16) % 2") -ne 0
        __fish_complete_directories $cur
        return
    end
    if test (count $out) -eq 0
        if test (math "floor($directive / 4) % 2") -eq 0
            __fish_complete_path $cur
        end
        return
    end
    printf '%s\n' $out
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@PROG@_complete)'
)SCRIPT";

// PowerShell template: the command line up to the cursor is split on blanks, and each word is
// single-quoted with its inner quotes doubled before the request is invoked. A trailing blank adds
// an empty word, quoted differently by PowerShell version.
constexpr char kPowerShellScript[] = R"SCRIPT(# powershell completion for @PROG@
#
# Load it with:  @PROG@ completion powershell | Out-String | Invoke-Expression
# Candidates come from @PROG@ itself, so they always match the installed version.

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $Line = $CommandAst.Extent.Text
    if ($Line.Length -gt $CursorPosition) { $Line = $Line.Substring(0, $CursorPosition) }
    $Words = @($Line -split '\s+' | Where-Object { $_ -ne '' })
    $Program = $Words[0]
    $Quoted = @()
    if ($Words.Count -gt 1) {
        $Quoted = @($Words[1..($Words.Count - 1)] | ForEach-Object { "'" + ($_ -replace "'", "''") + "'" })
    }
    # A blank before the cursor starts a new, still empty word. Older
    # PowerShell drops empty arguments to programs unless written as "".
    if ($Line -match '\s$') {
        if ($PSVersionTable.PSVersion -ge [version]'7.3') { $Quoted += "''" } else { $Quoted += '""' }
    }
    $Out = @(Invoke-Expression ("& '$Program' @REQUEST@ " + ($Quoted -join ' ') + ' 2>$null'))
    if ($Out.Count -eq 0) { return }

    $Directive = 0
    [int]::TryParse($Out[-1].TrimStart(':'), [ref]$Directive) | Out-Null
    if ($Directive -band 1) { return }
    $Candidates = @()
    if ($Out.Count -gt 1) { $Candidates = @($Out[0..($Out.Count - 2)] | Where-Object { $_ -ne '' }) }
    if ($Candidates.Count -eq 0) {
        # An empty answer keeps PowerShell from offering file names.
        if ($Directive -band 4) { '' }
        return
    }
    foreach ($Candidate in $Candidates) {
        $Parts = $Candidate -split "`t", 2
        $Name = $Parts[0]
        $Tip = if ($Parts.Count -gt 1 -and $Parts[1]) { $Parts[1] } else { $Name }
        [System.Management.Automation.CompletionResult]::new($Name, $Name, 'ParameterValue', $Tip)
    }
}
)SCRIPT";

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again and the loop ends.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

}  // namespace

std::string CompletionScript(const std::string& shell, const std::string& program,
                             bool descriptions) {
  const char* script = nullptr;
  if (shell == "bash") script = kBashScript;
  if (shell == "zsh") script = kZshScript;
  if (shell == "fish") script = kFishScript;
  if (shell == "powershell") script = kPowerShellScript;
  // Any shell name other than the four gives an empty script.
  if (script == nullptr) return "";
  std::string out = ReplaceAll(script, "@PROG@", program);
  return ReplaceAll(out, "@REQUEST@", descriptions ? kCompleteRequest : kCompleteRequestNoDesc);
}

}  // namespace tevra::cli
