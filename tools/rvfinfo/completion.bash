# bash completion for rvfinfo                              -*- shell-script -*-
# Needs nothing but bash itself; the bash-completion package loads it from
# its completions folder by the command's name.

_rvfinfo()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits "--frames=DIR" at the '='.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    else
        [[ $cur == --*=* ]] && { prev=${cur%%=*}; cur=${cur#*=}; }
    fi
    COMPREPLY=()

    local name
    case $prev in
    --frames)
        compopt -o filenames 2>/dev/null
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -d -- "$cur")
        return
        ;;
    --mp3)
        compopt -o filenames 2>/dev/null
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -f -- "$cur")
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options='-q --quiet --json --frames= --mp3= -h --help --version'
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -W "$options" -- "$cur")
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi

    # Files to check: .rvf, and folders on the way to them.
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        [[ -d $name || ${name,,} == *.rvf ]] && COMPREPLY+=("$name")
    done < <(compgen -f -- "$cur")
}
complete -F _rvfinfo rvfinfo
