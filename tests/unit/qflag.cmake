qtools_unit_test(qflag_unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qflag_resolve_test.cpp ${CMAKE_CURRENT_LIST_DIR}/qflag_walk_test.cpp
  LIBS qflag_select
)
