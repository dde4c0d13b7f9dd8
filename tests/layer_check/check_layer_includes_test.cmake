# The include check over a small tree of three layers (low, high, top; each
# uses only the one below it): it must name exactly the includes that reach up,
# that skip a layer (also through a relative path), and that name no layer's
# file, and fail.
cmake_minimum_required(VERSION 3.25)
set(here ${CMAKE_CURRENT_LIST_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${here}/fixture -DGRAPH=${here}/fixture_layers.tsv
          -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with crossing includes:\n${out}${err}")
endif()
set(expected
  "low/base.hpp: #include \"high/feature.hpp\" reaches layer high (layer low uses nothing)"
  "top/main.cpp: #include \"low/base.hpp\" reaches layer low (layer top uses high)"
  "top/main.cpp: #include \"../low/base.hpp\" reaches layer low (layer top uses high)"
  "top/main.cpp: #include \"missing/absent.hpp\" reaches no layer's file (layer top uses high)")
string(REGEX MATCHALL "[^\n]*: #include [^\n]*" reported "${err}")
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n" reported_lines "${reported}")
  string(REPLACE ";" "\n" expected_lines "${expected}")
  message(FATAL_ERROR "reported:\n${reported_lines}\nexpected:\n${expected_lines}")
endif()
if(NOT err MATCHES "4 include\\(s\\) cross the layers")
  message(FATAL_ERROR "no count of the crossings:\n${err}")
endif()
