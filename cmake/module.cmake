# The product. One set of objects makes the loadable k41.so, libveks.a, and the static library that unit tests and
# the digital server link.

# k41_module_objects(NAME DIR...): one layer of the module, every source below the folders.
function(k41_module_objects name)
  k41_sources(sources ${ARGN})
  add_library(${name} OBJECT ${sources})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-math-errno
                                         $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique -fvect-cost-model=dynamic>)
endfunction()

# The layers, from the ground up: the helpers and kernel services that every part may use; the shared memory, the
# signal-processing library and the front end; the two halves; the entry, which the kernel calls.
k41_module_objects(ground_objects modem/common modem/services)
k41_module_objects(cram_objects modem/cram)
k41_module_objects(veks_objects modem/veks)
# Its wide kernels pass 256-bit registers between inline functions that only their AVX2 entries compile, so no call
# that the ABI governs takes one, and the compiler's note on how such calls changed does not apply.
target_compile_options(veks_objects PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
k41_module_objects(afe_objects modem/afe)
k41_module_objects(pump_objects modem/datapump)
k41_module_objects(controller_objects modem/controller)
k41_module_objects(entry_objects modem/entry)
set(module_layers ground_objects cram_objects veks_objects afe_objects pump_objects controller_objects entry_objects)
list(TRANSFORM module_layers REPLACE "(.+)" "$<TARGET_OBJECTS:\\1>" OUTPUT_VARIABLE objects)

add_library(veks STATIC $<TARGET_OBJECTS:veks_objects>)
add_library(modem STATIC ${objects})

function(k41_module target file)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file} PREFIX "")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -static-libgcc)
endfunction()

# Who may include what. A layer sees the ground and the layers below it that are named here, and nothing above it;
# the two halves see each other only through the shared memory, the library serves the pump alone, and the entry sees
# the pump only through its shell. An include that runs back up, or across from one half to the other, fails the
# module's build; the test holds the module's undefined symbols to the platform as well.
set(ground platform/,modem/common/,modem/services/)
set(layer_rules
    platform/:
    modem/common/:
    modem/services/:${ground}
    modem/cram/:${ground}
    modem/veks/:${ground}
    modem/afe/:${ground}
    modem/datapump/:${ground},modem/cram/,modem/afe/,modem/veks/
    modem/controller/:${ground},modem/cram/
    modem/entry/:${ground},modem/cram/,modem/afe/,modem/controller/,modem/datapump/shell/)

k41_module(module k41 ${objects})
add_custom_command(TARGET module POST_BUILD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                   COMMAND scripts/check-layers --includes ${layer_rules})
add_test(NAME module/KeepsToItsLayersAndItsPlatform WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
         COMMAND scripts/check-layers $<TARGET_FILE:module> ${layer_rules})

# The same module with fax error correction offered to the host.
list(REMOVE_ITEM objects $<TARGET_OBJECTS:controller_objects>)
k41_module(module_ecm k41_ecm EXCLUDE_FROM_ALL modem/controller/fax/ecm_option.cpp ${objects}
           "$<FILTER:$<TARGET_OBJECTS:controller_objects>,EXCLUDE,ecm_option>")
target_compile_definitions(module_ecm PRIVATE K41_FAX_ECM=true)
