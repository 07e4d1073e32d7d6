#!/usr/bin/env bash
# The install and the Debian package: the exact files of an install into a temporary prefix,
# the desktop entry, the man pages and their agreement with --help, the icons, the licence and
# the changelog, the hardening of a release build, capctl-read's report module where the
# installed and the packaged capctl-read find it, and a package built here that lintian
# passes, that holds the same files and installs into and removes from a throwaway root.
#
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION WITH_READ(yes|no) HARDENED(yes|no) [REPORT_MODULE]
#
# REPORT_MODULE: the report module's path under the prefix, when the build has one.
set -uo pipefail
build=$1
source=$2
version=$3
with_read=$4
hardened=${5:-no}
report_module=${6:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/capctl-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
# Compares two files; shows the difference when they differ.
same() {
  local what=$1 expected=$2 actual=$3
  if diff -u "$expected" "$actual" >"$work/diff"; then ok "$what"; else fail "$what"; cat "$work/diff"; fi
}

programs=(capctl-commtest capctl-sim)
[ "$with_read" = yes ] && programs+=(capctl-read)

# check_hardening NAME FILE: full RELRO, the stack protector and fortified libc calls.
check_hardening() {
  local name=$1 file=$2 symbols
  readelf -lW "$file" | grep -q GNU_RELRO && readelf -dW "$file" | grep -qE 'FLAGS.*(BIND_NOW|NOW)' &&
    ok "$name: full RELRO" || fail "$name: no full RELRO (GNU_RELRO and BIND_NOW)"
  symbols=$(readelf -sW --dyn-syms "$file")
  grep -q '__stack_chk_fail' <<<"$symbols" && ok "$name: stack protector" || fail "$name: no stack protector"
  grep -qE '__[a-z_]+_chk(@| |$)' <<<"$symbols" && ok "$name: fortified libc calls" || fail "$name: no _FORTIFY_SOURCE calls"
}

# ---- the files an install holds, relative to its prefix ----------------------------------
{
  for p in "${programs[@]}"; do
    echo "bin/$p"
    echo "share/man/man1/$p.1.gz"
  done
  echo share/applications/capctl-commtest.desktop
  echo share/doc/capctl-commtest/99-capctl.rules
  echo share/doc/capctl-commtest/README.md
  echo share/doc/capctl-commtest/changelog.gz
  echo share/doc/capctl-commtest/copyright
  echo share/doc/capctl-commtest/sim/README.md
  echo share/doc/capctl-commtest/usb-latency.md
  echo share/icons/hicolor/256x256/apps/capctl-commtest.png
  echo share/icons/hicolor/48x48/apps/capctl-commtest.png
  echo share/icons/hicolor/scalable/apps/capctl-commtest.svg
  [ -n "$report_module" ] && echo "$report_module"
} | LC_ALL=C sort >"$work/expected"

prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  ok "cmake --install into a temporary prefix"
else
  fail "cmake --install"
  cat "$work/install.log"
fi
(cd "$prefix" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
same "the install holds exactly the expected files" "$work/expected" "$work/installed"

# ---- the programs ------------------------------------------------------------------------
for p in "${programs[@]}"; do
  exe=$prefix/bin/$p
  [ -x "$exe" ] || continue
  file -b "$exe" | grep -q '^ELF .*executable' && ok "$p is an ELF executable" || fail "$p: $(file -b "$exe")"
  # A build folder's run path must not follow the program into the install.
  if readelf -d "$exe" | grep -qE 'RPATH|RUNPATH'; then fail "$p keeps a run path"; else ok "$p has no run path"; fi
  if [ "$hardened" = yes ]; then check_hardening "$p" "$exe"; fi
done

# ---- capctl-read's report module ---------------------------------------------------------
# A shared object that is loaded, never run, and exports its entry point alone.
if [ -n "$report_module" ]; then
  module=$prefix/$report_module
  name=$(basename "$module")
  file -b "$module" | grep -q '^ELF .*shared object' && ok "$name is an ELF shared object" || fail "$name: $(file -b "$module")"
  [ "$(stat -c %a "$module")" = 644 ] && ok "$name is not executable" || fail "$name has mode $(stat -c %a "$module")"
  if readelf -d "$module" | grep -qE 'RPATH|RUNPATH'; then fail "$name keeps a run path"; else ok "$name has no run path"; fi
  exported=$(nm -D --defined-only "$module" | awk '{print $3}')
  [ "$exported" = capctl_read_report_writer ] && ok "$name exports its entry point alone" || fail "$name exports: $exported"
  if [ "$hardened" = yes ]; then check_hardening "$name" "$module"; fi
fi

# A capctl-read that draws the report with the module it finds from its own folder, against
# the simulator of the same folder on a pseudo-terminal. The current folder is the work folder,
# which holds no module.
draws_report() {  # bin folder, what it is
  local bin=$1 what=$2 tty=$work/tty pdf=$work/report.pdf sim status
  rm -f "$pdf"
  "$bin/capctl-sim" --pty "$tty" --frozen >"$work/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -e "$tty" ] && break; sleep 0.1; done
  (cd "$work" && "$bin/capctl-read" --port "$tty" report --out "$pdf") >"$work/report.log" 2>&1
  status=$?
  kill "$sim"
  wait "$sim" 2>/dev/null
  if [ "$status" = 0 ] && [ "$(head -c 5 "$pdf" 2>/dev/null)" = "%PDF-" ]; then
    ok "$what capctl-read draws a report"
  else
    fail "$what capctl-read draws no report (status $status)"
    cat "$work/report.log" "$work/sim.log"
  fi
}
[ -n "$report_module" ] && draws_report "$prefix/bin" "the installed"

actual=$("$prefix/bin/capctl-commtest" --version 2>&1)
[ "$actual" = "capctl-commtest $version" ] && ok "installed --version" || fail "installed --version: $actual"

# ---- the desktop entry -------------------------------------------------------------------
entry=$prefix/share/applications/capctl-commtest.desktop
if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
  ok "desktop-file-validate accepts the entry"
else
  fail "desktop-file-validate: $out"
fi
field() { sed -n "s/^$1=//p" "$2" | head -1; }
[ "$(field Name "$entry")" = "TOLVEK21路控制器通讯测试软件" ] && ok "entry Name" || fail "entry Name: $(field Name "$entry")"
generic=$(field GenericName "$entry")
printf '%s' "$generic" | LC_ALL=C grep -qx '[ -~]*[A-Za-z][ -~]*' && ok "entry GenericName in English: $generic" ||
  fail "entry GenericName: $generic"
categories=$(field Categories "$entry")
[[ ";$categories" == *";Development;"* && ";$categories" == *";Electronics;"* ]] && ok "entry Categories" ||
  fail "entry Categories: $categories"
[ -x "$prefix/bin/$(field Exec "$entry" | cut -d' ' -f1)" ] && ok "entry Exec names an installed program" ||
  fail "entry Exec: $(field Exec "$entry")"
[ -e "$prefix/share/icons/hicolor/scalable/apps/$(field Icon "$entry").svg" ] && ok "entry Icon names the installed icon" ||
  fail "entry Icon: $(field Icon "$entry")"

# ---- the icons ---------------------------------------------------------------------------
for size in 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/capctl-commtest.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," && ok "$size px icon" || fail "$size px icon: $(file -b "$png")"
done
file -b "$prefix/share/icons/hicolor/scalable/apps/capctl-commtest.svg" | grep -q SVG && ok "scalable icon is SVG" ||
  fail "scalable icon: $(file -b "$prefix/share/icons/hicolor/scalable/apps/capctl-commtest.svg")"

# ---- the man pages -----------------------------------------------------------------------
# The long options a text names; a rendered page may spell the hyphen as a minus sign.
long_options() { sed 's/−/-/g' | grep -oE -- '--[a-z][a-z0-9-]*' | LC_ALL=C sort -u; }
# The options a help describes: those that begin a line of it.
help_items() { grep -oE -- '^ {1,6}--[a-z][a-z0-9-]*' | tr -d ' ' | LC_ALL=C sort -u; }
# The options a page describes: the tags of its .TP paragraphs, read from its source.
page_items() {
  awk 'previous ~ /^\.TP/ { print } { previous = $0 }' | sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z0-9-]*' |
    LC_ALL=C sort -u
}
for p in "${programs[@]}"; do
  page=$prefix/share/man/man1/$p.1.gz
  [ -e "$page" ] || continue
  if out=$(zcat "$page" | groff -k -ww -man -Tutf8 -z 2>&1) && [ -z "$out" ]; then
    ok "groff -ww renders $p.1 without a warning"
  else
    fail "groff -ww on $p.1: $out"
  fi
  if MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/$p.txt" 2>"$work/$p.err" && [ ! -s "$work/$p.err" ]; then
    ok "man -l renders $p.1 without a warning"
  else
    fail "man -l on $p.1: $(cat "$work/$p.err")"
  fi
  grep -q "^NAME" "$work/$p.txt" && grep -A1 "^NAME" "$work/$p.txt" | grep -q "$p" && ok "$p.1 names $p" ||
    fail "$p.1 has no NAME line for $p"
  "$prefix/bin/$p" --help 2>&1 | long_options >"$work/$p.help-options"
  long_options <"$work/$p.txt" >"$work/$p.page-options"
  [ -s "$work/$p.help-options" ] || fail "$p --help names no option"
  same "$p.1 and $p --help name the same options" "$work/$p.help-options" "$work/$p.page-options"
  "$prefix/bin/$p" --help 2>&1 | help_items >"$work/$p.help-items"
  zcat "$page" | page_items >"$work/$p.page-items"
  [ -s "$work/$p.help-items" ] || fail "$p --help describes no option"
  same "$p.1 describes each option that $p --help describes" "$work/$p.help-items" "$work/$p.page-items"
done

# ---- the licence and the changelog -------------------------------------------------------
doc=$prefix/share/doc/capctl-commtest
same "LICENSE is the GPL version 3" /usr/share/common-licenses/GPL-3 "$source/LICENSE"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -qx 'License: GPL-3+' "$doc/copyright" && ok "copyright in the machine-readable format, GPL-3+" ||
  fail "copyright: $(head -1 "$doc/copyright")"
top=$(zcat "$doc/changelog.gz" | head -1)
[[ "$top" == "capctl-commtest ($version) "* ]] && ok "the changelog's newest entry is $version" ||
  fail "changelog's newest entry: $top"

# ---- the Debian package ------------------------------------------------------------------
if (cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1; then
  ok "cpack -G DEB in the build folder"
else
  fail "cpack -G DEB"
  cat "$work/cpack.log"
fi
debs=("$work"/deb/capctl-commtest_"$version"_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "one package capctl-commtest_${version}_*.deb; found: $(ls "$work/deb")"
else
  deb=${debs[0]}
  ok "package $(basename "$deb")"
  control() { dpkg-deb -f "$deb" "$1"; }
  [ "$(control Package)" = capctl-commtest ] && ok "Package field" || fail "Package: $(control Package)"
  [ "$(control Version)" = "$version" ] && ok "Version field is the project's" || fail "Version: $(control Version)"
  [[ "$(control Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && ok "Maintainer field: $(control Maintainer)" ||
    fail "Maintainer: $(control Maintainer)"
  depends=$(control Depends)
  for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
    [[ ", $depends," == *", $lib ("* ]] && ok "Depends on $lib, from the libraries linked" || fail "Depends lacks $lib: $depends"
  done

  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/packaged"
  same "the package holds the install's files under /usr" "$work/expected" "$work/packaged"

  dpkg-deb -x "$deb" "$work/x"
  for p in "${programs[@]}"; do
    file -b "$work/x/usr/bin/$p" | grep -q 'stripped' && ! file -b "$work/x/usr/bin/$p" | grep -q 'not stripped' &&
      ok "packaged $p is stripped" || fail "packaged $p: $(file -b "$work/x/usr/bin/$p")"
  done
  if out=$(desktop-file-validate "$work/x/usr/share/applications/capctl-commtest.desktop" 2>&1) && [ -z "$out" ]; then
    ok "the packaged entry validates"
  else
    fail "the packaged entry: $out"
  fi
  [ "$("$work/x/usr/bin/capctl-commtest" --version)" = "capctl-commtest $version" ] && ok "packaged --version" ||
    fail "packaged --version"
  [ -n "$report_module" ] && draws_report "$work/x/usr/bin" "the packaged"

  # No error from Debian's own package checker; warnings and notes are shown, not failed.
  if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
    if grep -q '^E: ' "$work/lintian.log"; then
      fail "lintian reports errors"
      grep '^[EW]: ' "$work/lintian.log"
    else
      ok "lintian reports no error"
      grep '^[WI]: ' "$work/lintian.log"
    fi
  else
    fail "lintian is not installed (apt-get install lintian)"
  fi

  # Install into a root of its own with an empty package database, then remove and purge:
  # nothing of the package may stay behind.
  root=$work/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
  dpkg_root() { dpkg --root="$root" --log=/dev/null --force-not-root --force-depends "$@"; }
  if dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1; then ok "dpkg --root installs the package"; else fail "dpkg -i"; cat "$work/dpkg.log"; fi
  [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' capctl-commtest 2>/dev/null)" = "install ok installed" ] &&
    ok "installed in the throwaway root" || fail "not installed in the throwaway root"
  (cd "$root/usr" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/rooted"
  same "the throwaway root holds the package's files" "$work/expected" "$work/rooted"
  if dpkg_root -P capctl-commtest >"$work/dpkg.log" 2>&1; then ok "dpkg --root purges the package"; else fail "dpkg -P"; cat "$work/dpkg.log"; fi
  left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
  [ -z "$left" ] && ok "nothing stays behind after the purge" || fail "left behind: $left"

  # Against this machine's own package database: every dependency can be met.
  if command -v apt-get >/dev/null; then
    if apt-get -s -o Debug::NoLocking=1 install "$deb" >"$work/apt.log" 2>&1 && grep -q '^Inst capctl-commtest ' "$work/apt.log"; then
      ok "apt-get would install the package here"
    else
      fail "apt-get -s install"
      cat "$work/apt.log"
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all install checks passed"
