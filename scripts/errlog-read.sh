#!/usr/bin/env bash
# Prints an error log of chatBatTallyroom in plain text: the result line as
# it stands, then every diagnostic line deciphered.
#
#   bash scripts/errlog-read.sh <pass phrase file> <error log>
#
# The pass phrase file holds the configuration's "errlogpass" (its first line
# is read, without its line end, CR LF or LF), so the pass phrase stays off
# the command line. A line that does not decipher into a diagnostic (a wrong
# pass phrase, a damaged line) is printed as "? <line>" and the script ends
# with 1. A pass phrase file or an error log that cannot be read, or no room
# for the temporary files, ends it with 2 and a message on stderr, before
# anything is printed. Every control character that a line holds is printed
# as \xNN (see show below), so that a log cannot drive the terminal.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <pass phrase file> <error log>" >&2; exit 2; }
pass=$1 log=$2

export LC_ALL=C                         # bytes, whatever the log holds
[ -f "$pass" ] && [ -r "$pass" ] || { echo "cannot read the pass phrase file $pass" >&2; exit 2; }
[ -f "$log" ] && [ -r "$log" ] || { echo "cannot read the error log $log" >&2; exit 2; }
IFS= read -r phrase < "$pass"; phrase=${phrase%$'\r'}   # the first line, without its CR LF
out="" err="" status=0
trap 'rm -f ${out:+"$out"} ${err:+"$err"}' EXIT
out=$(mktemp) && err=$(mktemp) || { echo "cannot make a temporary file in ${TMPDIR:-/tmp}" >&2; exit 2; }
# Shows each control character as \xNN: C0 but TAB (a LF ends the line), DEL,
# and C1 as a byte of its own or in UTF-8 (C2 80-9F); other UTF-8 stays.
show() {
  perl -pe 's{(\xc2[\x80-\x9f]|[\x00-\x08\x0b-\x1f\x7f])|([\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3})|[\x80-\x9f]}{defined $2 ? $2 : join "", map { sprintf "\\x%02x", ord } split //, $&}ge'
}
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%$'\r'}                    # the CR of the line end
  if [[ $line =~ ^[0-9/]{10}\ [0-9:.]{12}\ (.*)$ ]]; then
    line=${BASH_REMATCH[1]}             # the time stamp of a write
  fi
  line=${line%$'\r'}                    # the result line's own CR
  [ -n "$line" ] || continue
  case $line in
    ERROR\[*) printf '%s\n' "$line" | show; continue ;;   # the result line: plain text
  esac
  while [ $(( ${#line} % 4 )) -ne 0 ]; do line="$line="; done   # Base64 padding
  # A wrong pass phrase passes openssl's padding check for about one line in
  # 256 and gives bytes that are no diagnostic: every diagnostic begins with
  # "[" and holds no control character but tab, CR and LF.
  if printf '%s' "$line" |
     openssl enc -d -aes-128-cbc -md md5 -nosalt -a -A -pass fd:3 -out "$out" 2>"$err" 3< <(printf '%s\n' "$phrase") &&
     [ "$(tr -d '\t\r\n\040-\176\200-\377' < "$out" | wc -c)" -eq 0 ] &&
     [ "$(head -c 1 "$out")" = "[" ]; then
    show < "$out"; echo
    # openssl warns of the old key derivation on every line; the log's
    # format needs that derivation, so only other messages are shown.
    grep -v -e 'deprecated key derivation used' -e 'Using -iter or -pbkdf2' "$err" >&2
  else
    printf '? %s\n' "$line" | show
    status=1
  fi
done < "$log"
exit $status
