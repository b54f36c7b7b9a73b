# Earlier readers of stored text (bench_namecorpus), each the one main held
# after a change of the reading rule landed: name, commit.
set(storedtext_baselines
    by-script b6a1cfc whole-value b19a097 marked 594b944 names 07b061b signs ce52691 letters 0f001cf
    both-sides dda5efa sign-kinds a0db27b)
set(storedtext_reader_files
    storedtext storedtextreadings storedtextruns namescript commonletters commonlettertable codepage
    codepagechars utf8char storemark)
set(storedtext_baseline_libraries)
# Writes the file only when its text changed, so that a new configure
# rebuilds nothing.
function(storedtext_write path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endfunction()
set(declarations "")
set(entries "")
find_package(Git QUIET)
list(LENGTH storedtext_baselines count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR next "${at} + 1")
  list(GET storedtext_baselines ${at} name)
  list(GET storedtext_baselines ${next} short)
  if(NOT GIT_FOUND)
    break()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --verify --quiet ${short}^{commit}
                  OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    continue()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} ls-tree --name-only ${commit} platform/base/
                  OUTPUT_VARIABLE listed ERROR_QUIET)
  string(REPLACE "\n" ";" listed "${listed}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/reader-${id})
  set(sources)
  foreach(path ${listed})
    get_filename_component(file ${path} NAME)
    get_filename_component(stem ${path} NAME_WE)
    if(NOT stem IN_LIST storedtext_reader_files)
      continue()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} show ${commit}:${path} OUTPUT_VARIABLE text)
    string(REPLACE "namespace platform" "namespace reader_${id}" text "${text}")
    storedtext_write(${dir}/${file} "${text}")
    list(APPEND sources ${dir}/${file})
  endforeach()
  storedtext_write(${dir}/readwith.cpp
"#include \"codepage.h\"
#include \"storedtext.h\"
QByteArray ReadWith_${id}(const QByteArray &file, const QByteArray &codePage)
{
    reader_${id}::SetSystemCodePage(codePage);
    return reader_${id}::ReadStoredText(file).text;
}
")
  add_library(bench_reader_${id} STATIC ${sources} ${dir}/readwith.cpp)
  target_include_directories(bench_reader_${id} PRIVATE ${dir})
  target_link_libraries(bench_reader_${id} PRIVATE Qt5::Core)
  # The history's code as it was: its warnings are no concern of this tree.
  target_compile_options(bench_reader_${id} PRIVATE -w)
  list(APPEND storedtext_baseline_libraries bench_reader_${id})
  string(APPEND declarations "QByteArray ReadWith_${id}(const QByteArray &file, const QByteArray &codePage);\n")
  string(APPEND entries "    {\"${name}\", \"${short}\", ReadWith_${id}},\n")
endforeach()
storedtext_write(${CMAKE_CURRENT_BINARY_DIR}/benchbaselines.h
"// Written by storedtextbaselines.cmake: the earlier readers built here.
#include \"benchreaders.h\"
${declarations}
inline QVector<BenchReader> BaselineReaders()
{
    return {
${entries}    };
}
")
