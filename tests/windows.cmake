# SPDX-License-Identifier: Zlib
# The Windows build, run under Wine on the tests' Xvfb and watched by the same probe.
find_program(WINE wine)
find_program(MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
set(windows_exe ${QUORVANTEL_WINDOWS_DIR}/quorvantel.exe)

# The executable belongs to the console subsystem and needs no DLL but SDL's
# beyond Windows' own.
add_test(NAME windows.console-subsystem COMMAND ${MINGW_OBJDUMP} -p ${windows_exe})
set_tests_properties(windows.console-subsystem PROPERTIES
  LABELS windows
  PASS_REGULAR_EXPRESSION "Subsystem[ \t]+00000003[ \t]+\\(Windows CUI\\)")
add_test(NAME windows.only-sdl-dll COMMAND ${MINGW_OBJDUMP} -p ${windows_exe})
set_tests_properties(windows.only-sdl-dll PROPERTIES
  LABELS windows
  PASS_REGULAR_EXPRESSION "DLL Name: SDL.dll"
  FAIL_REGULAR_EXPRESSION "DLL Name: (lib|.*pthread|.*gcc|.*stdc)")

# Some Debian releases have no Wine (testing, at times): the executable is
# still built and checked above, and the runs under Wine are reported skipped.
if(NOT WINE)
  add_test(NAME windows.under-wine
    COMMAND sh -c "echo 'skipped: this system has no Wine (no wine package in its release)'; exit 77")
  set_tests_properties(windows.under-wine PROPERTIES LABELS windows SKIP_RETURN_CODE 77)
  return()
endif()

# A Wine prefix of the tests' own, kept in the build tree; mono and gecko are
# not installed into it and no menu entries are made.
set(wine_dir ${CMAKE_CURRENT_BINARY_DIR}/wine)
set(wine_prefix_env WINEPREFIX=${wine_dir}/prefix WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d)
set(wine_env ${wine_prefix_env} WINEDEBUG=-all)
set(wine_cases)

# Wine sends its X requests when the thread next waits for messages, and this
# one sleeps: the title reached the server 1.2 to 23 ms before the window
# went (48 runs, Wine 10), and the probe missed it in 2 of 15 suites beside
# two busy loops. The probed cases send each request at once (+synchronous):
# the title came 3004.6 to 3035.8 ms before the window went (40 runs).
set(wine_probed_env ${wine_prefix_env} WINEDEBUG=-all,+synchronous)

# quorvantel_wine(NAME PROBE options... [ARGS program arguments...] [ENV VAR=VALUE...])
# Each case runs its own copy of the executable, in a folder the fixture
# makes, where SDL writes its stdout.txt and stderr.txt. Wine's standard
# error goes to a log there: a Wine process once kept the test's output open.
function(quorvantel_wine name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROBE;ARGS;ENV")
  set(dir ${wine_dir}/cases/${name})
  set(wine_cases ${wine_cases} ${name} PARENT_SCOPE)
  list(TRANSFORM arg_PROBE REPLACE "CASE/" "${dir}/")
  add_test(NAME windows.${name}
    COMMAND ${window_probe} --display-file ${xvfb_dir}/display --timeout ${hosted_hang_guard} ${arg_PROBE}
            -- ${CMAKE_CURRENT_SOURCE_DIR}/private-tmp.sh ${wine_dir}
               sh -c [[exec "$@" 2>>"$0"]] ${dir}/wine-stderr.log ${WINE} ${dir}/quorvantel.exe ${arg_ARGS})
  set_tests_properties(windows.${name} PROPERTIES
    FIXTURES_REQUIRED "xvfb;wine"
    LABELS windows
    SKIP_RETURN_CODE 77
    TIMEOUT ${hosted_ctest_timeout}
    ENVIRONMENT "${wine_probed_env};${arg_ENV}")
  quorvantel_cost(${core_cost} windows.${name})
endfunction()

# The hold is timed from the title's own stamp; the icon name is the title on
# Windows; Wine takes the window down in its own shutdown.
set(wine_shown --wine --window 800:600 --icon-name Quorvantel --hold-from caption --hold ${wine_hold_bounds} --gone-at-exit --status 1
               --output= --absent CASE/stdout.txt --absent CASE/stderr.txt)
quorvantel_wine(completed PROBE ${wine_shown} --save-icon CASE/icon.pam)
# The window shows the program's own icon, which Wine hands to the X server
# as _NET_WM_ICON: it matches the icon as drawn at that size.
find_program(IMAGEMAGICK_COMPARE compare)
if(IMAGEMAGICK_COMPARE)
  add_test(NAME windows.icon
    COMMAND sh -c [[size=$(identify -format %w "$0") && compare -metric AE -fuzz 2% "$0" "$1/${size}x$size/quorvantel.png" null:]]
            ${wine_dir}/cases/completed/icon.pam ${QUORVANTEL_WINDOWS_DIR}/data/icons)
  set_tests_properties(windows.completed PROPERTIES FIXTURES_SETUP wine-icon)
  set_tests_properties(windows.icon PROPERTIES LABELS windows FIXTURES_REQUIRED wine-icon)
endif()
quorvantel_wine(arguments-ignored PROBE ${wine_shown} ARGS "two words" [[say "hi"]] [["quoted"]] [[back\slash\]] --help)

# SDL fails to start: the message lands in stdout.txt. Timed from the
# program's start, when Wine's loader opens its SDL.dll: Wine's own start
# took up to 4.0 s cold and busy.
set(wine_fails --wine --no-window --status 0 --started-by CASE/SDL.dll --exit-within ${failure_exit} --absent CASE/stderr.txt)
set(no_redirect ${wine_fails} "--output=SDL failed to initialize!" --absent CASE/stdout.txt)
set(redirect ${wine_fails} --output= "--file=CASE/stdout.txt:SDL failed to initialize!")
quorvantel_wine(init-fails PROBE ${redirect} ENV SDL_VIDEODRIVER=no-such-driver)
# SDL_STDIO_REDIRECT keeps the streams where they are when it is set to
# anything that does not begin with a non-zero number.
foreach(value IN ITEMS 0 00 0x10 no)
  quorvantel_wine(stdio-redirect-${value} PROBE ${no_redirect}
    ENV SDL_VIDEODRIVER=no-such-driver SDL_STDIO_REDIRECT=${value})
endforeach()
foreach(value IN ITEMS 1 12x -1)
  quorvantel_wine(stdio-redirect-${value} PROBE ${redirect}
    ENV SDL_VIDEODRIVER=no-such-driver SDL_STDIO_REDIRECT=${value})
endforeach()

# The window as a Wine user sees it, on the screenshot tests' desktop, where
# Wine's services must run too (elsewhere the desktop showed through). Wine
# shows SDL_app as the title through the hold, and beside two busy loops left
# the content unpainted in 5 of 70 runs: the frame is checked always, the
# content where painted.
set(wine_display ${xvfb_dir}/display)
set(wine_display_fixture xvfb)
execute_process(COMMAND ${WINE} --version OUTPUT_VARIABLE wine_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(TEST desktop.start AND NOT wine_version MATCHES "^wine-8\\.")
  # Wine 10 replaced the window it showed first, and the picture failed in 2
  # of 3 runs in Debian 13's root (not yet understood); Wine 8: 30 of 30.
  add_test(NAME windows.screenshot
    COMMAND sh -c "echo 'skipped: the picture under ${wine_version} is not reliable yet'; exit 77")
  set_tests_properties(windows.screenshot PROPERTIES LABELS "windows;screenshot" SKIP_RETURN_CODE 77)
elseif(TEST desktop.start)
  set(wine_display ${desktop}/display)
  set(wine_display_fixture xvfb desktop)
  set(wine_cases ${wine_cases} screenshot)
  add_test(NAME windows.screenshot
    COMMAND ${window_probe} --display-file ${desktop}/display --picture ${CMAKE_CURRENT_BINARY_DIR}/screenshot-windows.png
            --picture-title SDL_app --running --may-show-through --wine --status 1
            -- ${CMAKE_CURRENT_SOURCE_DIR}/private-tmp.sh ${wine_dir} ${WINE} ${wine_dir}/cases/screenshot/quorvantel.exe)
  set_tests_properties(windows.screenshot PROPERTIES
    FIXTURES_REQUIRED "desktop;wine" RESOURCE_LOCK desktop LABELS "windows;screenshot" TIMEOUT 90
    ENVIRONMENT "${wine_env}")
  quorvantel_cost(${core_cost} windows.screenshot)
endif()

quorvantel_fixture(wine wine ${wine_display} ${QUORVANTEL_WINDOWS_DIR} ${wine_cases})
set_tests_properties(wine.start PROPERTIES FIXTURES_REQUIRED "${wine_display_fixture}" ENVIRONMENT "${wine_env}"
  TIMEOUT 120)
quorvantel_cost(${wine_prefix_cost} wine.start)
set_tests_properties(wine.stop PROPERTIES FIXTURES_REQUIRED xvfb ENVIRONMENT "${wine_env}")
