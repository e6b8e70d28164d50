# Where `cmake --install` puts the program on a Linux desktop: the two
# programs, the menu entry, the icon, the file types and the help pages.
# Included by the window's CMakeLists.txt once the targets exist.
include(GNUInstallDirs)

foreach(program corvella corvella-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(_corvella_app_dir ${CMAKE_CURRENT_LIST_DIR})
install(FILES ${_corvella_app_dir}/corvella.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_corvella_app_dir}/icons/corvella.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_corvella_app_dir}/corvella-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME corvella.xml)
# The help as the window reads it (share/corvella/help, found relative to
# the program), pictures included.
install(DIRECTORY ${_corvella_app_dir}/help/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/corvella/help
  FILES_MATCHING PATTERN "*.html" PATTERN "*.png" PATTERN "*.svg" PATTERN "*.css")

# Menus, icon caches and file types pick the new files up when the
# desktop's tools are there; a staged install (DESTDIR) leaves that to the
# package manager.
install(CODE [[
  if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
    set(_share "${CMAKE_INSTALL_PREFIX}/share")
    find_program(_update_mime update-mime-database)
    if(_update_mime)
      execute_process(COMMAND ${_update_mime} "${_share}/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    find_program(_update_desktop update-desktop-database)
    if(_update_desktop)
      execute_process(COMMAND ${_update_desktop} -q "${_share}/applications" OUTPUT_QUIET ERROR_QUIET)
    endif()
    find_program(_update_icons gtk-update-icon-cache)
    if(_update_icons AND EXISTS "${_share}/icons/hicolor/index.theme")
      execute_process(COMMAND ${_update_icons} -q -t "${_share}/icons/hicolor" OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])

# The suite installs into a scratch folder and looks for every file.
if(TARGET corvella-cli)
  set(_corvella_with_window OFF)
  if(TARGET corvella)
    set(_corvella_with_window ON)
  endif()
  add_test(NAME Install.PlacesTheProgramsAndTheDesktopFiles
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DSCRATCH=${CMAKE_BINARY_DIR}/install-check
            -DWITH_WINDOW=${_corvella_with_window}
            -P ${_corvella_app_dir}/check-install.cmake)
endif()
