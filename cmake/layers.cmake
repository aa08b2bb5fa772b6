# The layers of src/server, lowest first:
#   platform  util  data  optcom  yubcom  app  chat  batch
# A folder includes and links only folders before it in this list, except
# that optcom and yubcom (the pieces that app's records call: the user
# record's id lookups, the attachment rows) use only util, data and below.
# scripts/test.sh checks the includes.
#
# File names. A .cpp keeps the name of the diagnostic unit it reports under:
# the lines that name "cq5dbindex_sql" come from cq5dbindex_sql.cpp, and the
# suffixes (_sql, _db, _item, _z, ...) split a large class. A header is the
# lower-cased name of the class it holds (cq5dbindex.h: CQ5DBIndex); a family
# of small value classes shares the header of its base (cq5string.h). Where a
# file also reports under another unit, its head comment says so. A .cpp
# includes its own header first, then the C and C++ standard headers, then
# other libraries, then the project's (.clang-format keeps that order).
#
# qv_layer(<folder> [DEPS <layer targets>...] [LIBS <external libs>...])
# One static library per source folder, named qv_<folder>; every .cpp in the
# folder belongs to it, so adding a file needs no edit here.
function(qv_layer name)
  cmake_parse_arguments(L "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src/server)
    target_link_libraries(qv_${name} INTERFACE ${L_DEPS} ${L_LIBS})
    return()
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/server ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_link_libraries(qv_${name} PUBLIC ${L_DEPS} ${L_LIBS})
endfunction()

# qv_tests(<folder> [PROGRAM] LIBS <targets>... [DB <suite or Suite.Test>...]):
# one GoogleTest program per *_test.cpp; PROGRAM makes them wait for and know
# the path of the real binary. Every test is labelled <folder>; the tests of
# the suites named in DB, and the single tests named there as Suite.Test, need
# the PostgreSQL server and are labelled "db" as well.
function(qv_tests folder)
  cmake_parse_arguments(T "PROGRAM" "" "LIBS;DB" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${folder}_${base})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} qv_testsupport GTest::gtest GTest::gtest_main)
    if(T_PROGRAM)
      add_dependencies(${exe} chatBatTallyroom)
      target_compile_definitions(${exe} PRIVATE QV_PROGRAM="$<TARGET_FILE:chatBatTallyroom>")
    endif()
    gtest_discover_tests(${exe} TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60
      TEST_LIST ${exe}_TESTS)
    # A list-valued property does not survive gtest_discover_tests'
    # PROPERTIES (only its first element arrives), so the labels are set by
    # a file that CTest reads after the discovered tests.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
    file(CONFIGURE OUTPUT ${labels_file} @ONLY CONTENT [=[
set(db_tests "@T_DB@")
foreach(t IN LISTS @exe@_TESTS)
  string(REGEX REPLACE "^@folder@[.]" "" name "${t}")
  string(REGEX REPLACE "[.].*" "" suite "${name}")
  list(FIND db_tests "${suite}" by_suite)
  list(FIND db_tests "${name}" by_name)
  if(by_suite EQUAL -1 AND by_name EQUAL -1)
    set_tests_properties("${t}" PROPERTIES LABELS "@folder@")
  else()
    set_tests_properties("${t}" PROPERTIES LABELS "@folder@;db")
  endif()
endforeach()
]=])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endforeach()
endfunction()
