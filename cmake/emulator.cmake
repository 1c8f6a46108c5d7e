# Some kernels cannot execute 32-bit programs. There the 32-bit tests run under an emulator.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  include(CheckCXXSourceRuns)
  check_cxx_source_runs("int main() {}" K41_RUNS_NATIVELY)
  if(NOT K41_RUNS_NATIVELY)
    find_program(K41_EMULATOR qemu-i386 REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${K41_EMULATOR} -cpu max)
  endif()
endif()
