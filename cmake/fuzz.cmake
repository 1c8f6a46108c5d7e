# One fuzzer for each source in fuzz/. In every other build the same source makes a program that only replays the
# inputs kept in fuzz/cases/, as a test.

option(K41_FUZZING "Build the fuzzers with libFuzzer" OFF)
if(NOT TARGET test_support)
  return()
endif()

if(K41_FUZZING)
  # Only the module steers the search, and comparisons of samples would tell it nothing.
  foreach(layer ${module_layers})
    if(NOT layer STREQUAL veks_objects)
      target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  k41_sources(signal_sources modem/datapump modem/afe)
  set_source_files_properties(${signal_sources} PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endif()

add_library(fuzz_support STATIC fuzz/support/resident_module.cpp fuzz/support/replay.cpp)
target_link_libraries(fuzz_support PUBLIC test_support)
target_compile_definitions(fuzz_support PRIVATE $<$<BOOL:${K41_FUZZING}>:K41_FUZZING>)

add_custom_target(fuzzers)
file(GLOB fuzz_sources CONFIGURE_DEPENDS fuzz/*.cpp)
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  k41_test_program(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE fuzz_support $<$<BOOL:${K41_FUZZING}>:-fsanitize=fuzzer>)
  add_dependencies(fuzzers fuzz_${name})
  add_test(NAME fuzz/${name} COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/cases/${name})
endforeach()
