# `make demo` builds only what the demo runs: the vqmicro tool and the
# libraries it links, never the suites or the benchmarks.
#   -DSOURCE_DIR=<the tree> -DBUILD_DIR=<a configured build> -DGENERATOR=<its generator>
execute_process(COMMAND make -n demo WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE plan RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "make -n demo failed (${result})")
endif()
string(REGEX MATCHALL "cmake --build[^\n]*" builds "${plan}")
if(NOT builds)
    message(FATAL_ERROR "make demo builds nothing:\n${plan}")
endif()
foreach(build ${builds})
    if(NOT build MATCHES "--target vqmicro$")
        message(FATAL_ERROR "make demo builds more than the tool: ${build}")
    endif()
endforeach()

# What the tool's target depends on, in this build's own graph.
if(GENERATOR STREQUAL "Ninja")
    execute_process(COMMAND ninja -C "${BUILD_DIR}" -t inputs vqmicro
        OUTPUT_VARIABLE inputs RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ninja -t inputs vqmicro failed (${result})")
    endif()
    if(inputs MATCHES "(^|\n)(tests|bench)/")
        message(FATAL_ERROR "the tool depends on suites or benchmarks:\n${inputs}")
    endif()
endif()
