#!/usr/bin/env bash
# Renders the pictures of docs/screenshots from the window tests, on a 1366 x 768 X server with
# a window manager, so windows show their frames: each view at its default size, then the whole
# screen with the main windows maximised ("-1366.png"). Needs xvfb and openbox (apt-get install
# xvfb openbox) and a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${MT_SCREENSHOT_DIR:-$PWD/docs/screenshots}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp &
xvfb=$!
trap 'kill $openbox $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display openbox &
openbox=$!
sleep 1

for set in default 1366; do
    DISPLAY=$display QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu MT_SCREENSHOT_DIR="$out" MT_SCREENSHOT_SET=$set \
        "$build/tests/app_tests" screenshots
done

# A received digest: the digest's test keeps the HTML part it got from its SMTP server, and the
# browser module renders it.
html=$(mktemp --suffix=.html)
MT_DIGEST_HTML=$html "$build/tests/modules_tests" --gtest_filter='DigestTest.DigestReceived*' \
    >/dev/null
DISPLAY=$display QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$build/tests/digest_screenshot" "$html" \
    "$out/digest.png"
rm -f "$html"
