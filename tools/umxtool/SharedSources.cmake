# What umxtool shares with the page's core (web/CMakeLists.txt includes this
# file too): standard library and the sound library only, no CLI11, JSON,
# libsndfile or standard output, so that both show the same texts and write
# the same files.
set(UMXTOOL_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Extraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleSections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenPackage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Packing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rendering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundTool.cpp
)
