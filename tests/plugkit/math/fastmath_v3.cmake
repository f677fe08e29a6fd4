# The four-lane math must give the same bits whatever the target. Build its test a second
# time for x86-64-v3 (AVX2 and FMA available to the compiler) where this machine can run it;
# both builds check the same golden fingerprints.
set(fastmath_v3_runs FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND EXISTS /proc/cpuinfo)
  file(READ /proc/cpuinfo cpuinfo)
  set(fastmath_v3_runs TRUE)
  foreach(flag avx avx2 fma bmi1 bmi2 movbe f16c abm) # abm: lzcnt
    if(NOT cpuinfo MATCHES "[ \t]${flag}[ \t\n]")
      set(fastmath_v3_runs FALSE)
    endif()
  endforeach()
endif()
if(fastmath_v3_runs)
  add_executable(plugkit_math_fastmath_v3_test ${CMAKE_CURRENT_LIST_DIR}/fastmath_test.cpp)
  target_compile_options(plugkit_math_fastmath_v3_test PRIVATE -march=x86-64-v3)
  target_link_libraries(plugkit_math_fastmath_v3_test PRIVATE
    plugkit plugkit_flags GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(plugkit_math_fastmath_v3_test TEST_PREFIX "x86-64-v3." DISCOVERY_TIMEOUT 60)
else()
  message(STATUS "fastmath x86-64-v3 test skipped: this processor cannot run x86-64-v3 code")
endif()
