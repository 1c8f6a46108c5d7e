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

function(k41_module target file)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file} PREFIX "")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -static-libgcc)
endfunction()

k41_module(module k41 ${objects})

# The same module with fax error correction offered to the host.
k41_module(module_ecm k41_ecm EXCLUDE_FROM_ALL modem/controller/fax/ecm_option.cpp
           "$<FILTER:$<TARGET_OBJECTS:module_objects>,EXCLUDE,ecm_option>" $<TARGET_OBJECTS:veks_objects>)
target_compile_definitions(module_ecm PRIVATE K41_FAX_ECM=true)

# Who may include what. The kernel's services are the floor that both halves stand on; the entry alone sees both
# halves, which meet only in the shared memory.
set(base platform/,modem/common/,modem/services/)
set(controller modem/controller/)
set(pump modem/datapump/)
add_test(NAME module/KeepsToItsLayersAndItsPlatform WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
         COMMAND scripts/check-layers $<TARGET_FILE:module>
                 platform/:
                 modem/common/:
                 modem/services/:${base}
                 modem/cram/:${base}
                 modem/veks/:${base}
                 modem/afe/:${base}
                 ${pump}:${base},modem/cram/,modem/afe/,modem/veks/
                 ${controller}:${base},modem/cram/
                 modem/entry/:${base},modem/cram/,modem/afe/,${controller},modem/datapump/shell/)
