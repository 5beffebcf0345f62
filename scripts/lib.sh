# Shared by the scripts: paths, building, the wine prefix and the sound server.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BRINDLE_BUILD_DIR:-$ROOT/build}"
WINE64=/usr/lib/wine/wine64
JOBS="${JOBS:-$(nproc)}"

# brindle_build <flavour>: configure once, then build with ninja.
brindle_build() {
  local flavour=$1 dir="$BUILD/$1" args=()
  case "$flavour" in
    win32) args=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-win32.cmake") ;;
    win64) args=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-win64.cmake") ;;
    native) args=() ;;
  esac
  # Configure every time: a deliverable folder that appeared since the last
  # run is only picked up by a fresh configure (cheap once the cache exists).
  cmake -S "$ROOT" -B "$dir" -G Ninja "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# brindle_wineprefix <dir>: make a wine prefix once, before any test uses it.
brindle_wineprefix() {
  local prefix=$1
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    WINEPREFIX="$prefix" "$WINE64" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  fi
  # Wine draws the title-bar buttons with its symbol font Marlett, but does
  # not load the copy that fonts-wine installs: without it in the prefix the
  # buttons show as the letters "0 1 r".
  local fonts="$prefix/drive_c/windows/Fonts"
  if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
  fi
  brindle_wine_cjk_fonts "$prefix"
  # Xvfb has no window manager: wine's windows are then unmanaged, so that
  # wine does not wait two seconds for a manager each time one is hidden.
  if ! grep -q '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
    WINEPREFIX="$prefix" "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  fi
  # A window program that crashes ends at once, with its exit status and
  # wine's line on the crash: wine's crash dialog would wait for a click that
  # no test gives, and the test would hang until its time-out.
  if ! grep -q '"ShowCrashDialog"=dword:00000000' "$prefix/user.reg" 2>/dev/null; then
    WINEPREFIX="$prefix" "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  fi
}

# brindle_wine_cjk_fonts <prefix>: the forms are laid out for the Japanese
# and Korean system fonts; wine draws their names with substitutes of larger
# metrics, which cut rows and labels. IPA's fonts keep the metrics of the
# Japanese ones and Baekmuk's those of the Korean ones: wine's font
# replacements map the names to them (written once, from a UTF-16 .reg file,
# since the names are not ASCII).
# The Latin system font the forms name, "MS Sans Serif", is refused by wine
# in these locales (it takes only a face with the locale's character set,
# which no Latin font has) and became a wide fixed-pitch CJK face, so that
# labels ran into each other: IPA's proportional Gothic, with the metrics of
# the Japanese system's proportional UI font, stands in for it.
brindle_wine_cjk_fonts() {
  local prefix=$1
  grep -q '"MS Sans Serif"="IPAPGothic"' "$prefix/user.reg" 2>/dev/null && return 0
  fc-list -q IPAPGothic && fc-list -q 'Baekmuk Gulim' || return 0
  local reg="$prefix/cjk-fonts.reg"
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    local pair
    for pair in 'ＭＳ Ｐゴシック=IPAPGothic' 'MS PGothic=IPAPGothic' 'MS UI Gothic=IPAPGothic' \
                'ＭＳ ゴシック=IPAGothic' 'MS Gothic=IPAGothic' \
                '굴림=Baekmuk Gulim' 'Gulim=Baekmuk Gulim' '굴림체=Baekmuk Gulim' 'GulimChe=Baekmuk Gulim' \
                '돋움=Baekmuk Dotum' 'Dotum=Baekmuk Dotum' 'MS Sans Serif=IPAPGothic'; do
      printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}"
    done
  } | iconv -f UTF-8 -t UTF-16 >"$reg"
  WINEPREFIX="$prefix" "$WINE64" regedit /S "$reg" >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w 2>/dev/null || true
}

# brindle_wine_services <prefix> [seconds]: starts the prefix's server, kept
# running until `wineserver -k` (or that many seconds after its last program
# ends, when given), and its background services and desktop with no
# output inherited. Whichever program starts them first otherwise lends them
# its output pipe, and ctest then waits for that test until wine is idle.
# Run it on the display the tests use.
#
# A keeper stays on the desktop for as long as the calling shell runs. Wine
# closes a desktop one second after its last program ends, and its explorer
# with it: every test's program then started a new explorer, and one started
# while the last was closing, on a loaded machine, could find no display
# driver and make no window at all. The keeper joins first, so the desktop,
# and the explorer the services start, last until the shell ends.
brindle_wine_services() {
  local prefix=$1 up="$1/desktop-keeper.txt" _
  # A server already up (a program of the prefix still running, or one
  # that just ended and lingers) is joined as it is.
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -p"${2:-}" 2>/dev/null || true
  rm -f "$up"
  exec {BRINDLE_DESKTOP_KEEPER}> >(WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" \
    exec "$WINE64" cmd /c "echo up&pause" >"$up" 2>/dev/null)
  for _ in $(seq 600); do
    grep -q up "$up" 2>/dev/null && break
    sleep 0.1
  done
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" \
    "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# brindle_sound: a PulseAudio server with a null sink, so that wave devices
# exist under wine, play in real time and can be captured from its monitor.
brindle_sound() {
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/brindle-runtime-$(id -u)}"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # The server keeps a log of what it does, underruns among them: a sound
  # test forgives a gap in a capture only where the server says it ran dry.
  local log="$XDG_RUNTIME_DIR/pulse-daemon/pulse.log"
  if pactl info >/dev/null 2>&1; then
    [ -f "$log" ] && return 0
    # A server started without its log: started again with it.
    pulseaudio -k >/dev/null 2>&1 || true
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 || break; sleep 0.1; done
  fi
  # The null sink keeps 44.1 kHz: with the default alternate rate of 48 kHz
  # an 8 kHz stream switches it, and a later 44.1 kHz capture is resampled
  # twice and no longer byte for byte what was played. Without rewinds: a
  # stream that joins makes the sink render again what its monitor already
  # gave out, and the capture loses a stretch of sound.
  mkdir -p "$XDG_RUNTIME_DIR/pulse-daemon"
  echo "alternate-sample-rate = 44100" >"$XDG_RUNTIME_DIR/pulse-daemon/daemon.conf"
  rm -f "$log"
  PULSE_CONFIG_PATH="$XDG_RUNTIME_DIR/pulse-daemon" \
  pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    --log-target="file:$log" --log-level=debug \
    -n --load="module-null-sink sink_name=brindle_null norewinds=1" \
    --load="module-native-protocol-unix" --load="module-always-sink" \
    >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink brindle_null >/dev/null 2>&1 || true
  else
    # No sound server: an ALSA null device still gives wine its wave devices.
    echo "sound: PulseAudio did not start; using an ALSA null device" >&2
    if [ ! -f "$HOME/.asoundrc" ]; then
      printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
    fi
  fi
}

# brindle_run_for <seconds> <screenshot file or ""> <command...>: runs a
# program for a quick look (scripts/run --seconds): ends it when the seconds
# are up, after a screenshot of the screen when one is asked for, unless it
# ended by itself before. Returns the program's own status when it ended
# before the time was up (through wine-run, 70 for a crash: never 0 for
# one); 0 when it ran until it was ended here, unless it then crashed.
brindle_run_for() {
  local seconds=$1 shot=$2 pid timer first status=0
  shift 2
  "$@" &
  pid=$!
  sleep "$seconds" &
  timer=$!
  wait -n -p first "$pid" "$timer" || status=$?
  if [ "$first" = "$pid" ]; then
    kill "$timer" 2>/dev/null || true
    wait "$timer" 2>/dev/null || true
    echo "run: $(basename "$1") ended before its $seconds s were up (status $status)" >&2
    return "$status"
  fi
  if [ -n "$shot" ]; then
    import -window root "$shot" && echo "run: screenshot in $shot"
  fi
  kill "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  # Ended here: the stop's own status is no fault, a crash on the way out is.
  [ "$status" -eq 70 ] && return 70
  return 0
}
