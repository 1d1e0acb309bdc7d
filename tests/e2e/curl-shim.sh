#!/bin/sh
# Stands beside the end-to-end tests as "curl": notes the command line it was given, then hands
# everything, standard input included, to the real curl.
{ printf '%s\n' "--- run"; for arg in "$@"; do printf '%s\n' "$arg"; done; } >> "${DDNS_CURL_ARGS:?}"
exec /usr/bin/curl "$@"
