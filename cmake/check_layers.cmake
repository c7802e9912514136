# Builds each layer probe (talmer_add_layer_probe) and fails unless every one
# of them is refused by the compiler with the message of an inside header.
foreach(probe IN LISTS PROBES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${probe} compiled: a layer reaches a header it must not know")
  endif()
  if(NOT output MATCHES "This header is inside")
    message(FATAL_ERROR "${probe} failed for another reason:\n${output}")
  endif()
  message(STATUS "${probe}: refused, as it should be")
endforeach()

# The printer model sits below the engine: its sources, tests and fuzzers
# included, it includes only its own headers, the platform layer's and the
# system's. A probe shows what its targets cannot reach; this shows what its
# files don't try to.
file(GLOB model_sources ${SOURCE_DIR}/model/*.h ${SOURCE_DIR}/model/*.cpp)
foreach(source IN LISTS model_sources)
  file(STRINGS ${source} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^#include \"(model|platform)/")
      message(FATAL_ERROR "${source}: ${line}: the model reaches above itself")
    endif()
  endforeach()
endforeach()
list(LENGTH model_sources count)
message(STATUS "model: ${count} files include only the model and platform/")
