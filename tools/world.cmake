# The palette and colour tables, the textures and the levels of the sample game, written from data/
# by palgen, texgen and mapc under gen/zor/ (beside the sounds) for packing: morvane.pal,
# colormap.lmp, transtbl.lmp and tables\*.tbl; textures\*.tex; MAPS\*.mbm. The liquid and clamp
# tables (text\liquid.txt, clamp.txt) are plain text under data/zor/.
set(WORLD_GEN_DIR ${CMAKE_BINARY_DIR}/gen/zor)
set(WORLD_OUTPUTS)
set(_palette ${CMAKE_SOURCE_DIR}/data/palette.txt)

set(_pal_outputs ${WORLD_GEN_DIR}/morvane.pal ${WORLD_GEN_DIR}/colormap.lmp ${WORLD_GEN_DIR}/transtbl.lmp
    ${WORLD_GEN_DIR}/default.pal ${WORLD_GEN_DIR}/default.lmp ${WORLD_GEN_DIR}/default.tbl)
foreach(_t red1 slime char black1 red2brn bluetst water goldtst redtint)
  list(APPEND _pal_outputs ${WORLD_GEN_DIR}/tables/${_t}.tbl)
endforeach()
add_custom_command(
  OUTPUT ${_pal_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WORLD_GEN_DIR}/tables
  COMMAND palgen ${_palette} ${WORLD_GEN_DIR}
  DEPENDS palgen ${_palette}
  COMMENT "Writing the palette and colour tables"
  VERBATIM)
list(APPEND WORLD_OUTPUTS ${_pal_outputs})

# One texture per description; one with "frames N" gives NAME1 .. NAMEN. The default texture, the
# stand-in for a missing or broken one, goes to the game's root as DEFAULT.TEX.
set(_textures)
file(GLOB _tex_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/textures/*.txt)
foreach(_f ${_tex_sources})
  get_filename_component(_n ${_f} NAME_WE)
  # The frame count decides the outputs: a changed description configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_f})
  file(STRINGS ${_f} _frames REGEX "^frames[ \t]+[0-9]+")
  set(_outs)
  if(_frames)
    string(REGEX REPLACE "^frames[ \t]+([0-9]+).*" "\\1" _count "${_frames}")
    foreach(_k RANGE 1 ${_count})
      list(APPEND _outs ${WORLD_GEN_DIR}/textures/${_n}${_k}.tex)
    endforeach()
  elseif(_n STREQUAL "default")
    set(_outs ${WORLD_GEN_DIR}/${_n}.tex)
  else()
    set(_outs ${WORLD_GEN_DIR}/textures/${_n}.tex)
  endif()
  list(GET _outs 0 _first)
  get_filename_component(_dir ${_first} DIRECTORY)
  add_custom_command(
    OUTPUT ${_outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND texgen ${_palette} ${_f} ${_dir}
    DEPENDS texgen ${_palette} ${_f}
    COMMENT "Writing the texture ${_n}"
    VERBATIM)
  list(APPEND _textures ${_outs})
endforeach()
list(APPEND WORLD_OUTPUTS ${_textures})

# The map compiler's stages, one file each under tools/mapc/.
file(GLOB _mapc_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/mapc/*.cpp)
add_library(mapc_lib STATIC ${_mapc_src})
target_include_directories(mapc_lib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mapc PRIVATE mapc_lib)

set(_liquids ${CMAKE_SOURCE_DIR}/data/zor/text/liquid.txt)
file(GLOB _map_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/maps/*.map)
foreach(_f ${_map_sources})
  get_filename_component(_n ${_f} NAME_WE)
  set(_out ${WORLD_GEN_DIR}/MAPS/${_n}.mbm)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WORLD_GEN_DIR}/MAPS
    COMMAND mapc -t ${WORLD_GEN_DIR}/textures -l ${_liquids} ${_f} ${_out}
    DEPENDS mapc ${_f} ${_liquids} ${_textures}
    COMMENT "Compiling the level ${_n}"
    VERBATIM)
  list(APPEND WORLD_OUTPUTS ${_out})
endforeach()

add_custom_target(game_world DEPENDS ${WORLD_OUTPUTS})

# mapinfo loads levels with the engine's own loader.
target_link_libraries(mapinfo PRIVATE engine)
