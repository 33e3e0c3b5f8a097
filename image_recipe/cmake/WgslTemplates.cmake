# The WGSL templates in image_recipe/src/source/templates, embedded into TARGET as a generated
# source so that shaders never depend on files beside the binary. The source is made again when
# any template or the generator changes; a template added or removed re-runs CMake.
#
#   zanbrel_embed_wgsl_templates(TARGET)
#
# The generator's own tests run as the CTest test `wgsl_template_embedding`.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZANBREL_WGSL_TEMPLATE_DIR "${CMAKE_CURRENT_LIST_DIR}/../src/source/templates")
set(ZANBREL_WGSL_EMBEDDER "${CMAKE_CURRENT_LIST_DIR}/../tools/embed_wgsl.py")

function(zanbrel_embed_wgsl_templates target)
  file(GLOB_RECURSE templates CONFIGURE_DEPENDS "${ZANBREL_WGSL_TEMPLATE_DIR}/*.wgsl")
  set(generated "${CMAKE_BINARY_DIR}/generated/image_recipe/src/source/template_texts.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND Python3::Interpreter "${ZANBREL_WGSL_EMBEDDER}" "${ZANBREL_WGSL_TEMPLATE_DIR}" "${generated}"
    DEPENDS "${ZANBREL_WGSL_EMBEDDER}" ${templates}
    COMMENT "Embedding the WGSL templates"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")

  add_test(NAME wgsl_template_embedding
    COMMAND "${Python3_EXECUTABLE}" -m pytest -q -p no:cacheprovider "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools"
    WORKING_DIRECTORY "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools")
  set_tests_properties(wgsl_template_embedding PROPERTIES LABELS image_recipe)
endfunction()
