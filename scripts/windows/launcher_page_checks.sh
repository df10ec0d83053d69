# The launcher's pages under Wine with a real service (sourced by scripts/stages/30-windows.sh after
# launcher_checks.sh, whose helpers it uses; same variables). A small NTFS volume made from a tree
# that is also copied to the prefix's C:, so the rows the service returns exist on disk with their
# sizes and dates (and one, only on the volume, shows "Missing"); the native service serves it on
# 127.0.0.1:8123. Then, on the panel:
#   Search: typing a query shows its rows (by name); Down + Ctrl+C puts the second row's path on the
#   clipboard (read back from X with xclip); a click on the Size head sorts largest first.
#   Settings: the tray menu's "MCP settings…" opens it; the MCP switch writes settings.json off
#   and on again; "Test MCP" ends with the handshake line in the activity log.
# Screenshots stay in $logs (pages-*.png).

pages_tree() {  # pages_tree DIR: the tree both the volume and the prefix's C: hold
  local d="$1/Nimbalo Demo/Reports"
  mkdir -p "$d/report-drafts" "$1/Nimbalo Demo/Pictures"
  head -c 1000 /dev/zero | tr '\0' 'a' >"$d/report-notes.txt"
  head -c 1536 /dev/zero | tr '\0' 'b' >"$d/quarterly-report-2026.xlsx"
  truncate -s 150M "$d/annual-report.pdf"
  head -c 307200 /dev/zero | tr '\0' 'c' >"$1/Nimbalo Demo/Pictures/report-cover.png"
  touch -d '2026-03-14 09:26:00' "$d/report-notes.txt" "$d/annual-report.pdf"
  touch -d '2026-11-02 17:45:00' "$d/quarterly-report-2026.xlsx" "$1/Nimbalo Demo/Pictures/report-cover.png"
}

# Keys for the panel: the pointer over it, the X focus left where the panel's show put it. Moving
# the focus (to the root window, say) would take the activation from the panel, which then hides.
panel_keys() {
  xdotool mousemove "$pcx" "$pcy"
  xdotool "$@"
}

check_launcher_pages() {
  local service_pid launcher_pid ox oy pcx pcy hits clip data settings stage image i
  local installed="$WINEPREFIX/drive_c/Program Files/Nimbalo/nimbalo.exe"
  local users=("$WINEPREFIX"/drive_c/users/*/AppData/Local)
  data=${users[0]}/Nimbalo settings=$data/settings.json
  if (exec 3<>/dev/tcp/127.0.0.1/8123) 2>/dev/null; then
    flunk "launcher pages: port 8123 is taken; they need their own service"
    return
  fi
  stage=$logs/pages-tree image=$logs/pages.img
  rm -rf "$stage" "$WINEPREFIX/drive_c/Nimbalo Demo"
  mkdir -p "$stage"
  pages_tree "$stage"
  head -c 10 /dev/zero >"$stage/Nimbalo Demo/Reports/report-deleted.txt"
  if ! bash tools/mkimage.sh --size $((256 << 20)) "$image" "$stage" >"$logs/pages-mkimage.log" 2>&1; then
    flunk "launcher pages: no volume ($(tail -2 "$logs/pages-mkimage.log" | tr '\n' '|'))"
    return
  fi
  pages_tree "$WINEPREFIX/drive_c"
  mkdir -p "$logs/pages-programdata"
  NIMBALO_VOLUME_C=$image ProgramData=$logs/pages-programdata "$native" service run >"$logs/pages-service.log" 2>&1 &
  service_pid=$!
  for ((i = 0; i < 300; i++)); do
    (exec 3<>/dev/tcp/127.0.0.1/8123) 2>/dev/null && break
    sleep 0.1
  done
  cp "$exe" "$installed"
  rm -f "$WINEPREFIX"/drive_c/users/*/Temp/nimbalo.log "$settings"
  export NIMBALO_TEST_ONLY_TRUST_ANY_LISTENER=1
  NIMBALO_DEBUG=1 wine "$installed" >"$logs/pages-launcher.out" 2>&1 &
  launcher_pid=$!
  if ! launcher_wait "$(marker shown)" 60 1; then
    flunk "launcher pages: no panel ($(launcher_log | tail -3 | tr '\n' '|'))"
    kill "$launcher_pid" "$service_pid" 2>/dev/null
    unset NIMBALO_TEST_ONLY_TRUST_ANY_LISTENER
    return
  fi
  ox=$(marker_field shown x) oy=$(marker_field shown y)
  pcx=$((ox + 400)) pcy=$((oy + 300))
  sleep 1

  # Search: the query, its rows, the clipboard, the Size head.
  panel_keys type --delay 60 report
  if launcher_wait '\] marker: results id=[0-9]+ hits=[1-9]' 10 1; then
    hits=$(launcher_log | grep -oE '\] marker: results id=[0-9]+ hits=[0-9]+' | tail -1 | sed 's/.*hits=//')
    sleep 0.5
    import -window root "$logs/pages-search.png"
    pass "typing \"report\" shows its $hits rows (pages-search.png)"
  else
    flunk "search: no result ($(launcher_log | grep -E 'search' | tail -3 | tr '\n' '|'))"
  fi
  panel_keys key Down ctrl+c
  sleep 1
  clip=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true)
  [ "$clip" = 'C:\Nimbalo Demo\Reports\quarterly-report-2026.xlsx' ] && pass "Down, Ctrl+C copies the second row's path: $clip" ||
    flunk "Ctrl+C: the clipboard holds '$clip'"
  xdotool mousemove $((ox + 620)) $((oy + 91)) click 1
  sleep 0.5
  panel_keys key ctrl+c
  sleep 1
  import -window root "$logs/pages-search-size.png"
  clip=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true)
  [ "$clip" = 'C:\Nimbalo Demo\Reports\annual-report.pdf' ] && pass "a click on the Size head puts the largest first: $clip" ||
    flunk "Size head: the first row is '$clip'"

  # Settings, from the tray menu.
  tray_menu_pick 67 || flunk "settings: no tray menu"
  launcher_wait "$(marker settings)" 5 1 || true
  sleep 1
  import -window root "$logs/pages-settings.png"
  xdotool mousemove $((ox + 19 + 764 - 37)) $((oy + 89 + 26)) click 1
  sleep 1
  grep -q '"mcp_enabled": false' "$settings" 2>/dev/null && off=1 || off=0
  xdotool mousemove $((ox + 19 + 764 - 37)) $((oy + 89 + 26)) click 1
  sleep 1
  if [ "$off" = 1 ] && grep -q '"mcp_enabled": true' "$settings" 2>/dev/null; then
    pass "the MCP switch writes settings.json off and on again"
  else
    flunk "MCP switch: settings.json $(tr -d '\n' <"$settings" 2>/dev/null)"
  fi
  xdotool mousemove $((ox + 19 + 56)) $((oy + 313 + 16)) click 1
  for ((i = 0; i < 300; i++)); do
    grep -q 'selftest  ' "$data/mcp.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  import -window root "$logs/pages-settings-test.png"
  if grep -q 'selftest  handshake ok' "$data/mcp.log" 2>/dev/null; then
    pass "Test MCP: $(grep -o 'selftest  .*' "$data/mcp.log" | tail -1 | cut -c1-90)"
  else
    flunk "Test MCP: $(grep 'selftest' "$data/mcp.log" 2>/dev/null | tail -1)"
  fi

  # A repaint of 25 ms or more is marked "slow-paint ms=N drawing=D present=P". Our share is the
  # drawing, meant to stay under 6 ms; Wine's UpdateLayeredWindow alone can take 25-30 ms around
  # the window's mapping. Times on a shared, loaded machine say little: reported, never failed
  # (the drawing's speed is measured by stage 35's gui_render --bench).
  local slow_drawing slow_present
  slow_drawing=$(launcher_log | grep -E "$(marker slow-paint)" | grep -E ' drawing=([6-9]|[1-9][0-9]+) ' | head -3 | tr '\n' '|' || true)
  slow_present=$(launcher_count "$(marker slow-paint)")
  echo "  info repaints of 25 ms or more: $slow_present; of them drawing 6 ms or more: ${slow_drawing:-none}" >&2

  tray_exit_and_wait "$launcher_pid" || { kill "$launcher_pid" 2>/dev/null; flunk "pages: the tray menu's Exit did not end it"; }
  kill "$service_pid" 2>/dev/null || true
  unset NIMBALO_TEST_ONLY_TRUST_ANY_LISTENER
  rm -rf "$WINEPREFIX/drive_c/Nimbalo Demo"
}
