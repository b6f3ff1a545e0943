# Installs the built library into a scratch prefix, then configures, builds and
# runs the host project against it, as a host application would.
#   -DBUILD_DIR=<this build> -DHOST_SOURCE=<tests/host> -DWORK_DIR=<scratch>
#   -DGENERATOR=<generator> -DHOST_FLAGS=<compile and link flags>
file(REMOVE_RECURSE "${WORK_DIR}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
# Only public headers are installed: each declares something the library
# exports, or is a plain record a host fills itself, or the header-only
# thread hand-off annotations.
set(include_dir "${WORK_DIR}/prefix/include/VqMicroStructure")
file(GLOB_RECURSE headers RELATIVE "${include_dir}" "${include_dir}/*.h")
if(NOT headers)
    message(FATAL_ERROR "no header installed under ${include_dir}")
endif()
set(header_sources "")
foreach(header ${headers})
    file(READ "${include_dir}/${header}" text)
    if(NOT text MATCHES "VQ_EXPORT" AND NOT header MATCHES "(QwtDotsCommand|threadHandOff).h$")
        message(FATAL_ERROR "installed header ${header} declares nothing the library exports")
    endif()
    string(MAKE_C_IDENTIFIER "${header}" id)
    file(WRITE "${WORK_DIR}/headers/${id}.cpp" "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND header_sources "${WORK_DIR}/headers/${id}.cpp")
endforeach()
# Handed over with | between the names: a ; would split the argument.
string(REPLACE ";" "|" header_sources "${header_sources}")

run(${CMAKE_COMMAND} -S "${HOST_SOURCE}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" "-DVQ_HEADER_SOURCES=${header_sources}"
    "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/host")
