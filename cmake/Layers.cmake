# Each source folder is one layer: an object library that sees its own
# headers and those of the layers below it, and nothing else. The headers
# are reached through a per-layer folder of links, so an include that runs
# against the layer order finds no file and the build stops.
# A USES entry "folder/header.h" shows only that header of the folder: its
# public one.
# libHaru's own headers beside hpdf.h (hpdf_doc.h, hpdf_objects.h, ...) are
# for pdfext alone: every other layer finds a stand-in that stops the build,
# while hpdf.h itself still reaches the real ones from its own folder.
#
# zbr_add_layer(<folder> USES <lower folders or public headers...>
#               LIBS <link targets...> SOURCES <files...>)
find_path(ZBR_HPDF_INCLUDE_DIR hpdf.h)
set(ZBR_HPDF_PUBLIC_HEADERS hpdf.h hpdf_config.h hpdf_consts.h hpdf_types.h hpdf_version.h)

function(zbr_add_layer folder)
  cmake_parse_arguments(LAYER "" "" "USES;LIBS;SOURCES" ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/layers/${folder})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  if(NOT folder STREQUAL "pdfext" AND ZBR_HPDF_INCLUDE_DIR)
    file(GLOB hpdf_headers RELATIVE ${ZBR_HPDF_INCLUDE_DIR} ${ZBR_HPDF_INCLUDE_DIR}/hpdf_*.h)
    foreach(header ${hpdf_headers})
      if(NOT header IN_LIST ZBR_HPDF_PUBLIC_HEADERS)
        file(WRITE ${view}/${header}
             "#error \"${header} is libHaru's own, for pdfext only: use pdfext/pdfext.h\"\n")
      endif()
    endforeach()
  endif()
  foreach(dir ${folder} ${LAYER_USES})
    if(dir MATCHES "/")
      get_filename_component(parent ${dir} DIRECTORY)
      file(MAKE_DIRECTORY ${view}/${parent})
    endif()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()
  set(target zembra_${folder})
  add_library(${target} OBJECT ${LAYER_SOURCES})
  target_include_directories(${target} PRIVATE ${view})
  target_compile_definitions(${target} PRIVATE ZBR_BUILDING_LIBRARY)
  target_link_libraries(${target} PRIVATE ${LAYER_LIBS})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY ZBR_LAYERS ${target})
  set_property(GLOBAL APPEND PROPERTY ZBR_LAYER_LIBS ${LAYER_LIBS})
endfunction()
