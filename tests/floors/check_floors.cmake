# Checks the source tree against the floors: every folder of src/ includes
# only its own headers and those of the floors under it, the engine includes
# no Qt, and no source file outgrows a reader. The build's include roots
# already stop most upward includes; this also covers the engine (which is
# given all of src/ by its own build) and systems without symbolic links.
#
#   cmake -DSRC=<path to src> -P check_floors.cmake
cmake_minimum_required(VERSION 3.22)

# Floor of each folder, bottom up; folders on one floor do not use each other.
set(floor_audio 0)
set(floor_platform 1)
set(floor_settings 2)
set(floor_players 2)
set(floor_ui 3)
set(floor_playback 4)
set(floor_playlist 4)
set(floor_startscreen 4)
set(floor_desktop 4)
set(floor_app 5)

set(max_lines 450)
# Files still waiting to be split, relative to src/.
set(long_files_allowed)

file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(problems "")
foreach(file IN LISTS sources)
  if(file STREQUAL "main.cpp")
    set(folder app)
  else()
    string(REGEX MATCH "^[^/]+" folder "${file}")
  endif()
  if(NOT DEFINED floor_${folder})
    string(APPEND problems "  ${file}: folder '${folder}' has no floor (add it here and in src/CMakeLists.txt)\n")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
      set(used ${CMAKE_MATCH_1})
      if(NOT DEFINED floor_${used})
        continue() # a header beside the file, or not one of ours
      endif()
      if(NOT used STREQUAL folder AND NOT floor_${used} LESS floor_${folder})
        string(APPEND problems "  ${file}: includes ${used}/ (floor ${floor_${used}}) from ${folder}/ (floor ${floor_${folder}})\n")
      endif()
    elseif(folder STREQUAL "audio" AND line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)")
      string(APPEND problems "  ${file}: the engine includes Qt (${CMAKE_MATCH_1})\n")
    endif()
  endforeach()
  if(NOT file IN_LIST long_files_allowed)
    file(READ ${SRC}/${file} text)
    string(REGEX MATCHALL "\n" newlines "${text}")
    list(LENGTH newlines count)
    if(count GREATER max_lines)
      string(APPEND problems "  ${file}: ${count} lines (at most ${max_lines}; split it)\n")
    endif()
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The source tree breaks its floors:\n${problems}")
endif()
list(LENGTH sources n)
message(STATUS "${n} source files keep to their floors")
