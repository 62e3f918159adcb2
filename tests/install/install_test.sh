#!/bin/sh
# Installs the build into a fresh prefix, checks what lands there, builds a
# project of its own against the installed cabinet library with
# find_package, and runs it and the installed cabtool on a cabinet.
#   install_test.sh BUILD-DIR CONSUMER-SOURCE-DIR
set -eu
build=$1
consumer=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/cabtool share/man/man1/cabtool.1 share/bash-completion/completions/cabtool \
            include/cab/cab_reader.h include/cab/cab_callbacks.h \
            lib/cmake/PellumbraCab/PellumbraCabConfig.cmake; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

cmake -S "$consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null

mkdir "$scratch/in"
printf 'one' >"$scratch/in/a.txt"
printf 'two' >"$scratch/in/b.txt"
(cd "$scratch" && "$prefix/bin/cabtool" create out.cab in)
counted=$("$scratch/consumer/count_members" "$scratch/out.cab")
[ "$counted" = "2 members" ] || { echo "the consumer says: $counted"; exit 1; }
tested=$("$prefix/bin/cabtool" test "$scratch/out.cab")
[ "$tested" = "2 members OK" ] || { echo "the installed cabtool says: $tested"; exit 1; }

# The completion offers the commands.
offered=$(bash -c ". '$prefix/share/bash-completion/completions/cabtool'
  COMP_WORDS=(cabtool ex); COMP_CWORD=1; _cabtool; echo \"\${COMPREPLY[*]}\"")
[ "$offered" = "extract" ] || { echo "completion offers: $offered"; exit 1; }
echo "installed and used"
