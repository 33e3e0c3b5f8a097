# The node runs of a module above graph, registered from the node catalogue.
#
#   zanbrel_node_runs(NAME)
#     Generates NAME/src/generated/node_runs.hpp (the declaration of each run the catalogue
#     places in NAME/src/nodes/) and node_run_registration.cpp, whose static initialiser installs
#     them. The registration is an object file linked into every consumer of zanbrel::NAME_nodes:
#     object files are always loaded and come before all libraries on the link line, so the runs
#     they name are pulled out of the runs' archive, and no caller has to register anything.
#     (The graph module's own runs are registered by the run table on first use.)
#   zanbrel_node_library(NAME SOURCES file... DEPS target...)
#     The module's node runs as a library of their own, zanbrel::NAME_nodes, from SOURCES (its
#     src/nodes files and what only they use), linked to zanbrel::NAME, the graph and DEPS, with
#     their registration (zanbrel_node_runs). The module's own library leaves these files out and
#     so links only what its core code uses.

function(zanbrel_node_runs name)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(tools "${CMAKE_SOURCE_DIR}/graph/tools")
  set(catalogue "${CMAKE_SOURCE_DIR}/graph/catalogue/catalogue.json")
  set(dir "${CMAKE_BINARY_DIR}/generated/${name}/src/generated")
  add_custom_command(
    OUTPUT "${dir}/node_runs.hpp" "${dir}/node_run_registration.cpp"
    COMMAND Python3::Interpreter "${tools}/gen_catalogue.py" "${catalogue}" "${CMAKE_BINARY_DIR}/generated"
            runs ${name}
    DEPENDS "${catalogue}" "${tools}/gen_catalogue.py" "${tools}/run_emitter.py"
    COMMENT "Generating the node run registration of ${name}"
    VERBATIM)
  target_sources(zanbrel_${name}_nodes PRIVATE "${dir}/node_runs.hpp")
  set(registration zanbrel_${name}_node_run_registration)
  add_library(${registration} OBJECT "${dir}/node_run_registration.cpp")
  # The registration needs only the graph's headers; linking the runs' library itself would feed
  # the object back into its own sources.
  target_link_libraries(${registration} PRIVATE zanbrel::graph)
  target_link_libraries(zanbrel_${name}_nodes INTERFACE "$<TARGET_OBJECTS:${registration}>")
endfunction()

function(zanbrel_node_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  zanbrel_library(${name}_nodes SOURCES ${ARG_SOURCES} DEPS zanbrel::${name} zanbrel::graph ${ARG_DEPS})
  zanbrel_node_runs(${name})
endfunction()
