# Fails when a source file includes a header of a folder whose target its
# own target does not link.
#
#   cmake -DTARGETS=<file> -DROOT=<folder> -P CheckIncludes.cmake
#
# TARGETS holds one line per target: name|folder|linked folder,linked folder...
# with folders relative to ROOT, the include root. A file belongs to the
# target of the deepest folder that holds it; an include is looked up beside
# the including file first, then under ROOT, and one that is found in neither
# (Qt's, a generated header) is not judged.

cmake_minimum_required(VERSION 3.25)

if(NOT TARGETS OR NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DTARGETS=<file> -DROOT=<folder> -P CheckIncludes.cmake")
endif()

file(STRINGS "${TARGETS}" lines)
set(folders "")
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 linked)
  string(REPLACE "," ";" linked "${linked}")
  # Targets that share a folder (a library and its program) share its
  # links too.
  if(folder IN_LIST folders)
    string(APPEND "name_${folder}" " and ${name}")
  else()
    list(APPEND folders "${folder}")
    set("name_${folder}" "${name}")
  endif()
  list(APPEND "linked_${folder}" ${linked})
endforeach()

# The target folder that holds a path relative to ROOT: the longest folder
# that is the path's prefix, or empty.
function(owner_of path out)
  set(best "")
  string(LENGTH "${best}" bestLength)
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL folder AND length GREATER bestLength)
      string(SUBSTRING "${path}/" ${length} 1 next)
      if(next STREQUAL "/")
        set(best "${folder}")
        set(bestLength ${length})
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(crossings "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    owner_of("${file}" fileOwner)
    if(NOT fileOwner STREQUAL folder)
      continue() # a nested target's file
    endif()
    math(EXPR checked "${checked} + 1")
    get_filename_component(fileFolder "${file}" DIRECTORY)
    file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${include}")
      if(EXISTS "${ROOT}/${fileFolder}/${header}")
        set(resolved "${fileFolder}/${header}")
      elseif(EXISTS "${ROOT}/${header}")
        set(resolved "${header}")
      else()
        continue()
      endif()
      cmake_path(NORMAL_PATH resolved)
      owner_of("${resolved}" headerOwner)
      if(headerOwner STREQUAL "" OR headerOwner STREQUAL folder OR headerOwner IN_LIST "linked_${folder}")
        continue()
      endif()
      list(APPEND crossings
        "${file} includes \"${header}\" of ${name_${headerOwner}}, which ${name_${folder}} does not link")
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "No source file found under ${ROOT}: the target list is wrong")
endif()
if(crossings)
  list(LENGTH crossings count)
  list(JOIN crossings "\n  " text)
  message(FATAL_ERROR "${count} include(s) reach a target that is not linked:\n  ${text}")
endif()
message(STATUS "${checked} files include only what their targets link")
