# vqmicro writes the sample map and analyses it: cmake -DTOOL=... -DWORK_DIR=... -P
file(REMOVE_RECURSE ${WORK_DIR})
foreach(step "sample;--out;${WORK_DIR}/map"
             "run;--grid;${WORK_DIR}/map/surface.tif;--contours;${WORK_DIR}/map/contours.gpkg;--faults;${WORK_DIR}/map/faults.gpkg;--out;${WORK_DIR}/result")
    execute_process(COMMAND ${TOOL} ${step} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "vqmicro ${step}: exit ${status}")
    endif()
endforeach()
