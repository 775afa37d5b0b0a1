# Runs the layer check (cmake/OVLayers.cmake) on two small trees made here:
# one whose includes all go down or across, which must pass, and one with
# planted upward includes, which must fail naming each file and line.
#   cmake -DWORK=<scratch folder> -P cmake/tests/LayerCheckTest.cmake
get_filename_component(check "${CMAKE_CURRENT_LIST_DIR}/../OVLayers.cmake" ABSOLUTE)
file(REMOVE_RECURSE "${WORK}")

function(plant root path text)
  file(WRITE "${root}/${path}" "${text}")
endfunction()

function(run_check root result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DOV_LAYER_ROOT=${root} -P "${check}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# Downward and sideways includes, the presenter from the application layer.
set(clean "${WORK}/clean")
plant("${clean}" CLMacGUI/model/Atom.h "#pragma once\n#include \"CLMacGUI/model/Bond.h\"\n")
plant("${clean}" CLMacGUI/builder/tslib/Kernel.h "#include \"CLMacGUI/model/Atom.h\"\n")
plant("${clean}" CLMacGUI/formats/Reader.cpp "#include \"CLMacGUI/documents/Text.h\"\n#include \"CLMacGUI/model/Atom.h\"\n")
plant("${clean}" CLMacGUI/MacGLX/OpenGL/View.cpp "#include \"CLMacGUI/surfaces/Mesh.h\"\n")
plant("${clean}" CLMacGUI/shell/App.cpp "#include \"CLMacGUI/MacGLX/OpenGL/View.h\"\n#include \"platform/presenter/sdl/Presenter.h\"\n")
run_check("${clean}" code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The check refused a tree without upward includes:\n${out}")
endif()

# The same tree with upward includes planted in four layers.
set(planted "${WORK}/planted")
file(COPY "${clean}/CLMacGUI" DESTINATION "${planted}")
plant("${planted}" CLMacGUI/model/Undo.cpp
      "// An edit.\n#include <cstdio>\n  #  include \"CLMacGUI/shell/StatusBar.h\"\n")
plant("${planted}" CLMacGUI/builder/tslib/Kernel.cpp "#include \"CLMacGUI/builder/Picks.h\"\n")
plant("${planted}" CLMacGUI/documents/tests/ListTest.cpp
      "#include \"CLMacGUI/model/Atom.h\"\n#include \"CLMacGUI/MacGLX/OpenGL/View.h\"\n")
plant("${planted}" CLMacGUI/surfaces/Mesh.cpp "#include \"platform/presenter/sdl/Presenter.h\"\n")
run_check("${planted}" code out)
if(code EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with upward includes:\n${out}")
endif()
foreach(expected
    "CLMacGUI/model/Undo.cpp:3: includes \"CLMacGUI/shell/StatusBar.h\": a header of the app layer, from the model layer"
    "CLMacGUI/builder/tslib/Kernel.cpp:1: includes \"CLMacGUI/builder/Picks.h\": a header of the app layer"
    "CLMacGUI/documents/tests/ListTest.cpp:2: includes \"CLMacGUI/MacGLX/OpenGL/View.h\": a header of the view layer, from the io layer"
    "CLMacGUI/surfaces/Mesh.cpp:1: includes \"platform/presenter/sdl/Presenter.h\": the desktop presenter")
  string(FIND "${out}" "${expected}" found)
  if(found LESS 0)
    message(FATAL_ERROR "Missing from the report: ${expected}\nReport:\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "includes \"" reported "${out}")
list(LENGTH reported count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "Expected 4 reports, got ${count}:\n${out}")
endif()
message(STATUS "Layer check: clean tree passed, planted tree refused")
