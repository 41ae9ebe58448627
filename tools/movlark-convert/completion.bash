# bash completion for movlark-convert                      -*- shell-script -*-
# Needs nothing but bash itself; the bash-completion package loads it from
# its completions folder by the command's name.

_movlark_convert()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits "--output-dir=DIR" at the '='.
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
    -O | --output-dir)
        compopt -o filenames 2>/dev/null
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -d -- "$cur")
        return
        ;;
    -o | --output | --progress)
        compopt -o filenames 2>/dev/null
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -f -- "$cur")
        return
        ;;
    --audio-bitrate)
        while IFS= read -r name; do COMPREPLY+=("$name"); done \
            < <(compgen -W '32 40 48 56 64 80 96 112 128 160 192 224 256 320' -- "$cur")
        return
        ;;
    -r | --rate | -j | --jobs | --start | --duration)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options='-o --output= -O --output-dir= -r --rate= -f --force -n --no-clobber
                       -j --jobs= --start= --duration=
                       --audio-bitrate= --progress= -h --help --version'
        while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -W "$options" -- "$cur")
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi

    # Inputs: videos, and folders on the way to them.
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        if [[ -d $name || ${name,,} == *.@(3gp|asf|avi|divx|dv|flv|m2ts|m4v|mkv|mov|mp4|mpeg|mpg|mts|ogg|ogv|rm|rmvb|ts|vob|webm|wmv) ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$cur")
}
complete -F _movlark_convert movlark-convert
