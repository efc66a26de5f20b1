#!/usr/bin/env bash
# Runs the ```sh blocks of a Markdown document as they are written, in order, in a fresh
# home folder, against the SDK installed from a build of this tree to ~/zarn-sdk: a
# document's commands that do not work fail the test. A block that builds this tree
# itself (cmake --workflow) is the install, done here from the build given.
# With --new NAME, the document is the README of a project that the installed zarn-host
# new writes first, and its blocks run in that project's folder.
#   run_sh_blocks.sh <document.md> <build folder>
#   run_sh_blocks.sh --new <name> <build folder>
set -euo pipefail
new=""
document=""
if [ "$1" = "--new" ]; then
    new=$2
    build=$(cd "$3" && pwd)
else
    document=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    build=$(cd "$2" && pwd)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
cmake --install "$build" --prefix "$HOME/zarn-sdk" >/dev/null
cd "$HOME"
if [ -n "$new" ]; then
    "$HOME/zarn-sdk/bin/zarn-host" new "$new" >/dev/null
    cd "$new"
    document=$PWD/README.md
fi
block=0
awk -v out="$work/block" '
    /^ *```sh *$/ { inside = 1; n++; file = out n; printf "" > file; next }
    /^ *```/ && inside { inside = 0; close(file); next }
    inside { sub(/^   /, ""); print >> file }
' "$document"
for file in "$work"/block*; do
    block=$((block + 1))
    if grep -q -- '--workflow' "$file"; then
        echo "docs: block $block builds the tree: the SDK is installed from $build instead"
        continue
    fi
    echo "docs: block $block"
    sed 's/^/  | /' "$file"
    if ! bash -euo pipefail "$file"; then
        echo "docs: block $block of $document failed"
        exit 1
    fi
done
echo "docs: every block of $document ran"
