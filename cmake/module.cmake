# The product. One set of objects makes the loadable k41.so, libveks.a, and the static library that unit tests and
# the digital server link.

function(k41_module_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-math-errno
                                         $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique -fvect-cost-model=dynamic>)
endfunction()

k41_sources(module_sources modem)
k41_sources(veks_sources modem/veks)
list(FILTER module_sources EXCLUDE REGEX "/modem/veks/")
k41_module_objects(module_objects ${module_sources})
set(objects $<TARGET_OBJECTS:module_objects>)

if(veks_sources)
  k41_module_objects(veks_objects ${veks_sources})
  add_library(veks STATIC $<TARGET_OBJECTS:veks_objects>)
  list(APPEND objects $<TARGET_OBJECTS:veks_objects>)
endif()

add_library(modem STATIC ${objects})

add_library(module MODULE ${objects})
set_target_properties(module PROPERTIES OUTPUT_NAME k41 PREFIX "")
target_link_options(module PRIVATE -Wl,-Bsymbolic)
