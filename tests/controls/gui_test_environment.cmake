# The environment of every test program that opens real widgets.
set(gui_test_environment "QT_QPA_PLATFORM=offscreen")
