# Lays out the sample game in build/game/ from data/. Later formats add their writers' outputs here.
set(GAME_DIR ${CMAKE_BINARY_DIR}/game)

# Sounds, songs and CD tracks, generated under gen/zor/ and game/cdaudio/.
include(${CMAKE_SOURCE_DIR}/tools/audio.cmake)
# Palette, colour tables, textures and levels, generated under gen/zor/.
include(${CMAKE_SOURCE_DIR}/tools/world.cmake)

# The game "ZOR": every file under data/zor/ and the generated files under gen/zor/, packed into ZOR.MPK.
file(GLOB_RECURSE ZOR_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/zor/*)
add_custom_command(
  OUTPUT ${GAME_DIR}/ZOR.MPK
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND mpkpack ${CMAKE_SOURCE_DIR}/data/zor ${AUDIO_GEN_DIR} ${GAME_DIR}/ZOR.MPK
  DEPENDS mpkpack ${ZOR_SOURCES} ${AUDIO_OUTPUTS} ${WORLD_OUTPUTS}
  COMMENT "Packing the game ZOR into ${GAME_DIR}/ZOR.MPK"
  VERBATIM)

add_custom_target(game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/zordemo.cfg ${GAME_DIR}/zordemo.cfg
  DEPENDS ${GAME_DIR}/ZOR.MPK ${AUDIO_OUTPUTS}
  COMMENT "Laying out the sample game in ${GAME_DIR}")
