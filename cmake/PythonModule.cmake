# qvx_add_python_module(<_Name> INTERFACE <file.i> [SOURCES ...] [LIBRARIES ...] [OUTPUT_DIR dir])
#
# Generates the SWIG wrapper and proxy module at build time and builds the
# extension <_Name>.so. The proxy module is <Name>.py (the name without its
# leading underscore, as the interface's %module says). Both land in
# OUTPUT_DIR, by default the application's Resources/Python folder.
set(QVX_SWIG_LIBRARY_DIR "${CMAKE_CURRENT_LIST_DIR}/../bridge/swig")

function(qvx_add_python_module name)
  cmake_parse_arguments(ARG "" "INTERFACE;OUTPUT_DIR" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR "${QVX_APP_PYTHON}")
  endif()
  string(REGEX REPLACE "^_" "" proxy "${name}")
  get_filename_component(interface "${ARG_INTERFACE}" ABSOLUTE)
  set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${name}_wrap.cxx")
  set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${name}_wrap.d")
  file(GLOB swig_library "${QVX_SWIG_LIBRARY_DIR}/*.i" "${QVX_SWIG_LIBRARY_DIR}/*.swg")
  add_custom_command(
    OUTPUT "${wrapper}" "${ARG_OUTPUT_DIR}/${proxy}.py"
    COMMAND "${SWIG_EXECUTABLE}" -python -c++
            -I${QVX_SWIG_LIBRARY_DIR} -I${PROJECT_SOURCE_DIR}
            -MMD -MF "${depfile}"
            -outdir "${ARG_OUTPUT_DIR}" -o "${wrapper}" "${interface}"
    DEPENDS "${interface}" ${swig_library}
    DEPFILE "${depfile}"
    COMMENT "SWIG ${name}"
    VERBATIM)
  add_library(${name} MODULE "${wrapper}" ${ARG_SOURCES})
  # The generated code is SWIG's, not ours: keep our warnings on our sources.
  set_source_files_properties("${wrapper}" PROPERTIES COMPILE_OPTIONS
    "-Wno-unused-parameter;-Wno-missing-field-initializers;-Wno-cast-function-type")
  # Whole archive: every module carries all of the bridge, load-time
  # initialiser and exported helpers included, whether it calls them or not.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,bridge>" Python3::Module ${ARG_LIBRARIES})
  # Every module binds its own definitions first, so that a module loaded
  # with RTLD_GLOBAL never lends its globals to the next one; the symbols
  # stay exported for other native code.
  target_link_options(${name} PRIVATE "LINKER:-Bsymbolic")
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
endfunction()
