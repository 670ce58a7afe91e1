# SPDX-License-Identifier: Zlib
# The one reader of the project's tables (sdl-stacks.txt, architectures.txt):
# one row a line, words separated by blanks; the comment line "# name
# COLUMN..." names the columns; other comments and blank lines are not rows.
# A row with more or fewer words than the header is an error, which says
# where. Configure reads them here and writes what the scripts need.
#   quorvantel_table(TABLE VAR)                   VAR: every row's name
#   quorvantel_row(TABLE NAME COLUMN...)          NAME_COLUMN: row NAME's word
#   quorvantel_table_write(TABLE FILE COLUMN...)  those columns, tab-separated,
#                                                 to FILE in the build folder
# (a column's "-" is "_" in a variable's name: x11-hold is NAME_x11_hold).

# TABLE's columns in _columns, its rows in _rows (words joined by "|").
macro(quorvantel_table_read table)
  file(STRINGS ${table} _lines)
  set(_columns)
  set(_rows)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^# name[ \t]")
      string(REGEX REPLACE "^# " "" _line "${_line}")
      string(REGEX REPLACE "[ \t]+" ";" _columns "${_line}")
    elseif(_line MATCHES "^[^# \t]")
      string(STRIP "${_line}" _line)
      string(REGEX REPLACE "[ \t]+" ";" _words "${_line}")
      list(LENGTH _words _have)
      list(LENGTH _columns _want)
      if(NOT _have EQUAL _want)
        message(FATAL_ERROR "${table}: the row \"${_line}\" has ${_have} words, the header names ${_want} columns")
      endif()
      list(JOIN _words "|" _row)
      list(APPEND _rows "${_row}")
    endif()
  endforeach()
  if(NOT _columns)
    message(FATAL_ERROR "${table}: no header line \"# name COLUMN...\"")
  endif()
endmacro()

# quorvantel_table_get(COLUMN ROW VAR): ROW's word in COLUMN.
macro(quorvantel_table_get column row var)
  string(REPLACE "_" "-" _column "${column}")
  list(FIND _columns "${_column}" _index)
  if(_index LESS 0)
    message(FATAL_ERROR "${table}: no column ${_column}")
  endif()
  string(REPLACE "|" ";" _words "${row}")
  list(GET _words ${_index} ${var})
endmacro()

function(quorvantel_table table var)
  quorvantel_table_read(${table})
  list(TRANSFORM _rows REPLACE "[|].*" "")
  set(${var} ${_rows} PARENT_SCOPE)
endfunction()

function(quorvantel_row table name)
  quorvantel_table_read(${table})
  foreach(row IN LISTS _rows)
    if(row MATCHES "^${name}[|]")
      foreach(column IN LISTS ARGN)
        quorvantel_table_get(${column} "${row}" value)
        set(${name}_${column} ${value} PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
  cmake_path(GET table FILENAME file)
  message(FATAL_ERROR "no row of tests/${file} describes ${name}: add one")
endfunction()

function(quorvantel_table_write table file)
  quorvantel_table_read(${table})
  set(out "")
  foreach(row IN LISTS _rows)
    set(line)
    foreach(column IN LISTS ARGN)
      quorvantel_table_get(${column} "${row}" value)
      list(APPEND line "${value}")
    endforeach()
    list(JOIN line "\t" line)
    string(APPEND out "${line}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/${file} "${out}")
endfunction()
