# cmake -DFROM=<default files> -DTO=<folder> -P putmissing.cmake
#
# Puts each default file of FROM into TO only where TO has none of that name: whatever is there (a password,
# settings, a layout, a damaged or empty file) is the user's and stays byte for byte. What it puts in place is
# the owner's only, as the program keeps everything under User/.
cmake_minimum_required(VERSION 3.21)

if(NOT IS_DIRECTORY "${FROM}" OR "${TO}" STREQUAL "")
  message(FATAL_ERROR "putmissing: FROM must be a folder and TO a path (FROM='${FROM}' TO='${TO}')")
endif()

# Makes a missing folder, its missing parents too, owner-only; a folder that is there keeps its permissions.
function(make_owned_folder folder)
  if(IS_DIRECTORY "${folder}")
    return()
  endif()
  get_filename_component(parent "${folder}" DIRECTORY)
  if(NOT parent STREQUAL folder)
    make_owned_folder("${parent}")
  endif()
  file(MAKE_DIRECTORY "${folder}")
  file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

make_owned_folder("${TO}")
file(GLOB_RECURSE defaults LIST_DIRECTORIES false RELATIVE "${FROM}" "${FROM}/*")
list(SORT defaults)
foreach(name IN LISTS defaults)
  set(target "${TO}/${name}")
  # A link of the user's own counts as his file, even where it leads nowhere.
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    continue()
  endif()
  get_filename_component(folder "${target}" DIRECTORY)
  make_owned_folder("${folder}")
  # Copied beside its place and moved in only while no file is there: a program running from this run folder
  # may save the same file meanwhile, and its save wins.
  set(part "${target}.default-part")
  file(COPY_FILE "${FROM}/${name}" "${part}")
  file(CHMOD "${part}" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(RENAME "${part}" "${target}" RESULT moved NO_REPLACE)
  # Without replacing, CMake links the file to its new name and may leave the old name too.
  file(REMOVE "${part}")
  if(NOT moved STREQUAL "0" AND NOT moved STREQUAL "NO_REPLACE")
    message(FATAL_ERROR "putmissing: ${target}: ${moved}")
  endif()
endforeach()
