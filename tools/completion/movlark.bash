# bash completion for movlark-convert and rvfinfo          -*- shell-script -*-
# Needs nothing but bash itself. Installed once under each command's name,
# so that the bash-completion package loads it for either.

# Sets the caller's `cur` (the word being completed) and `prev` (the one
# before it), with "--opt=VAL" taken apart as "--opt" and "VAL" (bash splits
# it at the '=' into three words), and empties COMPREPLY.
_movlark_split_word()
{
    cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    COMPREPLY=()
}

# Offers what `compgen "$@"` prints, one line each.
_movlark_offer()
{
    local name
    while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen "$@")
}

# Offers the options in $1; one that takes its value after '=' gets no space.
_movlark_offer_options()
{
    _movlark_offer -W "$1" -- "$cur"
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
}

# Offers folders, and with $1 (a pattern of lower-case names) the files
# that match it.
_movlark_offer_paths()
{
    compopt -o filenames 2>/dev/null
    local name
    while IFS= read -r name; do
        [[ -d $name || ( -n ${1-} && ${name,,} == $1 ) ]] && COMPREPLY+=("$name")
    done < <(compgen -f -- "$cur")
}

_movlark_convert()
{
    local cur prev
    _movlark_split_word
    case $prev in
    -O | --output-dir) _movlark_offer_paths ;;
    -o | --output | --progress) _movlark_offer_paths '*' ;;
    --audio-bitrate) _movlark_offer -W '32 40 48 56 64 80 96 112 128 160 192 224 256 320' -- "$cur" ;;
    --crop) _movlark_offer -W 'auto none' -- "$cur" ;;
    -j | --jobs) _movlark_offer -W 'auto' -- "$cur" ;;
    -r | --rate | --start | --duration | --audio-track) ;;
    *)
        if [[ $cur == -* ]]; then
            _movlark_offer_options '-o --output= -O --output-dir= -r --rate= -f --force -n --no-clobber
                -j --jobs= --start= --duration= --audio-bitrate= --audio-track= --crop= --progress= -h --help --version'
        else
            _movlark_offer_paths \
                '*.@(3gp|asf|avi|divx|dv|flv|m2ts|m4v|mkv|mov|mp4|mpeg|mpg|mts|ogg|ogv|rm|rmvb|ts|vob|webm|wmv)'
        fi
        ;;
    esac
}
complete -F _movlark_convert movlark-convert

_rvfinfo()
{
    local cur prev
    _movlark_split_word
    case $prev in
    --frames) _movlark_offer_paths ;;
    --mp3) _movlark_offer_paths '*' ;;
    --preview) _movlark_offer_paths '*.@(webm|mp4)' ;;
    --sheet) _movlark_offer_paths '*.png' ;;
    *)
        if [[ $cur == -* ]]; then
            _movlark_offer_options '-q --quiet --json --frames= --mp3= --preview= --sheet= -h --help --version'
        else
            _movlark_offer_paths '*.rvf'
        fi
        ;;
    esac
}
complete -F _rvfinfo rvfinfo
