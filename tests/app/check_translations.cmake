# Checks that every text the sources hand to Qt's translation functions has a
# finished translation in each translations/*.ts: lupdate is run on a copy,
# and whatever it adds or leaves unfinished is listed.
#
#   cmake -DLUPDATE=<lupdate> -DSRC=<src> -DTS_DIR=<translations> -DWORK=<dir> -P check_translations.cmake
cmake_minimum_required(VERSION 3.22)

file(GLOB ts_files ${TS_DIR}/*.ts)
if(NOT ts_files)
  message(FATAL_ERROR "no translations in ${TS_DIR}")
endif()
file(MAKE_DIRECTORY ${WORK})
set(problems "")
foreach(ts IN LISTS ts_files)
  get_filename_component(name ${ts} NAME)
  file(COPY ${ts} DESTINATION ${WORK})
  execute_process(COMMAND ${LUPDATE} -no-obsolete -locations none ${SRC} -ts ${WORK}/${name}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}: ${errors}")
  endif()
  file(READ ${WORK}/${name} text)
  string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\"" open "${text}")
  foreach(entry IN LISTS open)
    string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" source "${entry}")
    string(APPEND problems "  ${name}: not translated: ${source}\n")
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Texts without a translation (translate them in the .ts, e.g. with linguist):\n${problems}")
endif()
list(LENGTH ts_files n)
message(STATUS "${n} translation(s) cover every text")
