# The animation-sequence file of the sample game, written from data/anims/anims.txt by seqgen into
# gen/zor/ for packing as anims.seq.
set(SEQ_GEN_DIR ${CMAKE_BINARY_DIR}/gen/zor)
set(SEQ_OUTPUTS ${SEQ_GEN_DIR}/anims.seq)
target_link_libraries(seqgen PRIVATE engine)
add_custom_command(
  OUTPUT ${SEQ_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SEQ_GEN_DIR}
  COMMAND seqgen ${CMAKE_SOURCE_DIR}/data/anims/anims.txt ${SEQ_OUTPUTS}
  DEPENDS seqgen ${CMAKE_SOURCE_DIR}/data/anims/anims.txt
  COMMENT "Writing ${SEQ_OUTPUTS}"
  VERBATIM)
