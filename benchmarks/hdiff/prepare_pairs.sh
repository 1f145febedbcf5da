#!/usr/bin/env bash
# Prepares the real file pairs of the delta benchmark in a folder that is kept between runs
# (nothing of it is committed):
#   launcher  the project's largest executable, built at two commits of this repository
#   debian    libnode.so.108 of two versions of Debian's libnode108 (fetched with apt-get download)
#   text      the project's sources (without test data) at the same two commits, one tar file each
# Prints one line per pair: name, old file, new file, separated by tabs.
#
# Usage: prepare_pairs.sh <folder> <repository> [old commit] [new commit]
set -euo pipefail

dir=$1
repo=$2
old_commit=${3:-c27f943}
new_commit=${4:-ca36a25}
target=accounts_store_tests
target_path=tests/infrastructure/persistence/accounts/$target
debian_package=libnode108
debian_versions=(18.20.4+dfsg-1~deb12u2 18.20.4+dfsg-1~deb12u3)
debian_file=usr/lib/x86_64-linux-gnu/libnode.so.108

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
log=$dir/prepare.log

build_at() {
  local commit=$1 out=$2
  [ -f "$out" ] && return
  local src=$dir/src-$commit
  rm -rf "$src" && mkdir -p "$src"
  git -C "$repo" archive "$commit" | tar -x -C "$src"
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCHMARKS=OFF >>"$log"
  cmake --build "$src/build" -j 8 --target "$target" >>"$log"
  cp "$src/build/$target_path" "$out"
  rm -rf "$src"
}

sources_at() {
  local commit=$1 out=$2
  [ -f "$out" ] && return
  git -C "$repo" archive --format=tar -o "$out.part" "$commit" -- . ':!tests/data' ':!tests/fuzz/corpus'
  mv "$out.part" "$out"
}

debian_file_of() {
  local version=$1 out=$2
  [ -f "$out" ] && return
  local tmp=$dir/deb-$version
  rm -rf "$tmp" && mkdir -p "$tmp"
  (cd "$tmp" && apt-get download -q "$debian_package=$version" >>"$log" 2>&1)
  dpkg-deb -x "$tmp"/*.deb "$tmp/root"
  cp "$tmp/root/$debian_file" "$out"
  rm -rf "$tmp"
}

build_at "$old_commit" "$dir/launcher-$old_commit"
build_at "$new_commit" "$dir/launcher-$new_commit"
debian_file_of "${debian_versions[0]}" "$dir/debian-${debian_versions[0]}"
debian_file_of "${debian_versions[1]}" "$dir/debian-${debian_versions[1]}"
sources_at "$old_commit" "$dir/text-$old_commit.tar"
sources_at "$new_commit" "$dir/text-$new_commit.tar"

printf 'launcher %s %s..%s\t%s\t%s\n' "$target" "$old_commit" "$new_commit" \
  "$dir/launcher-$old_commit" "$dir/launcher-$new_commit"
printf 'debian %s %s..%s\t%s\t%s\n' "${debian_file##*/}" "${debian_versions[0]}" "${debian_versions[1]}" \
  "$dir/debian-${debian_versions[0]}" "$dir/debian-${debian_versions[1]}"
printf 'text sources %s..%s\t%s\t%s\n' "$old_commit" "$new_commit" \
  "$dir/text-$old_commit.tar" "$dir/text-$new_commit.tar"
