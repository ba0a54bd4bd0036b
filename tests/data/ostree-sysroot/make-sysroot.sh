#!/bin/sh
# make-sysroot.sh DIR: a throwaway OSTree sysroot in DIR/sysroot with the OS
# "testos", the branches testos/stable and testos/next, and testos/stable
# deployed once. Prints the deployed commit checksum.
set -eu
# Deployment roots are made immutable otherwise, and the directory could not
# be removed after the test.
export OSTREE_SYSROOT_DEBUG=mutable-deployments
dir=$1
ostree=/usr/bin/ostree
sysroot=$dir/sysroot
repo=$sysroot/ostree/repo
tree=$dir/tree
kver=6.1.0-quillon-test

mkdir -p "$sysroot" "$tree/usr/lib/modules/$kver" "$tree/usr/etc" "$tree/usr/bin"
printf 'kernel\n' > "$tree/usr/lib/modules/$kver/vmlinuz"
printf 'initramfs\n' > "$tree/usr/lib/modules/$kver/initramfs.img"
# The deploy step reads the OS identity from the tree.
printf 'ID=testos\nNAME="Test OS"\nVERSION_ID=1\n' > "$tree/usr/lib/os-release"
cp "$tree/usr/lib/os-release" "$tree/usr/etc/os-release"

"$ostree" admin init-fs "$sysroot" >/dev/null
"$ostree" admin os-init --sysroot "$sysroot" testos >/dev/null
"$ostree" --repo="$repo" commit --branch=testos/stable --tree=dir="$tree" -s stable >/dev/null
printf 'next\n' > "$tree/usr/bin/next"
"$ostree" --repo="$repo" commit --branch=testos/next --tree=dir="$tree" -s next >/dev/null
"$ostree" admin deploy --sysroot "$sysroot" --os testos testos/stable >/dev/null
"$ostree" --repo="$repo" rev-parse testos/stable
