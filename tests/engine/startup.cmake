qv_add_qtest(tst_startup RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS Qt5::Core)
