# Run by CTest (see kinoq_discover_tests in CMakeLists.txt): labels a GoogleTest program's tests
# by their suites' names, Slow... slow, Timed... or SlowTimed... holding the timing lock.
function(kinoq_label_gtests tests)
  foreach(test IN LISTS tests)
    # "Prefix/Suite.Test/0": the suite without the instantiation's prefix.
    string(REGEX REPLACE "^([^./]*/)?([^.]*)\\..*$" "\\2" suite "${test}")
    set(labels quick)
    if(suite MATCHES "^Slow")
      set(labels slow)
    endif()
    if(suite MATCHES "^(Slow)?Timed")
      list(APPEND labels timing)
      set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK timing)
    endif()
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endforeach()
endfunction()
