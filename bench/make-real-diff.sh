#!/bin/sh
# Makes the real diff the review benchmark reads: two releases of one large
# npm package, fetched with `npm pack` (which checks each tarball against the
# registry's integrity), unpacked and compared with `git diff --no-index`.
# Writes OUTDIR/three.diff and OUTDIR/three.numstat (git's own per-file
# counts, which the benchmark checks its counts against) and prints the
# diff's size and SHA-256, so a figure can name its input.
#
#   bench/make-real-diff.sh build-release/bench/real-diff
set -eu

out=${1:?usage: make-real-diff.sh OUTDIR}
package=three
old=0.155.0
new=0.161.0

mkdir -p "$out"
cd "$out"
for version in "$old" "$new"; do
    if [ ! -d "$version/package" ]; then
        npm pack --silent "$package@$version" >/dev/null
        rm -rf "$version"
        mkdir "$version"
        tar -xzf "$package-$version.tgz" -C "$version"
    fi
done

# Only git's built-in settings: no user or system configuration.
run_git() {
    status=0
    HOME=$PWD GIT_CONFIG_NOSYSTEM=1 git -c core.quotePath=true -c diff.noprefix=false \
        -c diff.mnemonicPrefix=false diff --no-index --no-color --no-ext-diff -M "$@" \
        "$old/package" "$new/package" || status=$?
    # 1 means the trees differ, which they do.
    [ "$status" -eq 1 ]
}
run_git >"$package.diff"
run_git --numstat >"$package.numstat"

bytes=$(wc -c <"$package.diff")
lines=$(wc -l <"$package.diff")
files=$(wc -l <"$package.numstat")
sum=$(sha256sum "$package.diff" | cut -d' ' -f1)
echo "$out/$package.diff: $package $old to $new, $bytes bytes, $lines lines, $files files, sha256 $sum"
