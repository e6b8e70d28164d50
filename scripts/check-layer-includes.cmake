# Run by ctest: fails when a core source includes a path that climbs out of
# its folder ("../workspace/Workspace.h"). Such a path is found relative to
# the including file, past the per-layer include roots that otherwise keep
# every layer to the folders below it.
#   cmake -DCORVELLA_SRC=<src folder> -P check-layer-includes.cmake
set(climbing "")
foreach(dir data fit workspace pipeline files)
  file(GLOB sources ${CORVELLA_SRC}/${dir}/*.h ${CORVELLA_SRC}/${dir}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
    foreach(line ${lines})
      list(APPEND climbing "${source}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(climbing)
  list(JOIN climbing "\n" text)
  message(FATAL_ERROR "Includes that climb out of their layer:\n${text}")
endif()
