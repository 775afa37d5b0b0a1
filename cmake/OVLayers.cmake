# The application's one-way layers and the configure-time check that keeps
# them one-way.
#
# Each folder of CLMacGUI/ belongs to one layer; a layer is one library that
# links only the libraries of the layers below it:
#
#   1 model    ov_model    CLMacGUI/model/, CLMacGUI/builder/tslib/
#   2 io       ov_io       CLMacGUI/documents/, CLMacGUI/formats/
#   3 results  ov_results  CLMacGUI/surfaces/, CLMacGUI/properties/, CLMacGUI/sheet/
#                          (their windows/ folders, and CLMacGUI/formats/windows/,
#                          are the application's)
#   4 view     ov_view     CLMacGUI/MacGLX/
#   5 app      ov_app      every other folder of CLMacGUI/
#
# A source or header (tests, benchmarks and fuzz targets included) may
# include headers of its own layer and of the layers below; below the
# application layer it may not include the desktop presenter
# (platform/presenter/sdl/) either. A lower layer reaches a higher one only
# through the hook tables the higher one installs at start-up.
#
# Used two ways:
#   include(cmake/OVLayers.cmake) then ov_layer_check(<root> FAIL|REPORT)
#   cmake -DOV_LAYER_ROOT=<root> [-DOV_LAYER_MODE=REPORT] -P cmake/OVLayers.cmake

set(OV_LAYER_NAMES model io results view app)
set(OV_LAYER_LIBRARIES ov_model ov_io ov_results ov_view ov_app)
# Folder prefix and layer number; the longest matching prefix decides, so a
# new folder of CLMacGUI/ is in the application layer until listed here.
set(OV_LAYER_FOLDERS
  CLMacGUI=5
  CLMacGUI/model=1 CLMacGUI/builder/tslib=1
  CLMacGUI/documents=2 CLMacGUI/formats=2
  CLMacGUI/surfaces=3 CLMacGUI/properties=3 CLMacGUI/sheet=3
  CLMacGUI/MacGLX=4
  CLMacGUI/surfaces/windows=5 CLMacGUI/properties/windows=5 CLMacGUI/sheet/windows=5
  CLMacGUI/formats/windows=5)

# The layer number of a path below the root (0 when no folder matches).
function(ov_layer_of path out)
  set(best 0)
  set(bestLength 0)
  foreach(entry IN LISTS OV_LAYER_FOLDERS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 prefix)
    list(GET parts 1 layer)
    string(LENGTH "${prefix}" length)
    string(FIND "${path}/" "${prefix}/" position)
    if(position EQUAL 0 AND length GREATER bestLength)
      set(best ${layer})
      set(bestLength ${length})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

function(ov_layer_name layer out)
  math(EXPR index "${layer} - 1")
  list(GET OV_LAYER_NAMES ${index} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# 1-based line of the first occurrence of text in the file's content.
function(ov_layer_line content text out)
  string(FIND "${content}" "${text}" position)
  string(SUBSTRING "${content}" 0 ${position} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# Scans every source and header under <root>/CLMacGUI; mode FAIL stops the
# configure at the first report, REPORT only lists what it finds.
function(ov_layer_check root mode)
  file(GLOB_RECURSE files RELATIVE "${root}" LIST_DIRECTORIES false
       "${root}/CLMacGUI/*.h" "${root}/CLMacGUI/*.cpp" "${root}/CLMacGUI/*.inc")
  list(SORT files)
  set(reports)
  foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    ov_layer_of("${folder}" layer)
    if(layer EQUAL 0)
      list(APPEND reports "${file}: the folder belongs to no layer (cmake/OVLayers.cmake)")
      continue()
    endif()
    file(STRINGS "${root}/${file}" includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*\"(CLMacGUI|platform/presenter/sdl)/")
    set(content)
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${include}")
      set(reason)
      if(header MATCHES "^platform/presenter/sdl/")
        if(layer LESS 5)
          ov_layer_name(${layer} name)
          set(reason "the desktop presenter, from the ${name} layer")
        endif()
      else()
        get_filename_component(headerFolder "${header}" DIRECTORY)
        ov_layer_of("${headerFolder}" target)
        if(target EQUAL 0)
          set(reason "a folder of no layer")
        elseif(target GREATER layer)
          ov_layer_name(${layer} name)
          ov_layer_name(${target} targetName)
          set(reason "a header of the ${targetName} layer, from the ${name} layer")
        endif()
      endif()
      if(reason)
        if(NOT content)
          file(READ "${root}/${file}" content)
        endif()
        ov_layer_line("${content}" "${include}" line)
        list(APPEND reports "${file}:${line}: includes \"${header}\": ${reason}")
      endif()
    endforeach()
  endforeach()
  list(LENGTH reports count)
  if(count EQUAL 0)
    return()
  endif()
  list(JOIN reports "\n  " text)
  if(mode STREQUAL "FAIL")
    message(FATAL_ERROR "Layer check: ${count} upward include(s):\n  ${text}")
  else()
    message(WARNING "Layer check (report only): ${count} upward include(s):\n  ${text}")
  endif()
endfunction()

# The layer libraries link only libraries of lower layers. Run deferred, so
# that links added by every folder are seen.
function(ov_layer_check_links)
  set(layer 0)
  foreach(library IN LISTS OV_LAYER_LIBRARIES)
    math(EXPR layer "${layer} + 1")
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(links ${library} LINK_LIBRARIES)
    get_target_property(iface ${library} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links iface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(FIND OV_LAYER_LIBRARIES "${link}" index)
      if(index GREATER_EQUAL layer)
        message(FATAL_ERROR "${library} links ${link}, a library of its own or a higher layer")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OV_LAYER_ROOT)
  if(NOT DEFINED OV_LAYER_MODE)
    set(OV_LAYER_MODE FAIL)
  endif()
  ov_layer_check("${OV_LAYER_ROOT}" ${OV_LAYER_MODE})
endif()
