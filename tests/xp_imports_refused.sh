#!/bin/sh
# xp_imports_refused.sh <check-imports> <list> <folder>: the check refuses
# the folder's image, whose import Windows XP lacks, and names the import.
out=$(python3 "$1" --allow "$2" "$3" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 1 ] && printf '%s\n' "$out" | grep -q 'InitializeSRWLock, not on the list'
