# Pictures, sprites and fonts of the sample game, written from data/ by sfdgen into gen/zor/ for
# packing: data/pictures/NAME.txt -> NAME.sfd at the game's root, data/sprites/ -> sprites\,
# data/fonts/ -> fonts\, data/statbar/ (and its maps/) -> statbar\ (statbar\maps\).
set(SFD_GEN_DIR ${CMAKE_BINARY_DIR}/gen/zor)
set(SFD_OUTPUTS)
foreach(_kind pictures sprites fonts statbar statbar/maps)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/${_kind}/*.txt)
  foreach(_f ${_sources})
    get_filename_component(_n ${_f} NAME_WE)
    if(_kind STREQUAL "pictures")
      set(_out ${SFD_GEN_DIR}/${_n}.sfd)
    else()
      set(_out ${SFD_GEN_DIR}/${_kind}/${_n}.sfd)
    endif()
    get_filename_component(_dir ${_out} DIRECTORY)
    # Any description may take its text's glyphs from the fonts.
    file(GLOB _fonts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/fonts/*.txt)
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND sfdgen ${_f} ${_out}
      DEPENDS sfdgen ${_f} ${_fonts}
      COMMENT "Writing ${_out}"
      VERBATIM)
    list(APPEND SFD_OUTPUTS ${_out})
  endforeach()
endforeach()
