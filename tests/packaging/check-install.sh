#!/usr/bin/env bash
# check-install.sh BUILD_DIR SOURCE_DIR PROBE
#
# Installs the build into a temporary prefix and checks what a package would
# ship: the program folder under lib/chorusdeck with nothing else in it, the
# bin/chorusdeck link, the menu entry, the icons and the software-centre
# description, as the freedesktop validators see them.
set -uo pipefail
build=$1
source=$2
probe=$3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/setup installs it)"; exit 1; }; }
need desktop-file-validate
need appstreamcli
need readelf
need strings

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# --- exactly these files, nothing more --------------------------------------
desktop_files=("$prefix"/share/applications/*.desktop)
[ ${#desktop_files[@]} -eq 1 ] && [ -f "${desktop_files[0]}" ] || { echo "FAIL: want one menu entry: ${desktop_files[*]}"; exit 1; }
id=$(basename "${desktop_files[0]}" .desktop)
expected=$(sort <<EOF
bin/chorusdeck
lib/chorusdeck/chorusdeck
lib/chorusdeck/HAND-M.CUR
lib/chorusdeck/Samples/Bass.mp3
lib/chorusdeck/Samples/Chords.mp3
lib/chorusdeck/Samples/Drums.mp3
lib/chorusdeck/Samples/Melody.mp3
lib/chorusdeck/Splash/Chorusdeck.png
share/applications/$id.desktop
share/metainfo/$id.metainfo.xml
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/doc/chorusdeck/copyright
share/doc/chorusdeck/changelog.gz
share/man/man1/chorusdeck.1.gz
EOF
)
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
if [ "$expected" != "$actual" ]; then
  fail "installed files differ from the package's list:"
  diff <(echo "$expected") <(echo "$actual") | sed -n '/^[<>]/p'
fi

# --- bin/chorusdeck leads into the program folder ---------------------------
link=$prefix/bin/chorusdeck
if [ ! -L "$link" ]; then
  fail "bin/chorusdeck is not a link"
else
  target=$(readlink "$link")
  case $target in
    /*) fail "bin/chorusdeck points to an absolute path ($target); a relocated prefix would break it" ;;
  esac
  [ "$(readlink -f "$link")" = "$(readlink -f "$prefix/lib/chorusdeck/chorusdeck")" ] ||
    fail "bin/chorusdeck leads to $(readlink -f "$link")"
fi
[ -x "$prefix/lib/chorusdeck/chorusdeck" ] || fail "lib/chorusdeck/chorusdeck is not executable"

# A staged install (as the Debian package is made) puts the link in the stage.
if DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/stage.log" 2>&1; then
  [ "$(readlink "$work/stage/usr/bin/chorusdeck")" = "$(readlink "$link")" ] ||
    fail "staged install: bin/chorusdeck is $(readlink "$work/stage/usr/bin/chorusdeck")"
else
  cat "$work/stage.log"
  fail "DESTDIR install"
fi

# --- the program finds its folder through the link --------------------------
# The program reads Samples/, Splash/ and HAND-M.CUR beside its executable;
# started as bin/chorusdeck it must still look in lib/chorusdeck.
mkdir -p "$work/probe/lib/chorusdeck" "$work/probe/bin"
cp "$probe" "$work/probe/lib/chorusdeck/probe"
ln -s ../lib/chorusdeck/probe "$work/probe/bin/probe"
found=$(cd "$work" && QT_QPA_PLATFORM=offscreen PATH="$work/probe/bin:$PATH" probe 2>/dev/null)
[ "$found" = "$work/probe/lib/chorusdeck" ] || fail "started through a link, the program folder is '$found'"

# --- the installed executable stands on its own ------------------------------
exe=$prefix/lib/chorusdeck/chorusdeck
if readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "the installed executable still looks for libraries in the build folder"
fi
if ldd "$exe" | grep -q 'not found'; then
  fail "libraries missing: $(ldd "$exe" | grep 'not found' | tr -s ' \t' ' ')"
fi
# The running program names its menu entry (docks, Wayland, media keys).
# grep reads to the end: with -q it would stop at the match, and strings,
# still writing, would die of SIGPIPE, which pipefail counts as a failure.
strings -el "$exe" | grep -xF "$id" >/dev/null || fail "the program does not announce the desktop id $id"

# --- menu entry ---------------------------------------------------------------
desktop=$prefix/share/applications/$id.desktop
# Errors and warnings fail; hints are suggestions.
out=$(desktop-file-validate "$desktop" 2>&1 | grep -v ': hint: ')
[ -z "$out" ] || fail "desktop-file-validate: $out"
field() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
exec_line=$(field Exec)
program=${exec_line%% *}
[ -e "$prefix/bin/$program" ] || fail "Exec runs '$program', which the installation does not put in bin/"
[ "$(field Icon)" = "$id" ] || fail "Icon is '$(field Icon)', not the installed icon name $id"
for category in AudioVideo Audio Player; do
  case ";$(field Categories)" in *";$category;"*) ;; *) fail "Categories lack $category: $(field Categories)" ;; esac
done
case ";$(field MimeType)" in *";audio/mpeg;"*) ;; *) fail "MimeType does not offer MP3 files" ;; esac
case ";$(field MimeType)" in *";audio/x-mpegurl;"*) ;; *) fail "MimeType does not offer saved lists" ;; esac

# --- icons: each PNG is the size its folder says ------------------------------
png_size() { # width x height from the PNG header
  local b
  b=($(od -An -tu1 -j16 -N8 "$1"))
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || continue # reported with the file list
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { fail "$png is not a PNG"; continue; }
  [ "$(png_size "$png")" = "${size}x${size}" ] || fail "${size}x${size} icon is $(png_size "$png")"
done
svg=$prefix/share/icons/hicolor/scalable/apps/$id.svg
[ -f "$svg" ] && ! grep -q '<svg' "$svg" && fail "the scalable icon is not an SVG"

# --- software-centre description -------------------------------------------
metainfo=$prefix/share/metainfo/$id.metainfo.xml
out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -qF "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $id.desktop"
# The screenshot's stated size is that of the picture kept in the sources.
shot=$source/assets/screenshots/main-window.png
stated=$(sed -n 's/.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)".*/\1x\2/p' "$metainfo")
[ -f "$shot" ] && [ "$stated" = "$(png_size "$shot")" ] ||
  fail "screenshot stated as '$stated', assets/screenshots/main-window.png is $( [ -f "$shot" ] && png_size "$shot")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installation in a temporary prefix: all checks passed ($id)"
