# Installs the build into a scratch folder and checks that every desktop
# file is where a Linux desktop looks for it.
#   cmake -DBUILD_DIR=... -DSCRATCH=... [-DWITH_WINDOW=ON] -P check-install.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(expected
  bin/corvella-cli
  share/applications/corvella.desktop
  share/icons/hicolor/scalable/apps/corvella.svg
  share/mime/packages/corvella.xml
  share/corvella/help/index.html)
if(WITH_WINDOW)
  list(APPEND expected bin/corvella)
endif()
foreach(f ${expected})
  if(NOT EXISTS ${SCRATCH}/usr/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(READ ${SCRATCH}/usr/share/applications/corvella.desktop desktop)
foreach(line "Exec=corvella %F" "Icon=corvella" "MimeType=application/x-corvella-method;")
  string(FIND "${desktop}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "corvella.desktop lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
