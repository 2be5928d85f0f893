# bash completion for halvic-cli                               -*- shell-script -*-
# Options, the encodings' other names after -f and -t (any letter case typed is taken, as
# the program takes them), directories for the paths of --dir and --tree, files otherwise (the
# output of -o among them).

_halvic_cli_encodings='windows-1250 cp1250 x-cp1250 ms-ee iso-8859-2 iso8859-2 iso_8859-2
iso_8859-2:1987 latin2 l2 csisolatin2 iso-ir-101 cp852 ibm852 852 cspcp852 mac-ce
maccentraleurope mac-centraleurope x-mac-ce x-mac-centraleurope cp10029 kamenicky kamenický
keybcs2 cp895 kam utf-8 utf8'
_halvic_cli_ascii='ascii us-ascii ansi_x3.4-1968 iso646-us us csascii'

_halvic_cli_options='-f --from -t --to -o --output --dir --tree --bom --replace --letters-only
--eol --names --repair --detect --brief -k --keep-going --preserve --in-place -q --quiet -l --list -h --help --version'

_halvic_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local option= value= prefix= names=
    COMPREPLY=()

    # An option's value: "--from=x" comes as "--from" "=" "x" where "=" breaks words, as one
    # word where it does not; "-fx" is one word.
    if [[ $cur == = ]]; then
        option=$prev
    elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
        value=$cur
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        prefix=$option=
        value=${cur#*=}
    elif [[ $cur == -[ft]?* ]]; then
        option=${cur:0:2}
        prefix=$option
        value=${cur:2}
    elif [[ $prev == -f || $prev == --from || $prev == -t || $prev == --to || $prev == --eol ]]; then
        option=$prev
        value=$cur
    fi
    case $option in
        -f | --from) names="$_halvic_cli_encodings auto" ;;
        -t | --to) names="$_halvic_cli_encodings $_halvic_cli_ascii" ;;
        --eol) names='lf crlf cr' ;;
        --replace | --in-place) return 0 ;;
    esac
    if [[ $names ]]; then
        mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$names" -- "${value,,}")
        return 0
    fi

    if [[ $cur == -?* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_halvic_cli_options" -- "$cur")
        return 0
    fi

    # Both paths of --dir and --tree are directories; the input may get a pattern after it.
    local i directories=
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == --dir || ${COMP_WORDS[i]} == --tree ]] && directories=1
    done
    compopt -o filenames 2>/dev/null
    if [[ $directories ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}
complete -F _halvic_cli halvic-cli
