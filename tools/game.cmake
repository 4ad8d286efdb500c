# Lays out the sample game in build/game/ from data/. Later formats add their writers' outputs here.
set(GAME_DIR ${CMAKE_BINARY_DIR}/game)

# Sounds, songs and CD tracks, generated under gen/zor/ and game/cdaudio/.
include(${CMAKE_SOURCE_DIR}/tools/audio.cmake)
# Pictures, sprites and fonts, generated under gen/zor/.
include(${CMAKE_SOURCE_DIR}/tools/sfd.cmake)
# Palette, colour tables, textures and levels, generated under gen/zor/.
include(${CMAKE_SOURCE_DIR}/tools/world.cmake)
# The animation-sequence file, generated under gen/zor/.
include(${CMAKE_SOURCE_DIR}/tools/seq.cmake)

# The script assembler's library, for the tool, its tests and its fuzz target; the disassembler reads
# object files through the engine's own loader.
add_library(rpcasm_lib STATIC ${CMAKE_SOURCE_DIR}/tools/rpcasm/rpcasm_lib.cpp)
target_link_libraries(rpcasm_lib PUBLIC engine)
target_link_libraries(rpcasm PRIVATE rpcasm_lib)

# The script compiler's library: its stages, ending in the assembler.
file(GLOB RCC_LIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/rcc/*.cpp)
add_library(rcc_lib STATIC ${RCC_LIB_SOURCES})
target_link_libraries(rcc_lib PUBLIC rpcasm_lib)
target_link_libraries(rcc PRIVATE rcc_lib)

# The scripts: data/scripts/*.rc compiled into one scripts.rpc, the declarations in defs.rc first.
set(SCRIPTS_RPC ${CMAKE_BINARY_DIR}/gen/zor/scripts.rpc)
file(GLOB SCRIPT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/scripts/*.rc)
list(REMOVE_ITEM SCRIPT_SOURCES ${CMAKE_SOURCE_DIR}/data/scripts/defs.rc)
list(SORT SCRIPT_SOURCES)
list(PREPEND SCRIPT_SOURCES ${CMAKE_SOURCE_DIR}/data/scripts/defs.rc)
add_custom_command(
  OUTPUT ${SCRIPTS_RPC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen/zor
  COMMAND rcc -o ${SCRIPTS_RPC} ${SCRIPT_SOURCES}
  DEPENDS rcc ${SCRIPT_SOURCES}
  COMMENT "Compiling the scripts into ${SCRIPTS_RPC}"
  VERBATIM)

# The game "ZOR": every file under data/zor/ and the generated files under gen/zor/ (sounds, songs,
# scripts), packed into ZOR.MPK.
file(GLOB_RECURSE ZOR_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/zor/*)
add_custom_command(
  OUTPUT ${GAME_DIR}/ZOR.MPK
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND mpkpack ${CMAKE_SOURCE_DIR}/data/zor ${AUDIO_GEN_DIR} ${GAME_DIR}/ZOR.MPK
  DEPENDS mpkpack ${ZOR_SOURCES} ${AUDIO_OUTPUTS} ${SFD_OUTPUTS} ${WORLD_OUTPUTS} ${SEQ_OUTPUTS} ${SCRIPTS_RPC}
  COMMENT "Packing the game ZOR into ${GAME_DIR}/ZOR.MPK"
  VERBATIM)

# Movies: data/movies/NAME.txt becomes movies/NAME.avi in the game directory, played by path.
set(MOVIE_OUTPUTS)
file(GLOB MOVIE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/movies/*.txt)
foreach(_m ${MOVIE_SOURCES})
  get_filename_component(_n ${_m} NAME_WE)
  add_custom_command(
    OUTPUT ${GAME_DIR}/movies/${_n}.avi
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}/movies
    COMMAND avigen ${_m} ${GAME_DIR}/movies/${_n}.avi
    DEPENDS avigen ${_m}
    COMMENT "Writing the movie ${_n}.avi"
    VERBATIM)
  list(APPEND MOVIE_OUTPUTS ${GAME_DIR}/movies/${_n}.avi)
endforeach()

add_custom_target(game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/zordemo.cfg ${GAME_DIR}/zordemo.cfg
  DEPENDS ${GAME_DIR}/ZOR.MPK ${AUDIO_OUTPUTS} ${MOVIE_OUTPUTS}
  COMMENT "Laying out the sample game in ${GAME_DIR}")

# The sample demos: each script under data/demos/ is played headless on the laid-out game, its clock
# pinned, and recorded as demoN.dem in the game directory (the attract loop plays them).
target_link_libraries(demorec PRIVATE engine)
set(DEMO_OUTPUTS)
file(GLOB DEMO_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/demos/*.txt)
foreach(_d ${DEMO_SCRIPTS})
  get_filename_component(_n ${_d} NAME_WE)
  add_custom_command(
    OUTPUT ${GAME_DIR}/${_n}.dem
    COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
            $<TARGET_FILE:demorec> ${GAME_DIR} ${_d} ${GAME_DIR}/${_n}.dem
    DEPENDS demorec ${_d} ${GAME_DIR}/ZOR.MPK ${CMAKE_SOURCE_DIR}/data/zordemo.cfg
    COMMENT "Recording the demo ${_n}.dem"
    VERBATIM)
  list(APPEND DEMO_OUTPUTS ${GAME_DIR}/${_n}.dem)
endforeach()
add_custom_target(demos ALL DEPENDS ${DEMO_OUTPUTS})
add_dependencies(demos game)
