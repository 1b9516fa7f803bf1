# C helpers of the event tests, for calls only a C caller can make.
target_sources(${target} PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/event/yiochannel_seek_types.c)
