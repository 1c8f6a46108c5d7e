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
k41_module_objects(veks_objects ${veks_sources})
set(objects $<TARGET_OBJECTS:module_objects> $<TARGET_OBJECTS:veks_objects>)

add_library(veks STATIC $<TARGET_OBJECTS:veks_objects>)
add_library(modem STATIC ${objects})

add_library(module MODULE ${objects})
set_target_properties(module PROPERTIES OUTPUT_NAME k41 PREFIX "")
target_link_options(module PRIVATE -Wl,-Bsymbolic -static-libgcc)

# Who may include what. The kernel glue alone sees both halves, which meet only in the shared memory; the front end's
# one look upward is at the pulse dialler.
set(base platform/,modem/common/,modem/kernel/services/)
set(runtime modem/kernel/)
set(controller modem/controller/,modem/datapath/,modem/fax/control/,modem/voice/control/)
set(pump modem/datapump/,modem/fax/pump/,modem/voice/pump/)
add_test(NAME module/KeepsToItsLayersAndItsPlatform WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
         COMMAND scripts/check-layers $<TARGET_FILE:module>
                 platform/:
                 modem/common/:
                 modem/cram/:${base}
                 modem/veks/:${base}
                 modem/afe/:${base},modem/datapump/shell/pulse_dialler.h
                 ${pump}:${base},modem/cram/,modem/afe/,modem/veks/
                 ${controller}:${base},modem/cram/,${runtime}
                 ${runtime}:${base},modem/cram/,modem/afe/,${controller},modem/datapump/shell/)
