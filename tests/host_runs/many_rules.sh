#!/usr/bin/env bash
# A million rules of the parent (the most a scenario holds), all but one on a thousand
# other instances, and a hundred notifications of the one that has a rule of its own: a
# notification looks at its own instance's rules alone, and the run ends as it should.
#   many_rules.sh <zarn-host> <components folder> <work folder>
set -euo pipefail
host=$1 components=$2 work=$3
mkdir -p "$work"
file="$work/many_rules.scenario"
{
    echo "module ry_source \${components}/ry_source/ry_source"
    echo "router 1 size 8 8"
    echo "place cam1 ry_source router_id=1 destination_id=2 source_id=1"
    awk 'BEGIN { for (i = 0; i < 999999; ++i) printf "on other%d notify taken=%%1 show\n", i % 1000 }'
    echo "on cam1 notify taken=%1,%2 destination 1 5 answered"
    for i in $(seq 100); do echo "release cam1"; done
    echo "expect name 1 destination 5 answered"
} > "$file"
"$host" --quiet --define "components=$components" "$file"
rm -f "$file"
