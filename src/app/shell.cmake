# The main window's shell pieces that live in files of their own: tool-bar
# icons, the splash window with the recent lists, the help window and their
# compiled-in resources. Include this from the window's CMakeLists.txt and
# add ${CORVELLA_APP_SHELL_SOURCES} to the target that holds the window; that
# target needs AUTOMOC and AUTORCC on (or corvella_app_shell_setup below) and
# Qt6::Widgets. The SVG pictures are read through Qt's SVG plugins at run
# time (Debian libqt6svg6); nothing links against Qt Svg.
set(CORVELLA_APP_SHELL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AppIcons.h
  ${CMAKE_CURRENT_LIST_DIR}/AppIcons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TTitleForm.h
  ${CMAKE_CURRENT_LIST_DIR}/TTitleForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icons.qrc
  ${CMAKE_CURRENT_LIST_DIR}/help.qrc)

# The splash window shows the project's version.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/TTitleForm.cpp PROPERTIES
  COMPILE_DEFINITIONS "CORVELLA_VERSION=\"${PROJECT_VERSION}\"")

# Sets what a target holding the shell sources needs.
function(corvella_app_shell_setup target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${target} PUBLIC Qt6::Widgets)
endfunction()
