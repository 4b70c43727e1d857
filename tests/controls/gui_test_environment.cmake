# The environment of every test program that opens real widgets.
set(gui_test_environment "QT_QPA_PLATFORM=offscreen")
if(VORRELIND_SANITIZE)
  # Qt keeps caches (fonts, the platform plugin) alive until exit; they are not our leaks.
  list(APPEND gui_test_environment "ASAN_OPTIONS=detect_leaks=0")
endif()
