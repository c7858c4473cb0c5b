# The board image's own libraries in a board build (-DBOARD_MODEL=OFF): BOARD_LIBRARIES
# names its driver library and, where the image has one, its fabric runtime with the stubs
# generated for its accelerators: directories (every lib*.so and lib*.a in them), library
# files or imported targets. The programs link them in place of the stand-ins:
# - board_drivers always;
# - accel's runtime and the programs' own stubs when the libraries define sds_alloc (the
#   fabric runtime). Without it, as on a board whose fabric has the camera path and the
#   display but no accelerators, the hardware functions run in software on accel's runtime.
# Sets BOARD_LIBRARY_LINKS (what the programs link) and BOARD_FABRIC_RUNTIME.
set(BOARD_LIBRARIES "" CACHE STRING
    "The board image's driver library and fabric runtime, linked in place of the stand-ins: directories, library files or imported targets")
set(BOARD_LIBRARY_LINKS "")
set(BOARD_FABRIC_RUNTIME OFF)
if(NOT BOARD_LIBRARIES)
  return()
endif()
if(BOARD_MODEL)
  message(FATAL_ERROR "BOARD_LIBRARIES=${BOARD_LIBRARIES}: the board's own libraries are for a board build (-DBOARD_MODEL=OFF)")
endif()

set(files "")
foreach(entry IN LISTS BOARD_LIBRARIES)
  if(TARGET ${entry})
    get_target_property(location ${entry} IMPORTED_LOCATION)
    if(NOT location)
      message(FATAL_ERROR "BOARD_LIBRARIES: target ${entry} is not an imported library with a location")
    endif()
    list(APPEND BOARD_LIBRARY_LINKS ${entry})
    list(APPEND files ${location})
  elseif(IS_DIRECTORY "${entry}")
    file(GLOB found LIST_DIRECTORIES false "${entry}/lib*.so" "${entry}/lib*.a")
    if(NOT found)
      message(FATAL_ERROR "BOARD_LIBRARIES: no library (lib*.so, lib*.a) in ${entry}")
    endif()
    list(SORT found)
    list(APPEND BOARD_LIBRARY_LINKS ${found})
    list(APPEND files ${found})
  elseif(EXISTS "${entry}")
    list(APPEND BOARD_LIBRARY_LINKS ${entry})
    list(APPEND files ${entry})
  else()
    message(FATAL_ERROR "BOARD_LIBRARIES: ${entry} is no directory, library file or imported target")
  endif()
endforeach()

foreach(file IN LISTS files)
  set(dynamic "")
  if(file MATCHES "\\.so(\\.[0-9]+)*$")
    set(dynamic -D)
  endif()
  execute_process(COMMAND ${CMAKE_NM} ${dynamic} --defined-only ${file} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "BOARD_LIBRARIES: ${file} is not a library ${CMAKE_NM} can read")
  endif()
  if(symbols MATCHES "[ \t][TW] sds_alloc\n")
    set(BOARD_FABRIC_RUNTIME ON)
  endif()
endforeach()
list(JOIN BOARD_LIBRARY_LINKS ", " shown)
if(BOARD_FABRIC_RUNTIME)
  message(STATUS "The programs link ${shown}: drivers and fabric runtime")
else()
  message(STATUS "The programs link ${shown}: drivers, with accel's runtime for the hardware functions")
endif()
