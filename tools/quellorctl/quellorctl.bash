# bash completion for quellorctl: commands, options and queue names, asked of
# the program itself (quellorctl __complete), so they are always its own.
_quellorctl()
{
    local IFS=$'\n'
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)" -- "$cur"))
}
complete -F _quellorctl quellorctl
