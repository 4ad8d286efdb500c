# Lays out the sample game in build/game/ from data/. Later formats add their writers' outputs here.
set(GAME_DIR ${CMAKE_BINARY_DIR}/game)

# The game "ZOR": every file under data/zor/ packed into ZOR.MPK.
file(GLOB_RECURSE ZOR_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/zor/*)
add_custom_command(
  OUTPUT ${GAME_DIR}/ZOR.MPK
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND mpkpack ${CMAKE_SOURCE_DIR}/data/zor ${GAME_DIR}/ZOR.MPK
  DEPENDS mpkpack ${ZOR_SOURCES}
  COMMENT "Packing the game ZOR into ${GAME_DIR}/ZOR.MPK"
  VERBATIM)

add_custom_target(game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/zordemo.cfg ${GAME_DIR}/zordemo.cfg
  DEPENDS ${GAME_DIR}/ZOR.MPK
  COMMENT "Laying out the sample game in ${GAME_DIR}")
include(${CMAKE_SOURCE_DIR}/tools/audio.cmake)
