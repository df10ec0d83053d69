#!/usr/bin/env bash
# The Windows service under Wine's service manager: `service install` registers and starts it,
# it indexes drive C (the prefix's raw device c:: points at a small NTFS image), curl from Linux
# searches it on 127.0.0.1:8123, `sc stop` stops it, `service uninstall` removes it.
#   tests/integration/wine_service.sh build/win64/nimbalo.exe WORK_DIR
# Slow (a Wine prefix of its own, created once under WORK_DIR); run by scripts/stages/58-service-wine.sh.
# Port 8123 must be free.
set -uo pipefail
exe=$(realpath "$1")
work=$(realpath -m "$2")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work"
fails=0
ok() { echo "  ok   $1"; }
bad() { echo "  FAIL $1"; fails=$((fails + 1)); }
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1; wineserver -w; fi

# Drive C's raw device: an image with a few files.
img=$work/c.img
rm -f "$img"; truncate -s 32M "$img"; mkntfs -F -q -Q "$img" >/dev/null 2>&1
mkdir -p "$work/mnt" "$work/tree/Tools"; touch "$work/tree/Tools/notepad.exe" "$work/tree/readme note.txt"
ntfs-3g "$img" "$work/mnt" && cp -a "$work/tree/." "$work/mnt/" && umount "$work/mnt"
ln -sfn "$img" "$WINEPREFIX/dosdevices/c::"

wine "$exe" service run >"$work/run.out" 2>&1; rc=$?
[ $rc = 1 ] && grep -q "^error: " "$work/run.out" && ok "service run outside the service manager fails: $(cat "$work/run.out" | tr -d '\r')" ||
  bad "service run from a console: status $rc, output [$(head -c 400 "$work/run.out" | tr -d '\r')]"

wine "$exe" service install >"$work/install.out" 2>&1; rc=$?
[ $rc = 0 ] && ok "service install (status 0)" || bad "service install: $rc $(cat "$work/install.out")"
wine sc query Nimbalo >"$work/query.out" 2>&1
grep -q "Nimbalo" "$work/query.out" && ok "registered with Wine's service manager" || bad "not registered: $(cat "$work/query.out")"
[ -f "$WINEPREFIX/drive_c/Program Files/Nimbalo/nimbalo.exe" ] && ok "copied to Program Files" || bad "no installed copy"

up=0
for i in $(seq 150); do
  if [ "$(curl -s --max-time 1 http://127.0.0.1:8123/health)" = ok ]; then up=1; break; fi
  sleep 0.2
done
[ $up = 1 ] && ok "service answers on 127.0.0.1:8123" || bad "service did not come up"
r=$(curl -s "http://127.0.0.1:8123/search?q=notepad")
echo "    search: $r"
echo "$r" | grep -q 'C:\\\\Tools\\\\notepad.exe' && ok "search from Linux finds C:\\Tools\\notepad.exe" || bad "search result"
echo "    status: $(curl -s http://127.0.0.1:8123/status)  progress: $(curl -s http://127.0.0.1:8123/progress)"
[ "$(curl -s -H 'Origin: http://evil.example' http://127.0.0.1:8123/reindex)" = "Nimbalo service" ] && ok "browser-marked request refused" || bad "Origin request answered"
# Wine keeps no security descriptor on the folder and reports its owner as the Wine user, so the
# service's owner check (SYSTEM or Administrators only) refuses to persist there: expected here.
if [ -f "$WINEPREFIX/drive_c/ProgramData/Nimbalo/index.bin" ]; then echo "    note: index.bin saved"; else
  echo "    note: index.bin not saved (Wine reports the data folder as owned by the Wine user)"; fi

t0=$(date +%s.%N)
wine sc stop Nimbalo >/dev/null 2>&1
down=0
for i in $(seq 50); do
  if ! curl -s --max-time 1 http://127.0.0.1:8123/health >/dev/null; then down=1; break; fi
  sleep 0.05
done
t=$(echo "$(date +%s.%N) - $t0" | bc)
[ $down = 1 ] && ok "sc stop: listener gone after ${t}s (including sc.exe start-up)" || bad "still answering after sc stop"
# The service reports stopped once it has saved and let go of its threads; on a loaded machine
# that can take longer than the listener's close, so wait for it (up to 15 s) before uninstalling.
stopped=0
for i in $(seq 30); do
  if wine sc query Nimbalo 2>&1 | grep -q "STOPPED"; then stopped=1; break; fi
  sleep 0.5
done
[ $stopped = 1 ] && ok "service manager reports the service stopped" || bad "service not stopped 15 s after sc stop"
wine sc query Nimbalo 2>&1 | tr -d '\r' | grep -E "STATE|EXIT_CODE" | sed 's/^/    /'

wine "$exe" service uninstall >"$work/uninstall.out" 2>&1; rc=$?
[ $rc = 0 ] && ok "service uninstall (status 0)" || bad "service uninstall: $rc"
wine sc query Nimbalo >"$work/query2.out" 2>&1
grep -q "RUNNING\|STOPPED" "$work/query2.out" && bad "still registered" || ok "registration removed"
wine "$exe" service uninstall >/dev/null 2>&1 && ok "uninstall without a service succeeds" || bad "second uninstall"

# install without rights: drive C is not NTFS here, so the raw open fails; the command either
# installs (Wine's token counts as elevated) or takes the "runas" path once. Never a chain.
head -c 1M /dev/zero >"$work/notntfs.img"
ln -sfn "$work/notntfs.img" "$WINEPREFIX/dosdevices/c::"
timeout 60 wine "$exe" install >"$work/install2.out" 2>&1; rc=$?
echo "    install without raw access: status $rc, output: $(tr -d '\r' <"$work/install2.out")"
sleep 3
n=$(pgrep -fc 'nimbalo.exe install' || true)
[ "${n:-0}" -le 1 ] && ok "no chain of elevated copies ($n running)" || bad "$n install copies running"
wine "$exe" service uninstall >/dev/null 2>&1

wineserver -k
echo "wine_service: $fails failure(s)"
exit $((fails > 0))
