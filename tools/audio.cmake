# Sounds, songs and CD tracks of the sample game, synthesised from data/ by wavgen and mdsgen.
# Sounds and songs belong in the game ZOR as sounds\NAME.wav and music\NAME.mds; they are written
# under gen/zor/ for packing. The CD tracks form the virtual disc, the folder cdaudio beside
# zordemo.cfg in the game directory.
set(AUDIO_GEN_DIR ${CMAKE_BINARY_DIR}/gen/zor)
set(AUDIO_OUTPUTS)

function(audio_generate tool source output)
  get_filename_component(_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${tool} ${source} ${output}
    DEPENDS ${tool} ${source}
    COMMENT "Generating ${output}"
    VERBATIM)
  set(AUDIO_OUTPUTS ${AUDIO_OUTPUTS} ${output} PARENT_SCOPE)
endfunction()

# Each source becomes <subdir>/NAME.<ext>; the one named "default" also stands in for missing ones
# from the game's root as DEFAULT.<ext> (the sequences name it as sound 0, SOUNDS\DEFAULT.WAV).
function(audio_generate_game tool ext subdir)
  foreach(_f ${ARGN})
    get_filename_component(_n ${_f} NAME_WE)
    if(_n STREQUAL "default")
      audio_generate(${tool} ${_f} ${AUDIO_GEN_DIR}/default.${ext})
    endif()
    audio_generate(${tool} ${_f} ${AUDIO_GEN_DIR}/${subdir}/${_n}.${ext})
  endforeach()
  set(AUDIO_OUTPUTS ${AUDIO_OUTPUTS} PARENT_SCOPE)
endfunction()

file(GLOB _audio_sounds CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/sounds/*.txt)
audio_generate_game(wavgen wav sounds ${_audio_sounds})
file(GLOB _audio_songs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/music/*.txt ${CMAKE_SOURCE_DIR}/data/music/*.mid)
audio_generate_game(mdsgen mds music ${_audio_songs})

file(GLOB _audio_tracks CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/cdaudio/*.txt)
foreach(_f ${_audio_tracks})
  get_filename_component(_n ${_f} NAME_WE)
  audio_generate(wavgen ${_f} ${CMAKE_BINARY_DIR}/game/cdaudio/${_n}.wav)
endforeach()

add_custom_target(game_audio DEPENDS ${AUDIO_OUTPUTS})
