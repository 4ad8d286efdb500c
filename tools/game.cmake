# Lays out the sample game in build/game/ from data/. Later formats add their writers' outputs here.
set(GAME_DIR ${CMAKE_BINARY_DIR}/game)
add_custom_target(game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/zordemo.cfg ${GAME_DIR}/zordemo.cfg
  COMMENT "Laying out the sample game in ${GAME_DIR}")
