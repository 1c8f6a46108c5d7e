# The rig and the programs. Every program exports the rig's kernel, which a loaded k41.so calls as its platform.

k41_sources(rig_kernel_sources rig/kernel)
k41_sources(rig_sources rig)
list(FILTER rig_sources EXCLUDE REGEX "/rig/kernel/")

add_library(rig_kernel OBJECT ${rig_kernel_sources})
add_library(rig STATIC ${rig_sources})
target_compile_options(rig PRIVATE -fno-math-errno $<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>)
target_link_libraries(rig PUBLIC modem ${CMAKE_DL_LIBS})
add_dependencies(rig rig_kernel)

# k41_program(NAME SOURCE...): a program that runs on the rig.
function(k41_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${name} PRIVATE rig rig_kernel)
endfunction()

add_executable(kovregistry programs/kovregistry/main.cpp)
target_link_libraries(kovregistry PRIVATE rig)

k41_sources(k41_program_sources programs/k41)
k41_program(k41 ${k41_program_sources})
add_dependencies(k41 module kovregistry)
